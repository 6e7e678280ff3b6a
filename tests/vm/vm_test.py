#!/usr/bin/env python3
"""startpic on the Linux console of a virtual machine, looked at from outside.

Boots QEMU once per display device with the kernel and initramfs of scripts/vm-image, the host's
/usr shared read-only and a work folder shared read-write. The guest runs the cases one after the
other on tty1 and marks each step on its serial console ("@@ ..." lines); this side follows the
log, takes QMP screendumps and compares them pixel for pixel with the frame that
`startpic-check --screen` computes from the same script, and types keys through QMP.

Cases: a 16-colour picture through DRM (with a switch to another virtual terminal and back), a
256-colour picture as a user who may not read /dev/input, the framebuffer path (DRM hidden, so
the DRM driver's fbdev emulation is used), and a stay line on DRM and on the framebuffer: the
picture stays on the screen until the started program draws its own. After each run the console
must be back in text mode with automatic switching, and text written to it must show.

With --bench N it runs only the 16-colour DRM and framebuffer cases N times each, in strict
alternation with a peer (`vm-probe frame`: the same frame through a DRM dumb buffer and a wait
for a key, the least a program does), and the same for a photo-like PNG of the screen's size
(the peer decoding it with libpng straight into its buffer, and the peer given the screen that
startpic shows, decoded, as a PPM), and prints the time from
each program's start to its picture on the screen.

--group handover: real programs from Debian started after the picture (fbi, modetest, kmscube,
weston, cage with foot), the steps of the hand-over taken by vm-handover, a SIGKILL and the
documented recovery, a second startpic, a user without access to the display's devices.
--group heads: two heads of virtio-gpu. --group notify: systemd's readiness message through
notify_listener.py. --group unit: examples/startpic@.service under the host's systemd, booted as
the guest's init.

Exit status 77 (skipped) when QEMU or the kernel is not installed.
"""
import argparse
import json
import os
import random
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

TIMEOUT = 90  # seconds for any one step; generous for emulation on a busy machine
TAKEN_COLOUR = bytes((0x33, 0x66, 0x99))
FRAME_WIDTH, FRAME_HEIGHT = 640, 480

PICTURE_16 = "kde_16color.pcx"  # 200 x 168, 4 bit planes: mode 18
PICTURE_256 = "allegro_mysha.pcx"  # 320 x 200, 256 colours: mode 19
PICTURE_PNG = "logo.png"  # 400 x 225 with alpha, written here: the screen's own resolution
PICTURE_PHOTO = "photo.png"  # photo-like at the screen's size, written here for the benchmark
SCREEN_SIZE = (1280, 800)  # the VGA device's preferred mode, the console's screen


def write_png(path):
    """A PNG of 400 x 225 RGBA pixels unlike their neighbours, transparent in a band at the top
    (over the colour field's palette colour), written with zlib."""
    width, height = 400, 225
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows += bytes(((x * 7 + y * 3) & 255, (x ^ y) & 255, (x * y // 5) & 255,
                           0 if y < 20 else 255))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def write_photo_png(path, width, height):
    """A photo-like PNG of width x height RGB pixels, as a camera's picture compresses: smooth
    gradients with a few bits of noise, each row Sub filtered, written with zlib."""
    noise = random.Random(1).randbytes(width * height)
    rows = bytearray()
    for y in range(height):
        row = bytearray()
        for x in range(width):
            n = noise[y * width + x] & 15
            row += bytes(((x * 255 // width + n) & 255, (y * 255 // height + n) & 255,
                          ((x + y) * 127 // (width + height) + 2 * n) & 255))
        # Sub: each byte less the byte of the pixel before it.
        rows.append(1)
        rows += bytes((row[i] - (row[i - 3] if i >= 3 else 0)) & 255 for i in range(len(row)))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


class Failure(Exception):
    pass


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    position = 0
    while len(fields) < 4:  # magic, width, height, maximum, each after blanks
        while data[position : position + 1].isspace():
            position += 1
        end = position
        while not data[end : end + 1].isspace():
            end += 1
        fields.append(data[position:end])
        position = end
    position += 1
    if fields[0] != b"P6" or fields[3] != b"255":
        raise Failure(f"{path}: not an 8-bit P6 picture")
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[position : position + width * height * 3]


class CheckedFrame(bytes):
    """The 640 x 480 screen that startpic-check --screen writes for a script (its pixels), which
    also asks the check for the whole screen of another size (--size): the frame placed by the
    scaler as the console presenters place it, with STARTPIC_SCALE=scale when scale is set."""

    def __new__(cls, check, script, folder, path, scale=None):
        environment = dict(os.environ)
        environment.pop("STARTPIC_SCALE", None)
        if scale is not None:
            environment["STARTPIC_SCALE"] = scale
        checked = subprocess.run([check, "--screen", path, script], cwd=folder, env=environment,
                                 stdout=subprocess.DEVNULL)
        width, height, pixels = read_ppm(path)
        if (width, height) != (FRAME_WIDTH, FRAME_HEIGHT):
            raise Failure(f"{path}: {width} x {height}")
        frame = super().__new__(cls, pixels)
        frame.status, frame.check, frame.script, frame.folder = (checked.returncode, check,
                                                                script, folder)
        frame.path, frame.environment, frame.screens = path, environment, {}
        return frame


def screen_of_frame(frame, width, height):
    """The whole screen of width x height that shows the frame, as startpic-check writes it."""
    if (width, height) not in frame.screens:
        path = frame.path + f".{width}x{height}.ppm"
        subprocess.run([frame.check, "--screen", path, "--size", f"{width}x{height}",
                        frame.script], cwd=frame.folder, env=frame.environment,
                       stdout=subprocess.DEVNULL)
        shown_width, shown_height, pixels = read_ppm(path)
        if (shown_width, shown_height) != (width, height):
            raise Failure(f"{path}: {shown_width} x {shown_height}")
        frame.screens[(width, height)] = pixels
    return frame.screens[(width, height)]


def differing_pixels(a, b):
    if len(a) != len(b):
        return max(len(a), len(b)) // 3
    return sum(1 for i in range(0, len(a), 3) if a[i : i + 3] != b[i : i + 3])


class Qmp:
    def __init__(self, path, deadline, process):
        while True:
            try:
                self.socket = socket.socket(socket.AF_UNIX)
                self.socket.connect(path)
                break
            except OSError:
                self.socket.close()
                if process.poll() is not None:
                    raise Failure(f"QEMU ended with status {process.returncode}")
                if time.monotonic() > deadline:
                    raise Failure("QEMU's monitor did not open")
                time.sleep(0.05)
        self.stream = self.socket.makefile("rw")
        self.stream.readline()  # the greeting
        self.command("qmp_capabilities")

    def command(self, name, **arguments):
        request = {"execute": name}
        if arguments:
            request["arguments"] = arguments
        self.stream.write(json.dumps(request) + "\n")
        self.stream.flush()
        while True:
            line = self.stream.readline()
            if not line:
                raise Failure("QEMU's monitor closed")
            reply = json.loads(line)
            if "error" in reply:
                raise Failure(f"QMP {name}: {reply['error']}")
            if "return" in reply:
                return reply["return"]

    def send_keys(self, *keys):
        self.command("send-key", keys=[{"type": "qcode", "data": key} for key in keys])


class Guest:
    def __init__(self, args, device, work, extra=(), append=""):
        self.work = work
        self.serial_path = os.path.join(work, "serial.log")
        self.dump_path = os.path.join(work, "dump.ppm")
        if os.path.exists(self.serial_path):
            os.unlink(self.serial_path)
        # A socket's path has at most 107 bytes: a short folder of its own, whatever the build's.
        self.socket_folder = tempfile.mkdtemp(prefix="startpic-vm-")
        qmp_path = os.path.join(self.socket_folder, "qmp.sock")
        accel = "tcg"
        cpu = open("/proc/cpuinfo").read()
        if (" vmx" in cpu or " svm" in cpu) and os.access("/dev/kvm", os.W_OK):
            accel = "kvm"
        command = [
            args.qemu, "-nodefaults", "-no-user-config", "-machine", "pc", "-accel", accel,
            "-smp", "2", "-m", "1024", "-display", "none", "-no-reboot",
            "-device", device,
            "-kernel", os.path.join(args.image, "vmlinux"),
            "-initrd", os.path.join(args.image, "initramfs.cpio"),
            "-append", "console=ttyS0 quiet loglevel=3 consoleblank=0 "
            "vt.global_cursor_default=0 panic=-1" + (" " + append if append else ""),
            "-chardev", f"file,id=serial,path={self.serial_path}", "-serial", "chardev:serial",
            "-qmp", f"unix:{qmp_path},server=on,wait=off",
            "-virtfs", "local,path=/usr,mount_tag=usr,security_model=none,readonly=on,"
            "multidevs=remap",
            "-virtfs", f"local,path={work},mount_tag=share,security_model=none,multidevs=remap",
        ] + list(extra)
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(work, "qemu.log"), "w"),
                                        stderr=subprocess.STDOUT)
        try:
            self.qmp = Qmp(qmp_path, time.monotonic() + TIMEOUT, self.process)
        except Failure:
            self.process.kill()
            self.process.wait()
            shutil.rmtree(self.socket_folder, ignore_errors=True)
            raise
        self.seen = 0  # bytes of the serial log already read
        self.partial = ""
        self.lines = []  # (arrival time here, line) of the whole log
        self.cursor = 0  # lines before this one were answered by wait_for

    def read_log(self):
        try:
            with open(self.serial_path, "r", errors="replace") as f:
                f.seek(self.seen)
                text = f.read()
                self.seen = f.tell()
        except FileNotFoundError:
            return
        now = time.monotonic()
        complete = (self.partial + text).split("\n")
        self.partial = complete.pop()
        self.lines += [(now, line) for line in complete]

    def find(self, prefix):
        """The first "@@ prefix..." line since the last wait_for, without taking it."""
        self.read_log()
        for index in range(self.cursor, len(self.lines)):
            if self.lines[index][1].startswith("@@ " + prefix):
                return index
        return None

    def wait_for(self, prefix, timeout=TIMEOUT):
        """The next "@@ prefix..." line, and when it arrived here."""
        deadline = time.monotonic() + timeout
        while True:
            index = self.find(prefix)
            if index is not None:
                self.cursor = index + 1
                arrived, line = self.lines[index]
                return line[3:].strip(), arrived
            if self.process.poll() is not None:
                raise Failure(f"the guest ended while waiting for '{prefix}'")
            if time.monotonic() > deadline:
                raise Failure(f"no '{prefix}' from the guest within {timeout} s")
            time.sleep(0.005)

    def screen(self, head=None):
        if head is None:
            self.qmp.command("screendump", filename=self.dump_path)
        else:  # a head of the display device with the id "gpu"
            self.qmp.command("screendump", filename=self.dump_path, device="gpu", head=head)
        return read_ppm(self.dump_path)

    def wait_screen(self, wanted, what, timeout=TIMEOUT):
        """Dumps the screen until wanted(width, height, pixels) holds. Returns when the dump that
        first showed it was asked for, and how long the dumps took on average: the screen
        changed between the dump before and that one."""
        deadline = time.monotonic() + timeout
        dumps = 0
        began = time.monotonic()
        while True:
            asked = time.monotonic()
            width, height, pixels = self.screen()
            dumps += 1
            if wanted(width, height, pixels):
                return asked, (time.monotonic() - began) / dumps
            if time.monotonic() > deadline:
                raise Failure(f"the screen never showed {what}")
            # A dump stops the guest for its time: dumps back to back would slow it down.
            time.sleep(0.02)

    def go_on(self, name, step="go"):
        """Lets the guest's part go on: the file NAME.STEP that it waits for."""
        open(os.path.join(self.work, f"{name}.{step}"), "w").close()

    def stop(self):
        try:
            self.process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure("the guest did not power off")
        finally:
            shutil.rmtree(self.socket_folder, ignore_errors=True)


# --- cases -------------------------------------------------------------------------------------


class Case:
    """A run of startpic on tty1. stay: its script keeps the picture and starts vm-probe, which
    draws two seconds later; starts: the same without the stay line; killed: the wait is ended
    by SIGTERM instead of a key; stopped: Ctrl+Z during the wait, the console looked at, then
    SIGCONT; peer: the benchmark's peer shows the same frame or PNG instead of startpic
    (peer_picture); said: the text
    of its text line, drawn over the picture after a stay line and written to standard output
    (tty1, or with to_file a file, as a service's output goes to the journal) except where that
    is the console's terminal in graphics mode."""

    def __init__(self, name, picture, lines, user=False, framebuffer=False, vt_switch=False,
                 stay=False, starts=False, killed=False, stopped=False, peer=False, said=None,
                 to_file=False):
        self.name, self.picture, self.lines = name, picture, lines
        self.user, self.framebuffer, self.vt_switch = user, framebuffer, vt_switch
        self.stay, self.starts, self.killed = stay, starts or stay, killed
        self.stopped, self.peer, self.said, self.to_file = stopped, peer, said, to_file


def all_cases():
    show_16 = f"_SHOW_FILE {PICTURE_16}@100@80@1"
    show_256 = f"_SHOW_FILE {PICTURE_256}@0@0@0"
    show_png = f"_SHOW_FILE {PICTURE_PNG}@0@0@1"
    take = "_RUN_FILE /share/vm-probe|take|2|/share/{name}.report"
    kiosk = "Starting the kiosk, please wait ..."
    return [
        Case("drm16", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], vt_switch=True),
        Case("drm256user", PICTURE_256, [show_256, "_WAIT_SECONDS 0"], user=True, vt_switch=True),
        Case("fb16", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], framebuffer=True, vt_switch=True),
        Case("fb256user", PICTURE_256, [show_256, "_WAIT_SECONDS 0"], framebuffer=True,
             user=True),
        Case("drmstay", PICTURE_16, [show_16, "_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                     "_SAY_TEXT " + kiosk, take.format(name="drmstay")],
             stay=True, said=kiosk),
        Case("fbstay", PICTURE_16, [show_16, "_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                    "_SAY_TEXT " + kiosk, take.format(name="fbstay")],
             framebuffer=True, stay=True, said=kiosk, to_file=True),
        # Two seconds: the clock steps in whole seconds, so a wait of one may end at once. The
        # text comes after the switch to text mode: the console's terminal shows it as text.
        Case("drmstart", PICTURE_256, [show_256, "_WAIT_SECONDS 2", "_SAY_TEXT In text mode",
                                       take.format(name="drmstart")], starts=True,
             said="In text mode"),
        # A PNG at each head's own resolution, and the text over it after a stay line.
        Case("drmpng", PICTURE_PNG, [show_png, "_WAIT_SECONDS 0"]),
        Case("drmpngstay", PICTURE_PNG, [show_png, "_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                         "_SAY_TEXT " + kiosk, take.format(name="drmpngstay")],
             stay=True, said=kiosk),
        Case("drmkilled", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], killed=True),
        Case("drmstopped", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], stopped=True),
        Case("fbstopped", PICTURE_256, [show_256, "_WAIT_SECONDS 0"], framebuffer=True,
             stopped=True),
    ]


TRACING = "/sys/kernel/tracing"


def guest_script(cases, trace):
    """The guest's part: each case on tty1, its steps marked on the serial console. With trace,
    the kernel records each exec and each poll that waits for a time (the key wait's idle, which
    begins once the picture is drawn and waits until the clock's next second), and each case's
    record is kept as NAME.trace."""
    out = []
    if trace:
        out += [
            f"mount -t tracefs tracefs {TRACING}",
            f"echo 'timeout_msecs > 0' >{TRACING}/events/syscalls/sys_enter_poll/filter",
            f"echo 1 >{TRACING}/events/syscalls/sys_enter_poll/enable",
            f"echo 1 >{TRACING}/events/syscalls/sys_enter_execve/enable",
        ]
    out += [
        'echo "@@ booted $(cut -d" " -f1 /proc/uptime)"',
        # What a login on tty1 and the video group would give the user (no udev here); the input
        # devices stay root's.
        "chgrp 44 /dev/dri/card0 /dev/fb0 && chmod 660 /dev/dri/card0 /dev/fb0",
        "chmod 666 /dev/ttyS0",  # the log, also for the user's marks
        # The program from a local file system, as on a real machine (the share reads each page
        # through the emulated device).
        "cp /share/startpic /run/startpic",
        "cp /share/vm-probe /run/vm-probe",
        "ls -l /dev/input/ >/share/input-devices.txt 2>&1",
        # The kernel switches only to a terminal that exists: opening tty2 makes it.
        "printf 'SECOND TERMINAL\n' >/dev/tty2",
    ]
    for case in cases:
        program = (f"/run/vm-probe frame /share/{peer_picture(case)}" if case.peer
                   else "/run/startpic")
        run = "/usr/bin/setsid --ctty --wait"
        if case.user:
            run = "/usr/bin/setpriv --reuid=1000 --regid=1000 --groups=44 -- " + run
        out += [
            f"chown {1000 if case.user else 0} /dev/tty1",
            "printf '\\033[2J\\033[H' >/dev/tty1",
            "mount -t tmpfs hidden /dev/dri" if case.framebuffer else ":",
            (f"(while [ ! -e /share/{case.name}.kill ]; do sleep 0.05; done; "
             "kill -TERM $(pidof startpic)) &") if case.killed else ":",
            (f"(while [ ! -e /share/{case.name}.look ]; do sleep 0.05; done; "
             f'echo "@@ stopped {case.name} $(/share/vm-probe console /dev/tty1)" >/dev/ttyS0'
             ") &") if case.stopped else ":",
            f"cd /share/{case.name}",
            f'echo "@@ start {case.name}"',
            # The mark of the exec, from the session's own shell (busybox, in memory) just before.
            f"{run} /busybox/sh -c 'echo \"@@ exec {case.name}\" >/dev/ttyS0; "
            f"exec {program}' </dev/tty1 "
            f"{f'>/share/{case.name}.out' if case.to_file else '>/dev/tty1'} "
            f"2>/share/{case.name}.err"
            if not case.stopped else
            # A shell with job control, as at a login: Ctrl+Z stops startpic's job (a stop of
            # an orphaned group, such as a session's leader, is dropped by the kernel), and fg
            # continues it once this side has looked at the console.
            f"{run} /busybox/sh -c 'set -m; echo \"@@ exec {case.name}\" >/dev/ttyS0; "
            f"/run/startpic; while [ ! -e /share/{case.name}.cont ]; do sleep 0.05; done; fg' "
            f"</dev/tty1 >/dev/tty1 2>/share/{case.name}.err",
            "status=$?",
            f"cat {TRACING}/trace >/share/{case.name}.trace; echo >{TRACING}/trace" if trace
            else ":",
            f'echo "@@ end {case.name} $status"',
            # The text of tty1 (the kernel keeps it in graphics mode too, drawn once back in text
            # mode): a line written there shows.
            f"cat /dev/vcs1 >/share/{case.name}.vcs",
            "umount /dev/dri" if case.framebuffer else ":",
            f'echo "@@ console {case.name} $(/share/vm-probe console /dev/tty1)"',
            "printf 'CONSOLE OK\\n' >/dev/tty1",
            f'echo "@@ typed {case.name}"',
            f"while [ ! -e /share/{case.name}.go ]; do sleep 0.05; done",
        ]
    out.append('echo "@@ done"')
    return "\n".join(out) + "\n"


def peer_picture(case):
    """What the peer of a benchmark shows: the frame as a PPM, or of a PNG the file itself (the
    peer decodes it) or, for peerppm, the whole screen that startpic shows, decoded, as a PPM."""
    if case.picture == PICTURE_PHOTO and case.name.startswith("peerppm"):
        return f"{case.name}.frame.ppm.{SCREEN_SIZE[0]}x{SCREEN_SIZE[1]}.ppm"
    if case.picture == PICTURE_PHOTO:
        return f"{case.name}/{PICTURE_PHOTO}"
    return f"{case.name}.frame.ppm"


def traced_start_to_wait(path):
    """From the exec of startpic to its first idle poll, in the kernel's clock, from a case's
    trace: the last exec of the process that polled (setsid, then the shell, then startpic)."""
    execs = {}
    for line in open(path):
        fields = line.split()
        if line.startswith("#") or len(fields) < 5:
            continue
        pid = fields[0].rsplit("-", 1)[-1]
        stamp = float(fields[3].rstrip(":"))
        if fields[4].startswith("sys_execve"):
            execs[pid] = stamp
        elif fields[4].startswith("sys_poll") and pid in execs:
            return stamp - execs[pid]
    raise Failure(f"{path}: no exec followed by a wait")


def prepare(args, cases, work):
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for program, name in ((args.startpic, "startpic"), (args.probe, "vm-probe")):
        shutil.copy(program, os.path.join(work, name))
    expected = {}
    photo = None
    for case in cases:
        folder = os.path.join(work, case.name)
        os.makedirs(folder)
        if case.picture == PICTURE_PNG:
            write_png(os.path.join(folder, PICTURE_PNG))
        elif case.picture == PICTURE_PHOTO:
            if photo is None:
                photo = os.path.join(work, PICTURE_PHOTO)
                write_photo_png(photo, *SCREEN_SIZE)
            shutil.copy(photo, folder)
        else:
            shutil.copy(os.path.join(args.corpus, case.picture), folder)
        script = os.path.join(folder, "STARTUP.INF")
        with open(script, "w") as f:
            f.write("\n".join(case.lines) + "\n")
        frame_path = os.path.join(work, case.name + ".frame.ppm")
        # The peer places the frame by whole multiples, as STARTPIC_SCALE=whole does.
        frame = CheckedFrame(args.check, script, folder, frame_path,
                             scale="whole" if case.peer else None)
        # Its status tells whether a program would start (0) or not (2).
        if frame.status not in (0, 2):
            raise Failure(f"startpic-check {script}: status {frame.status}")
        if case.name.startswith("peerppm"):
            screen_of_frame(frame, *SCREEN_SIZE)  # written beside the frame, for the peer
        expected[case.name] = frame
    with open(os.path.join(work, "guest.sh"), "w") as f:
        f.write(guest_script(cases, trace=args.bench > 0))
    return expected


def is_picture(frame):
    cache = {}

    def wanted(width, height, pixels):
        if (width, height) not in cache:
            cache[(width, height)] = screen_of_frame(frame, width, height)
        return pixels == cache[(width, height)]

    return wanted


def is_not_picture(frame):
    picture = is_picture(frame)
    return lambda width, height, pixels: not picture(width, height, pixels)


def is_taken(width, height, pixels):
    return pixels == TAKEN_COLOUR * (width * height)


def has_text(frame):
    picture = is_picture(frame)

    def wanted(width, height, pixels):
        # "CONSOLE OK" near the top left corner: some lit pixels in the first two text rows
        # (the second, after a case's own text line, which begins with a line break).
        top = pixels[: width * 2 * 16 * 3]
        return not picture(width, height, pixels) and any(top)

    return wanted


def run_case(guest, case, frame, timings, trace):
    if case.user:
        # The keys must reach a user to whom the input devices are closed, as on a plain login.
        devices = open(os.path.join(guest.work, "input-devices.txt")).read()
        if "event" not in devices or any(line.startswith("crw-") and not
                                         line.startswith("crw-------") for line in
                                         devices.splitlines()):
            raise Failure(f"the guest's input devices are not root's alone: {devices}")
    guest.wait_for("start " + case.name)
    _, started = guest.wait_for("exec " + case.name)
    shown_at, dump_time = guest.wait_screen(is_picture(frame), f"the picture of {case.name}")
    seen = shown_at - started
    if case.vt_switch:
        guest.qmp.send_keys("ctrl", "alt", "f2")
        guest.wait_screen(is_not_picture(frame), "the second terminal")
        guest.qmp.send_keys("ctrl", "alt", "f1")
        guest.wait_screen(is_picture(frame), f"the picture of {case.name} again")
    if case.stopped:
        guest.qmp.send_keys("ctrl", "z")
        guest.wait_screen(is_not_picture(frame), "the console while stopped")
        guest.go_on(case.name, "look")
        console, _ = guest.wait_for("stopped " + case.name)
        if not console.endswith("kd=text vt=auto"):
            raise Failure(f"{case.name}: the console is left as {console} while stopped")
        # Switching works while the program cannot answer: the second terminal's text, then
        # the first's cleared screen.
        guest.qmp.send_keys("ctrl", "alt", "f2")
        guest.wait_screen(lambda w, h, pixels: any(pixels[: w * 16 * 3]), "the second terminal")
        guest.qmp.send_keys("ctrl", "alt", "f1")
        guest.wait_screen(lambda w, h, pixels: not any(pixels), "the first terminal")
        guest.go_on(case.name, "cont")
        guest.wait_screen(is_picture(frame), f"the picture of {case.name} after the continue")
    if case.stay:
        # From the picture until the started program draws, every dump shows the picture. It
        # says so on the log before it draws, so a dump that shows something else is checked
        # against a log read after it.
        while True:
            screen = guest.screen()
            if guest.find("drawing") is not None:
                break
            if not is_picture(frame)(*screen):
                raise Failure(f"{case.name}: the picture left before the started program drew")
    if case.starts:
        taken, _ = guest.wait_for("taken")
        if taken.split()[-1] != "1":
            raise Failure(f"{case.name}: the started program could not draw")
        guest.wait_screen(is_taken, "the started program's colour")
    elif case.killed:
        guest.go_on(case.name, "kill")
    else:
        if trace:
            # The key only once the wait has begun: a dump taken the moment the picture is on
            # the screen may be seen before the program polls, and a key there ends the run
            # without a timed wait in the trace.
            time.sleep(0.5)
        guest.qmp.send_keys("ret")
    result, _ = guest.wait_for("end " + case.name)
    traced = traced_start_to_wait(os.path.join(guest.work, case.name + ".trace")) if trace else 0
    timings.append((seen, dump_time, traced))
    status = result.split()[-1]
    # The probe's success; nothing started; setsid's 128 + 15 for a child ended by SIGTERM.
    wanted_status = "0" if case.starts or case.peer else "143" if case.killed else "25"
    errors = open(os.path.join(guest.work, case.name + ".err"), errors="replace").read()
    if status != wanted_status:
        raise Failure(f"{case.name}: exit status {status}, not {wanted_status}; stderr: {errors}")
    console, _ = guest.wait_for("console " + case.name)
    if not console.endswith("kd=text vt=auto"):
        raise Failure(f"{case.name}: the console is left as {console}")
    if case.said is not None:
        terminal_text = open(os.path.join(guest.work, case.name + ".vcs"), "rb").read()
        on_terminal = case.said.encode() in terminal_text
        if case.stay and on_terminal:
            raise Failure(f"{case.name}: the text went to the console's terminal as well as "
                          "over the picture")
        if not case.stay and not case.to_file and not on_terminal:
            raise Failure(f"{case.name}: the text in text mode is not on the console's terminal")
        if case.to_file:
            written = open(os.path.join(guest.work, case.name + ".out"), errors="replace").read()
            if written != "\n" + case.said:
                raise Failure(f"{case.name}: standard output got {written!r}")
    guest.wait_for("typed " + case.name)
    guest.wait_screen(has_text(frame), "the console's text after " + case.name)
    if case.starts:
        report = open(os.path.join(guest.work, case.name + ".report")).read()
        print(f"{case.name}: the started program found: {' '.join(report.split())}")
        if case.stay:
            # The picture in the console's own buffer, on the CRTC; no file of the card kept
            # open, so that the program's open makes it master.
            wanted, unwanted = ["kd=graphics", "vt=auto", "taken=1"], ["inherited"]
            if not case.framebuffer:
                wanted += ["crtc_shows_buffer=1", "master_on_open=1"]
        else:  # the console's own screen and mode back, nothing of startpic's left
            wanted = ["kd=text", "vt=auto", "crtc_shows_buffer=1", "taken=1"]
            unwanted = ["inherited"]
        for fact in wanted:
            if fact not in report:
                raise Failure(f"{case.name}: the started program did not find {fact}: {report}")
        for fact in unwanted:
            if fact in report:
                raise Failure(f"{case.name}: the started program found {fact}: {report}")
    guest.go_on(case.name)


# --- the hand-over to started programs (--group handover, heads, notify) -----------------------
#
# Real programs from Debian started after a picture, with and without a stay line, and the
# steps of the hand-over taken one by one by vm-handover. Before each case the console is
# cleared with a magenta background: a screendump that shows any of it shows the console's own
# buffer, so "no frame of the console between the picture and the program" is a check on every
# dump. QEMU shows a placeholder text ("Display output is not active") while a CRTC is off.

CONSOLE_MARK = bytes((0xAA, 0x00, 0xAA))  # the console's magenta, ESC [ 45 m
GREEN = bytes((0x00, 0xFF, 0x00))
SECOND_PICTURE = PICTURE_256


def has_console(pixels):
    position = pixels.find(CONSOLE_MARK)
    while position >= 0:
        if position % 3 == 0:
            return True
        position = pixels.find(CONSOLE_MARK, position + 1)
    return False


def is_uniform(pixels, colour):
    return pixels == colour * (len(pixels) // 3)


def colour_count(pixels):
    return len({pixels[i : i + 3] for i in range(0, len(pixels) - 2, 3 * 97)})


def is_placeholder(width, height, pixels):
    """QEMU's text on black while the guest has the CRTC off."""
    colours = {pixels[i : i + 3] for i in range(0, len(pixels) - 2, 3 * 89)}
    return bool(colours) and colours <= {b"\0\0\0", b"\xaa\xaa\xaa"} and any(pixels) and not any(
        pixels[: width * 3 * (height // 3)])


def many_colours(width, height, pixels):
    return colour_count(pixels) >= 8


def mostly(colour):
    """Nine in ten of the screen's pixels (a picture shown with a border, a window's text)."""
    def test(width, height, pixels):
        samples = [pixels[i : i + 3] for i in range(0, len(pixels) - 2, 3 * 97)]
        return sum(1 for sample in samples if sample == colour) * 10 >= 9 * len(samples)
    return test


def not_console(width, height, pixels):
    return not has_console(pixels) and not is_placeholder(width, height, pixels)


def uniform(colour):
    return lambda width, height, pixels: is_uniform(pixels, colour)


def either(*tests):
    return lambda width, height, pixels: any(test(width, height, pixels) for test in tests)


class Program:
    """A started program: its command in the guest (after `$connector`, `$mode` and `$driver`
    are known), what its own frames look like, the frame that shows it has drawn, and the
    colours that it fills whole rows with while it draws over what was there (the fbdev
    emulation copies changed rows to the screen a few at a time)."""

    def __init__(self, command, own, drawn, needs_seat=False, row_colours=()):
        self.command, self.own, self.drawn, self.needs_seat = command, own, drawn, needs_seat
        self.row_colours = row_colours


def rows_drawn_over(pixels, screen, width, colours):
    """Each row either the screen's row before or one of colours all along; but for a row or two
    that the kernel's copy was in (the screendump reads the video memory while the guest writes
    it), where each pixel is the screen's or one of colours."""
    size = width * 3
    rows = [colour * width for colour in colours]
    if len(pixels) != len(screen):
        return False
    mixed = 0
    for start in range(0, len(pixels), size):
        row = pixels[start : start + size]
        if row == screen[start : start + size] or row in rows:
            continue
        mixed += 1
        if mixed > 2 or not all(
                row[x : x + 3] == screen[start + x : start + x + 3] or row[x : x + 3] in colours
                for x in range(0, size, 3)):
            return False
    return True


PROGRAMS = {
    # fbi clears the screen to black, then shows the (green) picture; it draws through the
    # mapping of /dev/fb0 only, never panning or setting a mode.
    "fbi": Program("/usr/bin/fbi -d /dev/fb0 -noverbose -a -t 2 -1 /share/green.ppm",
                   either(uniform(b"\0\0\0"), mostly(GREEN)), mostly(GREEN),
                   row_colours=(b"\0\0\0", GREEN)),
    # modetest sets its own mode with a dumb buffer of test bars, until its standard input ends.
    "modetest": Program("sleep 3 | /usr/bin/modetest -M $driver -s $connector:$mode >/dev/null",
                        many_colours, many_colours),
    # kmscube through GBM and EGL (Mesa's software renderer here): a grey clear, then the cube.
    "kmscube": Program("/usr/bin/kmscube -D /dev/dri/card0 -c 60 >/dev/null",
                       either(uniform(b"\x80\x80\x80"), many_colours), many_colours),
    # Compositors get the card and the input devices from a seat (seatd here, logind on a
    # desktop); their first frame is black until a client draws, and any frame of theirs (a
    # cursor, a half-drawn window) may come before the one awaited.
    "weston": Program("/usr/bin/timeout -s TERM 12 /usr/bin/weston --tty=1 --use-pixman "
                      "--backend=drm-backend.so --idle-time=0",
                      not_console, many_colours, needs_seat=True),
    "cage": Program("/usr/bin/setpriv --reuid=1000 --regid=1000 --groups=44 -- env "
                    "XDG_RUNTIME_DIR=/run/user1000 HOME=/home/user LIBSEAT_BACKEND=seatd "
                    "WLR_RENDERER=pixman /usr/bin/cage -- /usr/bin/foot sleep 4",
                    not_console, many_colours, needs_seat=True),
    # A program that draws nothing and leaves the terminal as it found it.
    "sleep": Program("sleep 1", None, None),
}


class Handover:
    """One case. starter: "startpic", or "probe STEP..." for vm-handover show with those steps.
    expect: "seamless" (from the picture straight to the program's frames, nothing of the
    console between), "seen" (the program's drawing shows at some point), "unseen" (it never
    shows while the program runs)."""

    def __init__(self, name, program, stay=True, starter="startpic", expect="seamless",
                 devices=None):
        self.name, self.program, self.stay, self.starter = name, program, stay, starter
        self.expect, self.devices = expect, devices


VIRTIO = ("virtio-gpu-pci",)

HANDOVERS = [
    # startpic's hand-over after a stay line: the picture in the console's buffer too, the
    # heads set back to it, the card closed; an fbdev program draws over the picture, a DRM
    # program's mode set replaces it.
    Handover("fbi_stay", "fbi"),
    Handover("modetest_stay", "modetest"),
    Handover("modetest_no_stay", "modetest", stay=False, expect="seen"),
    Handover("fbi_no_stay", "fbi", stay=False, expect="seen"),
    Handover("kmscube_stay", "kmscube", devices=VIRTIO),
    Handover("weston_stay", "weston", devices=VIRTIO),
    Handover("cage_stay", "cage", devices=VIRTIO),
    # The steps that hand over to both kinds, as vm-handover takes them: the frame drawn into
    # the fbdev emulation's buffer too, the CRTC given back to that buffer while still master
    # (a CRTC without a framebuffer goes dark, and the VGA device clears its memory at the
    # mode set that lights it again), master dropped, the card closed. A pause after the copy,
    # as startpic's copy stands long before its exec: the emulation puts a changed buffer on the
    # screen a few rows at a time, and a CRTC given back at once may show its last rows as they
    # were (the console's) for a moment.
    Handover("model_fbi", "fbi", starter="probe fbcopy sleep=200 restore drop close"),
    Handover("model_modetest", "modetest", starter="probe fbcopy sleep=200 restore drop close"),
    # The same where the buffer that the CRTC showed before is not known to be the console's
    # (startpic's way for a screen it did not take): master dropped, then a pan of /dev/fb0
    # has the emulation put its own buffer back.
    Handover("model_pan_fbi", "fbi", starter="probe fbcopy sleep=200 drop pan close"),
    Handover("model_pan_modetest", "modetest", starter="probe fbcopy sleep=200 drop pan close"),
    # The earlier steps: the buffer left on the CRTC, master dropped, the card inherited. The
    # fbdev emulation's buffer is not scanned out, so what an fbdev program draws is not seen.
    Handover("model_kept_fbi", "fbi", starter="probe drop keep", expect="unseen"),
]


def handover_cases(device):
    return [case for case in HANDOVERS if case.devices is None or device in case.devices]


def handover_prepare(args, cases, specials, work):
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for program, name in ((args.startpic, "startpic"), (args.probe, "vm-probe"),
                          (args.handover, "vm-handover"),
                          (os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                        "notify_listener.py"), "notify_listener.py")):
        shutil.copy(program, os.path.join(work, name))
    with open(os.path.join(work, "green.ppm"), "wb") as f:
        f.write(b"P6\n320 200\n255\n" + GREEN * (320 * 200))
    # fbi and foot find their font through fontconfig: one folder, a cache of the guest's own.
    with open(os.path.join(work, "fonts.conf"), "w") as f:
        f.write('<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "fonts.dtd"><fontconfig>'
                "<dir>/usr/share/fonts/truetype/dejavu</dir><cachedir>/tmp/fontconfig</cachedir>"
                "</fontconfig>\n")
    frames = {}
    second_lines = [f"_SHOW_FILE {SECOND_PICTURE}@0@0@0", "_WAIT_SECONDS 2"]
    second_stay_lines = second_lines[:1] + ["_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                            "_RUN_FILE /share/secondstay.prog"]
    with open(os.path.join(work, "secondstay.prog"), "w") as f:
        f.write(f"#!/busybox/sh\n{PROGRAMS['fbi'].command}\n"
                "echo '@@ second-end' >/dev/ttyS0\n")
    os.chmod(os.path.join(work, "secondstay.prog"), 0o755)
    for name, picture, lines in [("first", PICTURE_16, None),
                                 ("secondpic", SECOND_PICTURE, second_lines),
                                 ("secondstay", SECOND_PICTURE, second_stay_lines)]:
        folder = os.path.join(work, name)
        os.makedirs(folder)
        shutil.copy(os.path.join(args.corpus, picture), folder)
        with open(os.path.join(folder, "STARTUP.INF"), "w") as f:
            f.write("\n".join(lines or [f"_SHOW_FILE {PICTURE_16}@100@80@1", "_WAIT_SECONDS 0"])
                    + "\n")
        path = os.path.join(work, name + ".frame.ppm")
        frames[name] = CheckedFrame(args.check, os.path.join(folder, "STARTUP.INF"), folder, path)
    for case in cases:
        folder = os.path.join(work, case.name)
        os.makedirs(folder)
        shutil.copy(os.path.join(args.corpus, PICTURE_16), folder)
        lines = [f"_SHOW_FILE {PICTURE_16}@100@80@1", "_WAIT_SECONDS 1"]
        lines.append("_STAY_GRAPHIC" if case.stay else "")
        lines.append(f"_RUN_FILE /share/{case.name}.prog")
        with open(os.path.join(folder, "STARTUP.INF"), "w") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(work, case.name + ".prog"), "w") as f:
            f.write(f"#!/busybox/sh\necho '@@ program {case.name}' >/dev/ttyS0\n"
                    f"{PROGRAMS[case.program].command}\n"
                    f"echo '@@ program-end {case.name}' >/dev/ttyS0\n")
        os.chmod(os.path.join(work, case.name + ".prog"), 0o755)
    for name, program, _, _ in specials:
        if program is None:
            continue
        folder = os.path.join(work, name)
        os.makedirs(folder)
        shutil.copy(os.path.join(args.corpus, PICTURE_16), folder)
        with open(os.path.join(folder, "STARTUP.INF"), "w") as f:
            f.write(f"_SHOW_FILE {PICTURE_16}@100@80@1\n_WAIT_SECONDS 1\n_STAY_GRAPHIC\n"
                    f"_RUN_FILE /share/{name}.prog\n")
        with open(os.path.join(work, name + ".prog"), "w") as f:
            f.write(f"#!/busybox/sh\n{program}\n")
        os.chmod(os.path.join(work, name + ".prog"), 0o755)
    with open(os.path.join(work, "guest.sh"), "w") as f:
        f.write(handover_guest_script(cases, [(name, lines) for name, _, lines, _ in specials]))
    return frames


def console_reset(tty="/dev/tty1"):
    """Text mode whatever the kernel did before (after its own reset of a terminal whose
    switching process died, text mode is already set but the console stays blanked: only a
    change of mode unblanks it), and the screen cleared with the mark colour."""
    return [f"/share/vm-handover kd {tty} graphics; /share/vm-handover kd {tty} text",
            f"printf '\\033[0;37;45m\\033[H\\033[2J' >{tty}"]


def handover_guest_script(cases, specials):
    out = [
        "export FONTCONFIG_FILE=/share/fonts.conf HOME=/root",
        "chmod 666 /dev/ttyS0",
        "cp /share/startpic /run/startpic",
        "printf 'SECOND TERMINAL\\n' >/dev/tty2",
        # What the started programs learn of the screen: driver, first connector, its mode.
        "driver=$(/share/vm-handover info | sed -n 's/^card .* driver=\\([^ ]*\\).*/\\1/p'"
        " | head -1)",
        "connector=$(/share/vm-handover info | awk '$1 == \"connector\" && $4 == \"connected\""
        " {print $2; exit}')",
        "mode=$(/share/vm-handover info | sed -n 's/.*preferred=\\([0-9]*x[0-9]*\\).*/\\1/p'"
        " | head -1)",
        "export driver connector mode",
    ]
    if any(PROGRAMS[case.program].needs_seat for case in cases):
        out += [
            # A seat as a login would give one, without systemd: udev's database for libinput
            # and wlroots, seatd for the card and the input devices, the runtime folders.
            "mkdir -p /run/udev /dev/shm /run/user /run/user1000",
            "mount -t tmpfs -o mode=1777 shm /dev/shm",
            "chown 1000:1000 /run/user1000 && chmod 700 /run/user /run/user1000",
            "/lib/systemd/systemd-udevd --daemon >/dev/null 2>&1",
            "udevadm trigger --action=add && udevadm settle -t 30",
            "/usr/sbin/seatd -g video >/share/seatd.log 2>&1 &",
            "export XDG_RUNTIME_DIR=/run/user",
        ]
    out.append('echo "@@ booted"')
    for case in cases:
        run = "/usr/bin/setsid --ctty --wait"
        if case.starter == "startpic":
            command = "/run/startpic"
        else:
            steps = case.starter.split(" ", 1)[1]
            command = (f"/share/vm-handover show /share/first.screen.ppm {steps} -- "
                       f"/share/{case.name}.prog")
        out += console_reset() + [
            f"cd /share/{case.name}",
            f'echo "@@ start {case.name}"',
            f"{run} /busybox/sh -c 'echo \"@@ exec {case.name}\" >/dev/ttyS0; exec {command}' "
            f"</dev/tty1 >/dev/tty1 2>/share/{case.name}.err",
            f'echo "@@ end {case.name} $?"',
            f"while [ ! -e /share/{case.name}.go ]; do sleep 0.05; done",
        ]
    for name, lines in specials:
        out += console_reset() + [f'echo "@@ start {name}"'] + lines + [
            f"while [ ! -e /share/{name}.go ]; do sleep 0.05; done"]
    out += console_reset() + ['echo "@@ done"']
    return "\n".join(out) + "\n"


def describe(width, height, pixels, pictures):
    for name, screen in pictures.items():
        if pixels == screen:
            return name
    if has_console(pixels):
        return "the console"
    if is_placeholder(width, height, pixels):
        return "a CRTC turned off"
    if is_uniform(pixels, pixels[:3]):
        return "all #" + pixels[:3].hex()
    return f"a frame of {colour_count(pixels)} colours"


def follow(guest, case, screen, until):
    """Dumps the screen until the program's drawing shows or the guest says `until`; returns
    the screens in order of first appearance (descriptions) and whether the drawing showed."""
    program = PROGRAMS[case.program]
    seen = []
    bad = None
    deadline = time.monotonic() + 2 * TIMEOUT
    while time.monotonic() < deadline:
        width, height, pixels = guest.screen()
        picture = pixels == screen(width, height)
        drawn = not picture and not has_console(pixels) and program.drawn(width, height, pixels)
        own = not picture and not has_console(pixels) and (
            program.own(width, height, pixels) or
            rows_drawn_over(pixels, screen(width, height), width, program.row_colours))
        description = "the picture" if picture else describe(width, height, pixels, {})
        if not seen or seen[-1] != description:
            seen.append(description)
        if seen[0] == "the picture" and not picture and not own and bad is None:
            bad = description
            # Kept beside the log for a look at what came between.
            with open(os.path.join(guest.work, case.name + ".between.ppm"), "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (width, height) + pixels)
        if drawn:
            return seen, True, bad
        if guest.find(until) is not None:
            return seen, False, bad
        time.sleep(0.02)
    raise Failure(f"{case.name}: neither {case.program}'s drawing nor its end ({seen})")


def end_guest(guest):
    """QEMU ended, whatever stopped the run (a failure, an error of this script, Ctrl+C)."""
    if guest.process.poll() is None:
        guest.process.kill()
        guest.process.wait()
    shutil.rmtree(guest.socket_folder, ignore_errors=True)


def run_handover(guest, case, frame):
    cache = {}

    def screen(width, height):
        if (width, height) not in cache:
            cache[(width, height)] = screen_of_frame(frame, width, height)
        return cache[(width, height)]

    guest.wait_for("start " + case.name)
    guest.wait_for("exec " + case.name)
    if case.expect == "seamless":
        guest.wait_screen(lambda w, h, pixels: pixels == screen(w, h), "the picture")
    seen, drawn, bad = follow(guest, case, screen, "program-end " + case.name)
    order = " -> ".join(seen)
    if case.expect == "seamless" and bad is not None:
        raise Failure(f"{case.name}: {bad} between the picture and {case.program}'s frames "
                      f"({order})")
    if case.expect in ("seamless", "seen") and not drawn:
        raise Failure(f"{case.name}: {case.program}'s drawing never showed ({order})")
    if case.expect == "unseen" and drawn:
        raise Failure(f"{case.name}: {case.program}'s drawing showed ({order})")
    result, _ = guest.wait_for("end " + case.name)
    print(f"{case.name}: {order}")
    guest.go_on(case.name)


# The command of the shipped unit's ExecStopPost, as a shell runs it.
def unit_stop_post_command():
    unit = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "startpic@.service")
    for line in open(unit):
        if line.startswith("ExecStopPost="):
            return line.split("=", 1)[1].strip().lstrip("-")
    raise Failure("the unit has no ExecStopPost")


# Cases with steps of their own: (name, started program or None, guest lines, host check). A
# case with a started program has a folder NAME whose script shows the first picture, stays and
# starts /share/NAME.prog; its lines run startpic there as `$first`.
def special_cases():
    run = "/usr/bin/setsid --ctty --wait"
    first = (f"cd /share/{{0}} && {run} /busybox/sh -c 'exec /run/startpic' </dev/tty1 "
             ">/dev/tty1 2>/share/{0}.err")
    second = "cd /share/secondpic && /run/startpic 2>/share/second.err"
    cases = [
        # startpic ended by SIGKILL during its wait; a switch to tty2 that the kernel then makes
        # (it resets a terminal whose switching process is gone) leaves the console blanked;
        # the command of the documentation on the terminal in front brings it back.
        ("killed", None, [
            f"(cd /share/first && {run} /run/startpic </dev/tty1 >/dev/tty1 2>/share/killed.err &)",
            "while [ ! -e /share/killed.kill ]; do sleep 0.05; done",
            "kill -KILL $(pidof startpic)",
            'echo "@@ killed $(/share/vm-probe console /dev/tty1)"',
            "while [ ! -e /share/killed.recover ]; do sleep 0.05; done",
            "/usr/bin/perl -e 'ioctl(STDIN, 0x4B3A, 1); ioctl(STDIN, 0x4B3A, 0)' </dev/tty0",
            'echo "@@ recovered $(/share/vm-probe console /dev/tty2)"',
        ], check_killed),
        # The same from a shell on tty1, as a user meets it: startpic typed at the prompt and
        # killed, Ctrl+Alt+F2 and Ctrl+Alt+F1 (both dark), the command typed blind.
        ("killed_typed", None, [
            f"({run} /busybox/sh -c 'cd /share/first; PS1=\"$ \" exec /busybox/sh -i' "
            "</dev/tty1 >/dev/tty1 2>&1; echo \"@@ shell-end\" >/dev/ttyS0) &",
            "while [ ! -e /share/killed_typed.kill ]; do sleep 0.05; done",
            "kill -KILL $(pidof startpic)",
            'echo "@@ killed $(/share/vm-probe console /dev/tty1)"',
            "while [ ! -e /share/killed_typed.look ]; do sleep 0.05; done",
            'echo "@@ typed-console $(/share/vm-probe console /dev/tty1)"',
        ], check_killed_typed),
        # A second startpic, started by a first one after its stay line: it shows its picture.
        ("second", f"{second}\necho \"@@ second-end $?\" >/dev/ttyS0\nsleep 2",
         ["{first}"], check_second),
        # ... and at its end leaves the screen as it found it: the first's picture, graphics mode.
        ("second_leaves", f"{second}\n"
         'echo "@@ second-end $? $(/share/vm-probe console /dev/tty1)" >/dev/ttyS0\nsleep 2',
         ["{first}"], check_second_leaves),
        # The same with vm-handover as the second: its picture, then the CRTC set back to what
        # it showed before (the first's buffer), master dropped, the card closed, the terminal's
        # mode left as found.
        ("model_second_leaves", "/share/vm-handover show /share/secondpic.screen.ppm sleep=1500 "
         "restore drop close -- /busybox/sh -c "
         "'echo \"@@ second-end 25 $(/share/vm-probe console /dev/tty1)\" >/dev/ttyS0; sleep 2'",
         ["{first}"], check_second_leaves),
        # A second startpic with a stay line of its own that starts fbi: its picture goes into
        # the console's buffer and stays for fbi, which draws over it.
        ("second_stay", "cd /share/secondstay && /run/startpic 2>/share/second.err",
         ["{first}"], check_second_stay),
        # A second startpic while another process is DRM master and shows a picture.
        ("second_no_master", None, [
            f"({run} /share/vm-handover show /share/first.screen.ppm </dev/tty1 >/dev/tty1 &)",
            "sleep 1",
            f"{second} </dev/tty1 >/dev/tty1",
            'echo "@@ second-end $? $(/share/vm-probe console /dev/tty1)"',
            "while [ ! -e /share/second_no_master.looked ]; do sleep 0.05; done",
            # Gone before the next case: its session holds tty1 as its controlling terminal
            # until it has ended, and a slow guest takes its time.
            "kill $(pidof vm-handover)",
            "while pidof vm-handover >/dev/null; do sleep 0.05; done; sleep 0.2",
        ], check_second_no_master),
        # A user who may open neither /dev/dri/card0 nor /dev/fb0 (no video group): the picture
        # goes to the terminal, and two lines say why the console's displays were passed over.
        ("no_access", None, [
            "chown 1000 /dev/tty1",
            "modes=$(stat -c '%a %n' /dev/dri/card0 /dev/fb0)",
            "chmod 600 /dev/dri/card0 /dev/fb0",
            "(cd /share/secondpic && /usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups "
            f"-- {run} /run/startpic </dev/tty1 >/dev/tty1 2>/share/no_access.err)",
            'echo "@@ no-access-end $? $(/share/vm-probe console /dev/tty1)"',
            'echo "$modes" | while read mode file; do chmod "$mode" "$file"; done',
            "chown 0 /dev/tty1",
        ], check_no_access),
        # After a started program that sets text mode at its end, switching works.
        ("console_after_text", "sleep 1; /share/vm-handover kd /dev/tty1 text", [
            "{first}", 'echo "@@ after $(/share/vm-probe console /dev/tty1)"',
        ], check_console_after),
        # After a started program that leaves the terminal as it found it (graphics mode), as
        # fbi does after a stay line: startpic is gone, the terminal stays in graphics mode with
        # automatic switching, where the kernel ignores Ctrl+Alt+Fn, until the shipped unit's
        # ExecStopPost (run here as the unit runs it, on the terminal) gives the console back.
        ("console_after", "sleep 1", [
            "{first}", 'echo "@@ after $(/share/vm-probe console /dev/tty1)"',
            f"{unit_stop_post_command()} </dev/tty1",
            'echo "@@ stop-post $(/share/vm-probe console /dev/tty1)"',
        ], check_console_after_unit),
    ]
    return [(name, program, [line.replace("{first}", first.format(name)) for line in lines],
             check) for name, program, lines, check in cases]


def shows_second_terminal(width, height, pixels):
    """Its text in the first row, on the console's black: no mark colour anywhere."""
    return any(pixels[: width * 16 * 3]) and not has_console(pixels)


def check_killed(guest, frames):
    guest.wait_screen(is_picture(frames["first"]), "the picture")
    guest.go_on("killed", "kill")
    state, _ = guest.wait_for("killed")
    if state.split()[1:] != ["kd=graphics", "vt=process"]:
        raise Failure(f"killed: the terminal is {state}")
    # Frozen: the screen keeps what the console's buffer holds when the card was closed (the
    # picture, drawn there for a started program; black on QEMU's VGA, whose mode set cleared
    # it), and the switch draws nothing.
    width, height, frozen = guest.screen()
    guest.qmp.send_keys("ctrl", "alt", "f2")
    time.sleep(1)
    if guest.screen()[2] != frozen:
        raise Failure("killed: the screen changed at Ctrl+Alt+F2 without the documented command")
    picture = {"the picture": screen_of_frame(frames["first"], width, height)}
    print(f"killed: frozen on {describe(width, height, frozen, picture)}")
    guest.go_on("killed", "recover")
    guest.wait_for("recovered")
    guest.wait_screen(shows_second_terminal, "the second terminal after the documented command")
    guest.qmp.send_keys("ctrl", "alt", "f1")
    guest.wait_screen(lambda w, h, pixels: has_console(pixels), "the first terminal")


# The keys of the US layout, the kernel's own, for the characters that a typed command uses.
SHIFTED = {"(": "9", ")": "0", "_": "minus", '"': "apostrophe", ":": "semicolon"}
KEY_NAMES = {" ": "spc", "-": "minus", "'": "apostrophe", ",": "comma", ";": "semicolon",
             ".": "dot", "/": "slash", "<": "less", "=": "equal", "\n": "ret"}


def type_text(guest, text):
    for character in text:
        if character in SHIFTED:
            guest.qmp.send_keys("shift", SHIFTED[character])
        elif character.isupper():
            guest.qmp.send_keys("shift", character.lower())
        else:
            guest.qmp.send_keys(KEY_NAMES.get(character, character))
        time.sleep(0.01)


def check_killed_typed(guest, frames):
    guest.wait_screen(lambda w, h, pixels: has_console(pixels), "the shell's prompt")
    type_text(guest, "/run/startpic\n")
    guest.wait_screen(is_picture(frames["first"]), "the picture")
    guest.go_on("killed_typed", "kill")
    state, _ = guest.wait_for("killed")
    if state.split()[1:] != ["kd=graphics", "vt=process"]:
        raise Failure(f"killed_typed: the terminal is {state}")
    # The console's buffer as the kill left it, frozen: nothing typed or switched to shows.
    frozen = guest.screen()[2]
    for key in ("f2", "f1"):
        guest.qmp.send_keys("ctrl", "alt", key)
        time.sleep(1)
        if guest.screen()[2] != frozen:
            raise Failure(f"killed_typed: the screen changed at Ctrl+Alt+{key.upper()} "
                          "without the documented command")
    type_text(guest, "perl -e 'ioctl(STDIN, 0x4B3A, 1); ioctl(STDIN, 0x4B3A, 0)'\n")
    # The console drawn again: its prompt and the command typed blind, on its own colours.
    guest.wait_screen(lambda w, h, pixels: has_console(pixels) and pixels != frozen,
                      "the first terminal after the command typed blind")
    guest.go_on("killed_typed", "look")
    console, _ = guest.wait_for("typed-console")
    if not console.endswith("kd=text vt=auto"):
        raise Failure(f"killed_typed: the terminal is left as {console}")
    type_text(guest, "exit\n")
    guest.wait_for("shell-end")


def check_second(guest, frames):
    guest.wait_screen(is_picture(frames["secondpic"]), "the second startpic's picture")
    end, _ = guest.wait_for("second-end")
    if end.split()[-1] != "25":
        raise Failure(f"second: {end}")


def check_second_leaves(guest, frames):
    guest.wait_screen(is_picture(frames["secondpic"]), "the second startpic's picture")
    end, _ = guest.wait_for("second-end")
    width, height, pixels = guest.screen()
    if not is_picture(frames["first"])(width, height, pixels) or "kd=graphics" not in end:
        raise Failure(f"second_leaves: after the second startpic ({end}) the screen shows "
                      f"{describe(width, height, pixels, {})}, not the first's picture")


def check_second_stay(guest, frames):
    first = is_picture(frames["first"])
    second = is_picture(frames["secondstay"])
    guest.wait_screen(second, "the second startpic's picture")
    seen = []
    deadline = time.monotonic() + TIMEOUT
    while True:
        width, height, pixels = guest.screen()
        if mostly(GREEN)(width, height, pixels):
            break
        description = ("the second picture" if second(width, height, pixels) else
                       describe(width, height, pixels, {}))
        if not seen or seen[-1] != description:
            seen.append(description)
        # fbi clears to black, then draws its picture a few rows at a time.
        fbi_rows = rows_drawn_over(pixels, screen_of_frame(frames["secondstay"], width, height),
                                   width, (b"\0\0\0", GREEN))
        if not second(width, height, pixels) and not fbi_rows and not first(width, height,
                                                                            pixels):
            raise Failure(f"second_stay: {description} before fbi's picture ({seen})")
        if time.monotonic() > deadline:
            raise Failure(f"second_stay: fbi's picture never showed ({seen})")
        time.sleep(0.02)
    guest.wait_for("second-end")
    print(f"second_stay: {' -> '.join(seen + ['fbi'])}")


def check_no_access(guest, frames):
    end, _ = guest.wait_for("no-access-end")
    said = [line for line in open(os.path.join(guest.work, "no_access.err"),
                                  errors="replace").read().splitlines()
            if line.startswith("startpic: display ")]
    wanted = [
        "startpic: display drm not used: cannot open /dev/dri/card0: Permission denied (the "
        "video group, or a login on this seat, gives access)",
        "startpic: display framebuffer not used: cannot open /dev/fb0: Permission denied (the "
        "video group gives access)",
    ]
    if said != wanted:
        raise Failure(f"no_access: stderr said {said}, not {wanted}")
    if end.split()[1] != "25" or not end.endswith("kd=text vt=auto"):
        raise Failure(f"no_access: {end}")


def check_second_no_master(guest, frames):
    guest.wait_screen(is_picture(frames["first"]), "the master's picture")
    end, _ = guest.wait_for("second-end")
    width, height, pixels = guest.screen()
    said = open(os.path.join(guest.work, "second.err"), errors="replace").read().strip()
    guest.go_on("second_no_master", "looked")
    problems = []
    if "startpic: display drm not used: another program is DRM master of /dev/dri/card0" not in said:
        problems.append(f"it said {said!r} on stderr")
    if not is_picture(frames["first"])(width, height, pixels):
        problems.append(f"the screen shows {describe(width, height, pixels, {})}")
    if "kd=graphics" not in end:
        problems.append(f"the terminal is left as {end}")
    if problems:
        raise Failure("second_no_master: " + "; ".join(problems))


def check_console_after_unit(guest, frames):
    state, _ = guest.wait_for("after")
    if not state.endswith("kd=graphics vt=auto"):
        raise Failure(f"console_after: after the started program the terminal is {state}")
    state, _ = guest.wait_for("stop-post")
    if not state.endswith("kd=text vt=auto"):
        raise Failure(f"console_after: after the unit's command the terminal is {state}")
    check_switching(guest, state)


def check_console_after(guest, frames):
    state, _ = guest.wait_for("after")
    check_switching(guest, state)


# Ctrl+Alt+F2 shows the second terminal, and Ctrl+Alt+F1 the first again (the next case runs
# there).
def check_switching(guest, state):
    guest.qmp.send_keys("ctrl", "alt", "f2")
    try:
        guest.wait_screen(shows_second_terminal, "the second terminal", timeout=5)
    except Failure:
        raise Failure(f"console_after: Ctrl+Alt+F2 is ignored, the terminal is {state}")
    guest.qmp.send_keys("ctrl", "alt", "f1")
    guest.wait_screen(lambda w, h, pixels: not shows_second_terminal(w, h, pixels),
                      "the first terminal again", timeout=5)


# The Debian programs of the hand-over cases (scripts/install-deps test installs them).
HANDOVER_TOOLS = ["fbi", "modetest", "kmscube", "weston", "cage", "foot", "Xwayland", "seatd",
                  "perl", "/lib/systemd/systemd-udevd"]


def run_handover_group(args, device, work):
    missing = [tool for tool in HANDOVER_TOOLS if shutil.which(tool) is None and not
               os.access(tool, os.X_OK)]
    if missing:
        print(f"the hand-over cases need {' '.join(missing)} (scripts/install-deps test)")
        return 77
    cases = handover_cases(device)
    specials = special_cases()
    if args.only:
        cases = [case for case in cases if case.name in args.only]
        specials = [case for case in specials if case[0] in args.only]
    frames = handover_prepare(args, cases, specials, work)
    # The probe shows the same screen that startpic shows, as a file at the screen's size.
    width, height = (1280, 800)
    for name in ("first", "secondpic"):
        with open(os.path.join(work, name + ".screen.ppm"), "wb") as f:
            f.write(f"P6\n{width} {height}\n255\n".encode() +
                    screen_of_frame(frames[name], width, height))
    guest = Guest(args, device, work)
    try:
        guest.wait_for("booted", timeout=180)
        failures = []
        for case in cases:
            try:
                run_handover(guest, case, frames["first"])
                print(f"{device}: {case.name} passed")
            except Failure as failure:
                failures.append(case.name)
                print(f"{device}: FAILED: {failure}")
                guest.wait_for("end " + case.name)
                guest.go_on(case.name)
        for name, _, _, check in specials:
            guest.wait_for("start " + name)
            try:
                check(guest, frames)
                print(f"{device}: {name} passed")
            except Failure as failure:
                failures.append(name)
                print(f"{device}: FAILED: {failure}")
            for step in ("kill", "recover", "look", "looked", "go"):  # whatever the guest waits for
                guest.go_on(name, step)
        guest.wait_for("done")
        guest.stop()
    except Failure as failure:
        print(f"{device}: FAILED: {failure}")
        print("serial log, last lines:\n  " + "\n  ".join(line for _, line in guest.lines[-15:]))
        return 1
    finally:
        end_guest(guest)
    return 1 if failures else 0


# --- two heads (--group heads) ------------------------------------------------------------------
#
# virtio-gpu with two outputs. With -display none QEMU reports only the first as connected; a
# VNC client that asks QEMU's VNC server of the second head for a desktop size enables it, with
# that size as its preferred mode. QMP's screendump takes device and head.

SECOND_HEAD = (1024, 768)


def vnc_set_size(path, width, height, deadline):
    """Asks QEMU's VNC server on a Unix socket for a desktop size (RFB 3.8, no security,
    SetDesktopSize). Returns the open connection: QEMU keeps the size while it is open."""
    while True:
        connection = socket.socket(socket.AF_UNIX)
        try:
            connection.connect(path)
            break
        except OSError:
            connection.close()
            if time.monotonic() > deadline:
                raise Failure("QEMU's VNC server did not open")
            time.sleep(0.05)

    def receive(count):
        data = b""
        while len(data) < count:
            part = connection.recv(count - len(data))
            if not part:
                raise Failure("QEMU's VNC server closed")
            data += part
        return data

    receive(12)  # the server's version
    connection.sendall(b"RFB 003.008\n")
    if 1 not in receive(receive(1)[0]):
        raise Failure("QEMU's VNC server wants a password")
    connection.sendall(b"\x01")
    if struct.unpack(">I", receive(4))[0] != 0:
        raise Failure("QEMU's VNC server refused the connection")
    connection.sendall(b"\x01")  # shared
    receive(4 + 16)  # size and pixel format
    receive(struct.unpack(">I", receive(4))[0])  # name
    # The encodings: raw and ExtendedDesktopSize (-308), then one screen of the size wanted.
    connection.sendall(struct.pack(">BBHii", 2, 0, 2, 0, -308))
    connection.sendall(struct.pack(">BBHHBB", 251, 0, width, height, 1, 0) +
                       struct.pack(">IHHHHI", 0, 0, 0, width, height, 0))
    return connection


def top_left(screen, width, height, part_width, part_height):
    return b"".join(screen[y * width * 3 : (y * width + part_width) * 3]
                    for y in range(part_height))


def run_heads_group(args, work):
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for program, name in ((args.startpic, "startpic"), (args.handover, "vm-handover")):
        shutil.copy(program, os.path.join(work, name))
    folder = os.path.join(work, "first")
    os.makedirs(folder)
    shutil.copy(os.path.join(args.corpus, PICTURE_16), folder)
    with open(os.path.join(folder, "STARTUP.INF"), "w") as f:
        f.write(f"_SHOW_FILE {PICTURE_16}@100@80@1\n_WAIT_SECONDS 3\n")
    script = os.path.join(folder, "STARTUP.INF")
    # The model of every head (vm-handover heads) centres the frame as it is: at these heads'
    # sizes, as whole multiples place it; startpic fills each head (the default, sharp).
    frames = {"model": CheckedFrame(args.check, script, folder, os.path.join(work, "frame.ppm"),
                                    scale="whole"),
              "startpic": CheckedFrame(args.check, script, folder,
                                       os.path.join(work, "startpic.frame.ppm"))}
    run = "/usr/bin/setsid --ctty --wait"
    cases = [("each", "model", "/share/vm-handover heads /share/frame.ppm each"),
             ("shared", "model", "/share/vm-handover heads /share/frame.ppm shared"),
             ("startpic", "startpic", "/busybox/sh -c 'cd /share/first && exec /run/startpic'")]
    if args.only:
        cases = [case for case in cases if case[0] in args.only]
    lines = ["chmod 666 /dev/ttyS0", "cp /share/startpic /run/startpic",
             'echo "@@ booted $(/share/vm-handover info | grep -c \' connected\')"']
    for name, _, command in cases:
        lines += [f'echo "@@ start {name}"', f"{run} {command} </dev/tty1 >/dev/tty1",
                  f'echo "@@ end {name} $?"',
                  f"while [ ! -e /share/{name}.go ]; do sleep 0.05; done"]
    lines.append('echo "@@ done"')
    with open(os.path.join(work, "guest.sh"), "w") as f:
        f.write("\n".join(lines) + "\n")
    socket_folder = tempfile.mkdtemp(prefix="startpic-vnc-")
    vnc_path = os.path.join(socket_folder, "head1.sock")
    guest = Guest(args, "virtio-gpu-pci,max_outputs=2,id=gpu", work,
                  extra=["-vnc", f"unix:{vnc_path},display=gpu,head=1"])
    failures = 0
    try:
        vnc = vnc_set_size(vnc_path, *SECOND_HEAD, time.monotonic() + TIMEOUT)
        booted, _ = guest.wait_for("booted")
        if booted.split()[-1] != "2":
            raise Failure(f"the guest sees {booted.split()[-1]} connected heads, not 2")
        for name, frame_name, _ in cases:
            frame = frames[frame_name]
            first = screen_of_frame(frame, 1280, 800)
            guest.wait_for("start " + name)
            # Each head at its preferred mode with the frame fitted; one buffer for both shows
            # its top left corner on the smaller head.
            wanted = [first, screen_of_frame(frame, *SECOND_HEAD)]
            if name == "shared":
                wanted[1] = top_left(first, 1280, 800, *SECOND_HEAD)
            try:
                for head in (0, 1):
                    deadline = time.monotonic() + TIMEOUT
                    while guest.screen(head)[2] != wanted[head]:
                        if time.monotonic() > deadline or guest.find("end " + name):
                            width, height, pixels = guest.screen(head)
                            raise Failure(f"{name}: head {head} ({width} x {height}) shows "
                                          f"{describe(width, height, pixels, {})}")
                        time.sleep(0.05)
                print(f"heads: {name} passed")
            except Failure as failure:
                failures += 1
                print(f"heads: FAILED: {failure}")
            guest.wait_for("end " + name)
            guest.go_on(name)
        guest.wait_for("done")
        vnc.close()
        guest.stop()
    except Failure as failure:
        print(f"heads: FAILED: {failure}")
        return 1
    finally:
        end_guest(guest)
        shutil.rmtree(socket_folder, ignore_errors=True)
    return 1 if failures else 0


# --- readiness (--group notify) -----------------------------------------------------------------
#
# systemd's notification protocol: the unit's process finds NOTIFY_SOCKET (a path, or with a
# leading "@" a name in the abstract namespace) and sends it one datagram of newline-separated
# assignments; READY=1 tells a Type=notify unit that start-up is done. notify_listener.py
# stands in for systemd; it stops the sender at READY=1 while this side looks at the screen.


# READY=1 from process pid, read while the screen shows the picture (the listener holds the
# sender there until told to continue).
def check_notify(guest, name, pid, frame):
    deadline = time.monotonic() + TIMEOUT
    ready = None
    while ready is None:
        index = guest.find("notify ")
        if index is not None:
            guest.cursor = index + 1
            line = guest.lines[index][1]
            if "READY=1" in line.split():
                ready = line
                break
        if guest.find("end " + name) is not None or time.monotonic() > deadline:
            raise Failure("no READY=1 reached NOTIFY_SOCKET")
        time.sleep(0.005)
    width, height, pixels = guest.screen()
    shown = is_picture(frame)(width, height, pixels)
    sender = ready.split()[3]
    if sender != pid:
        raise Failure(f"READY=1 came from process {sender}, not the started one's {pid}")
    if not shown:
        raise Failure("READY=1 came before the picture was on the screen: it shows "
                      f"{describe(width, height, pixels, {})}")
    print(f"notify: {name} passed: {ready[3:]}")


def run_notify_group(args, device, work):
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    for program, name in ((args.startpic, "startpic"), (args.handover, "vm-handover"),
                          (os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                        "notify_listener.py"), "notify_listener.py")):
        shutil.copy(program, os.path.join(work, name))
    folder = os.path.join(work, "first")
    os.makedirs(folder)
    shutil.copy(os.path.join(args.corpus, PICTURE_16), folder)
    script = os.path.join(folder, "STARTUP.INF")
    with open(script, "w") as f:
        f.write(f"_SHOW_FILE {PICTURE_16}@100@80@1\n_WAIT_SECONDS 2\n")
    frame_path = os.path.join(work, "frame.ppm")
    frame = CheckedFrame(args.check, script, folder, frame_path)
    # The model: vm-handover shows the same screen and sends READY=1 once it is on the CRTC,
    # then keeps it there as startpic's wait does (the listener stops the sender only once it
    # has read the message: a sender that changed the screen at once could not be judged).
    with open(os.path.join(work, "screen.ppm"), "wb") as f:
        f.write(b"P6\n1280 800\n255\n" + screen_of_frame(frame, 1280, 800))
    cases = [("model", "/share/vm-handover show /share/screen.ppm ready sleep=2000 -- /bin/true"),
             ("startpic", "/run/startpic")]
    if args.only:
        cases = [case for case in cases if case[0] in args.only]
    lines = ["chmod 666 /dev/ttyS0", "cp /share/startpic /run/startpic", 'echo "@@ booted"',
             "cd /share/first"]
    for name, command in cases:
        os.makedirs(os.path.join(work, "notify-" + name))
        lines += [
            "/usr/bin/setsid --ctty --wait /usr/bin/python3 /share/notify_listener.py "
            f"--serial /dev/ttyS0 --stop-on-ready /share/notify-{name} -- /busybox/sh -c "
            f"'echo \"@@ exec {name} $$\" >/dev/ttyS0; exec {command}' </dev/tty1 >/dev/tty1",
            f'echo "@@ end {name} $?"']
    lines.append('echo "@@ done"')
    with open(os.path.join(work, "guest.sh"), "w") as f:
        f.write("\n".join(lines) + "\n")
    guest = Guest(args, device, work)
    failures = 0
    try:
        guest.wait_for("booted")
        for name, _ in cases:
            started, _ = guest.wait_for("exec " + name)
            pid = started.split()[-1]
            try:
                check_notify(guest, name, pid, frame)
            except Failure as failure:
                failures += 1
                print(f"{device}: FAILED: {name}: {failure}")
            open(os.path.join(work, "notify-" + name, "continue"), "w").close()
            guest.wait_for("end " + name)
        guest.wait_for("done")
        guest.stop()
        return 1 if failures else 0
    except Failure as failure:
        print(f"{device}: FAILED: {failure}")
        return 1
    finally:
        end_guest(guest)


# --- the shipped unit under systemd (--group unit) ---------------------------------------------
#
# The guest boots the host's systemd as its init (scripts/vm-image does so for a share with a
# folder systemd/), with examples/startpic@.service as it is shipped and a drop-in that only
# points its commands at the guest's copies: startpic from /run, and a stand-in for plymouth
# that marks each call on the log and, at "quit", waits until this side has looked at the
# screen. A driver unit starts each case's instance, waits for its end and powers off.

UNIT_DROP_IN = """[Service]
ExecStart=
ExecStart=/run/startpic
ExecStartPre=
ExecStartPre=-/share/plymouth deactivate
ExecStartPost=
ExecStartPost=-/share/plymouth quit --retain-splash
StandardError=file:/share/%i.err
"""

# What the unit had before it told systemd of its readiness: the terminal reset (text mode, its
# settings) and hung up before each of the unit's commands, ExecStartPost's too.
UNIT_RESET_DROP_IN = "[Service]\nTTYReset=yes\nTTYVHangup=yes\n"

PLYMOUTH_STAND_IN = """#!/busybox/sh
echo "@@ plymouth $1 $(/share/vm-probe console /dev/tty1)" >/dev/ttyS0
if [ "$1" = quit ]; then
  while [ ! -e /share/plymouth.go ]; do sleep 0.05; done
  rm -f /share/plymouth.go
fi
"""

DRIVER_UNIT = """[Unit]
Description=The unit's cases
DefaultDependencies=no

[Service]
Type=oneshot
ExecStart=/busybox/sh /share/guest.sh
StandardOutput=file:/dev/ttyS0
StandardError=inherit
TimeoutStartSec=infinity
"""

TEST_TARGET = """[Unit]
Description=startpic's unit under test
Requires=vm-driver.service
After=vm-driver.service
"""


class UnitCase:
    """A run of the shipped unit on an instance of its own: lines is its script (the first
    picture), program what a stay line starts, killed: SIGKILL through systemctl during the
    wait, reset: the terminal reset of the unit before (UNIT_RESET_DROP_IN)."""

    def __init__(self, name, lines, program=None, killed=False, reset=False):
        self.name, self.lines, self.program = name, lines, program
        self.killed, self.reset = killed, reset


def unit_cases():
    show = f"_SHOW_FILE {PICTURE_16}@100@80@1"
    return [
        # The splash is told to quit while the picture is on the screen; at the end the
        # console is back.
        UnitCase("ready", [show, "_WAIT_SECONDS 3"]),
        # A started program that leaves graphics mode behind (as fbi does after a stay line):
        # ExecStopPost gives the console back.
        UnitCase("after", [show, "_WAIT_SECONDS 1", "_STAY_GRAPHIC", "_RUN_FILE /share/after.prog"],
                 program="sleep 1"),
        # startpic killed by SIGKILL during its wait: the console frozen until ExecStopPost.
        UnitCase("killed", [show, "_WAIT_SECONDS 0"], killed=True),
        # The fault the unit avoids: with TTYReset= and TTYVHangup=, ExecStartPost's own reset
        # puts the console over the picture and hangs up startpic's terminal.
        UnitCase("reset", [show, "_WAIT_SECONDS 3"], reset=True),
    ]


def unit_guest_script(cases):
    out = [
        "export PATH=/usr/sbin:/usr/bin:/busybox",
        "cp /share/startpic /run/startpic",
        "printf 'SECOND TERMINAL\\n' >/dev/tty2",
        'echo "@@ booted"',
    ]
    for case in cases:
        unit = f"startpic@share-{case.name}.service"
        out += console_reset() + [
            f'echo "@@ start {case.name}"',
            # Back once the unit is started (after ExecStartPost) or has failed to start.
            f"systemctl start {unit}",
        ]
        if case.killed:
            out += [f"while [ ! -e /share/{case.name}.kill ]; do sleep 0.05; done",
                    f"systemctl kill -s KILL {unit}"]
        out += [
            "while :; do",
            f"  state=$(systemctl show -p ActiveState --value {unit})",
            '  case "$state" in inactive|failed) break ;; esac',
            "  sleep 0.1",
            "done",
            f'echo "@@ unit-end {case.name} $(systemctl show -p Result --value {unit}) '
            '$(/share/vm-probe console /dev/tty1)"',
            f"while [ ! -e /share/{case.name}.go ]; do sleep 0.05; done",
        ]
    out += ['echo "@@ done"', "systemctl poweroff --force --force"]
    return "\n".join(out) + "\n"


def unit_prepare(args, cases, work):
    if os.path.isdir(work):
        shutil.rmtree(work)
    units = os.path.join(work, "systemd")
    os.makedirs(os.path.join(units, "startpic@.service.d"))
    for program, name in ((args.startpic, "startpic"), (args.probe, "vm-probe"),
                          (args.handover, "vm-handover")):
        shutil.copy(program, os.path.join(work, name))
    shipped = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                           "startpic@.service")
    shutil.copy(shipped, os.path.join(units, "startpic@.service"))
    files = {
        os.path.join(units, "startpic@.service.d", "vm.conf"): UNIT_DROP_IN,
        os.path.join(units, "vm-driver.service"): DRIVER_UNIT,
        os.path.join(units, "vm-test.target"): TEST_TARGET,
        os.path.join(work, "plymouth"): PLYMOUTH_STAND_IN,
        os.path.join(work, "guest.sh"): unit_guest_script(cases),
    }
    for case in cases:
        if case.reset:
            files[os.path.join(units, f"startpic@share-{case.name}.service.d",
                               "reset.conf")] = UNIT_RESET_DROP_IN
        if case.program:
            files[os.path.join(work, case.name + ".prog")] = f"#!/busybox/sh\n{case.program}\n"
    for path, text in files.items():
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
    os.chmod(os.path.join(work, "plymouth"), 0o755)
    frames = {}
    for case in cases:
        folder = os.path.join(work, case.name)
        os.makedirs(folder)
        shutil.copy(os.path.join(args.corpus, PICTURE_16), folder)
        if case.program:
            os.chmod(os.path.join(work, case.name + ".prog"), 0o755)
        script = os.path.join(folder, "STARTUP.INF")
        with open(script, "w") as f:
            f.write("\n".join(case.lines) + "\n")
        path = os.path.join(work, case.name + ".frame.ppm")
        frames[case.name] = CheckedFrame(args.check, script, folder, path)
    return frames


def run_unit_case(guest, case, frame):
    picture = is_picture(frame)
    guest.wait_for("start " + case.name)
    before, _ = guest.wait_for("plymouth deactivate")
    if not before.endswith("kd=text vt=auto"):
        raise Failure(f"{case.name}: before the start the terminal is {before}")
    quit_mark, _ = guest.wait_for("plymouth quit")
    width, height, pixels = guest.screen()
    shown = picture(width, height, pixels)
    open(os.path.join(guest.work, "plymouth.go"), "w").close()
    if case.reset:
        if shown:
            raise Failure(f"{case.name}: the picture stayed through ExecStartPost's reset")
    elif not shown:
        raise Failure(f"{case.name}: when the splash was told to quit ({quit_mark}) the screen "
                      f"showed {describe(width, height, pixels, {})}, not the picture")
    if case.killed:
        guest.wait_screen(picture, "the picture before the kill")
        guest.go_on(case.name, "kill")
    end, _ = guest.wait_for("unit-end " + case.name)
    result = end.split()[2]
    wanted = "signal" if case.killed else "success"
    errors = ""
    error_path = os.path.join(guest.work, f"share-{case.name}.err")
    if os.path.exists(error_path):
        errors = open(error_path, errors="replace").read().strip()
    if not case.reset and result != wanted:
        raise Failure(f"{case.name}: the unit ended with {result}, not {wanted}: {errors}")
    if not end.endswith("kd=text"):
        if not end.endswith("kd=text vt=auto") and not end.endswith("kd=text vt=process"):
            raise Failure(f"{case.name}: after the unit the terminal is {end}")
    # The console's own text on the screen, and switching works both ways.
    guest.wait_screen(lambda w, h, pixels: has_console(pixels), "the console after the unit")
    guest.qmp.send_keys("ctrl", "alt", "f2")
    guest.wait_screen(shows_second_terminal, "the second terminal", timeout=10)
    guest.qmp.send_keys("ctrl", "alt", "f1")
    guest.wait_screen(lambda w, h, pixels: has_console(pixels), "the first terminal again",
                      timeout=10)
    print(f"unit: {case.name}: {quit_mark[9:]} at the splash's quit; {end}")
    guest.go_on(case.name)


def run_unit_group(args, device, work):
    if shutil.which("systemctl") is None or not os.access("/lib/systemd/systemd", os.X_OK):
        print("the unit's cases need systemd (scripts/install-deps test)")
        return 77
    cases = unit_cases()
    if args.only:
        cases = [case for case in cases if case.name in args.only]
    frames = unit_prepare(args, cases, work)
    guest = Guest(args, device, work,
                  append="systemd.unit=vm-test.target systemd.firstboot=off "
                  "systemd.show_status=false")
    failures = []
    try:
        guest.wait_for("booted", timeout=180)
        for case in cases:
            try:
                run_unit_case(guest, case, frames[case.name])
                print(f"{device}: {case.name} passed")
            except Failure as failure:
                failures.append(case.name)
                print(f"{device}: FAILED: {failure}")
                open(os.path.join(guest.work, "plymouth.go"), "w").close()
                for step in ("kill", "go"):
                    guest.go_on(case.name, step)
        guest.wait_for("done")
        guest.stop()
    except Failure as failure:
        print(f"{device}: FAILED: {failure}")
        print("serial log, last lines:\n  " + "\n  ".join(line for _, line in guest.lines[-25:]))
        return 1
    finally:
        end_guest(guest)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--device", required=True)
    parser.add_argument("--image", required=True)
    parser.add_argument("--startpic", required=True)
    parser.add_argument("--check", required=True)
    parser.add_argument("--probe", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--qemu", default="qemu-system-x86_64")
    parser.add_argument("--bench", type=int, default=0)
    parser.add_argument("--only", action="append", help="run only this case (repeatable)")
    parser.add_argument("--handover", help="vm-handover, for the groups but console")
    parser.add_argument("--group", default="console",
                        choices=("console", "handover", "heads", "notify", "unit"))
    args = parser.parse_args()
    if shutil.which(args.qemu) is None or not os.path.exists(os.path.join(args.image, "vmlinux")):
        print("QEMU or the guest kernel is missing (scripts/install-deps test)")
        return 77
    work = os.path.abspath(args.work)
    if args.group == "handover":
        return run_handover_group(args, args.device, work)
    if args.group == "heads":
        return run_heads_group(args, work)
    if args.group == "notify":
        return run_notify_group(args, args.device, work)
    if args.group == "unit":
        return run_unit_group(args, args.device, work)
    cases = all_cases()
    if args.only:
        cases = [case for case in cases if case.name in args.only]
    if args.bench:
        cases = [case for case in cases if case.name in ("drm16", "fb16")]
        cases.append(Case("peer16", PICTURE_16, cases[0].lines, peer=True))
        # A photo-like PNG of the screen's size, beside the peer decoding it with libpng and
        # the peer given its pixels decoded.
        show_photo = [f"_SHOW_FILE {PICTURE_PHOTO}@0@0@0", "_WAIT_SECONDS 0"]
        cases += [Case("drmpng", PICTURE_PHOTO, show_photo),
                  Case("fbpng", PICTURE_PHOTO, show_photo, framebuffer=True),
                  Case("peerpng", PICTURE_PHOTO, show_photo, peer=True),
                  Case("peerppm", PICTURE_PHOTO, show_photo, peer=True)]
        repeated = []
        for round_number in range(args.bench):
            # Strict alternation: forward in even rounds, backward in odd ones.
            for case in cases if round_number % 2 == 0 else reversed(cases):
                copy = Case(f"{case.name}_{round_number}", case.picture, case.lines,
                            framebuffer=case.framebuffer, peer=case.peer)
                repeated.append(copy)
        cases = repeated
    work = os.path.abspath(args.work)
    expected = prepare(args, cases, work)
    try:
        guest = Guest(args, args.device, work)
    except Failure as failure:
        print(f"{args.device}: FAILED: {failure}")
        print(open(os.path.join(work, "qemu.log"), errors="replace").read()[-2000:])
        return 1
    timings = {}
    try:
        _, booted = guest.wait_for("booted")
        print(f"{args.device}: booted {booted - guest.started:.1f} s after QEMU's start")
        for case in cases:
            kind = case.name.split("_")[0]
            run_case(guest, case, expected[case.name], timings.setdefault(kind, []), args.bench)
            print(f"{args.device}: {case.name} passed")
        guest.wait_for("done")
        guest.stop()
    except Failure as failure:
        guest.process.kill()
        guest.process.wait()
        shutil.rmtree(guest.socket_folder, ignore_errors=True)
        print(f"{args.device}: FAILED: {failure}")
        last = [line for _, line in guest.lines[-15:]]
        print("serial log, last lines:\n  " + "\n  ".join(last))
        return 1
    for kind, values in timings.items():
        seen = [value[0] for value in values]
        dump = statistics.median(value[1] for value in values)
        line = (f"{args.device}: {kind}: exec to the picture in a screendump: median "
                f"{statistics.median(seen):.3f} s (dumps 20 ms apart, each {dump:.3f} s)")
        if args.bench:
            traced = [value[2] for value in values]
            line += (f"; exec to the wait, in the guest's kernel: median "
                     f"{statistics.median(traced):.3f} s (min {min(traced):.3f}, max "
                     f"{max(traced):.3f}, {len(traced)} runs)")
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
