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
for a key, the least a program does), and prints the time from each program's start to its
picture on the screen.
Exit status 77 (skipped) when QEMU or the kernel is not installed.
"""
import argparse
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

TIMEOUT = 90  # seconds for any one step; generous for emulation on a busy machine
TAKEN_COLOUR = bytes((0x33, 0x66, 0x99))
FRAME_WIDTH, FRAME_HEIGHT = 640, 480

PICTURE_16 = "kde_16color.pcx"  # 200 x 168, 4 bit planes: mode 18
PICTURE_256 = "allegro_mysha.pcx"  # 320 x 200, 256 colours: mode 19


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


def screen_of_frame(frame, width, height):
    """The frame as the console presenters place it: the largest whole multiple that fits,
    centred on black (screens at least as large as the frame)."""
    scale = max(1, min(width // FRAME_WIDTH, height // FRAME_HEIGHT))
    left = (width - FRAME_WIDTH * scale) // 2
    top = (height - FRAME_HEIGHT * scale) // 2
    screen = bytearray(width * height * 3)
    for y in range(FRAME_HEIGHT * scale):
        source = frame[(y // scale) * FRAME_WIDTH * 3 : (y // scale + 1) * FRAME_WIDTH * 3]
        if scale == 1:
            row = source
        else:
            row = b"".join(source[x * 3 : x * 3 + 3] * scale for x in range(FRAME_WIDTH))
        start = ((top + y) * width + left) * 3
        screen[start : start + len(row)] = row
    return bytes(screen)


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
    def __init__(self, args, device, work):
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
            "vt.global_cursor_default=0 panic=-1",
            "-chardev", f"file,id=serial,path={self.serial_path}", "-serial", "chardev:serial",
            "-qmp", f"unix:{qmp_path},server=on,wait=off",
            "-virtfs", "local,path=/usr,mount_tag=usr,security_model=none,readonly=on,"
            "multidevs=remap",
            "-virtfs", f"local,path={work},mount_tag=share,security_model=none,multidevs=remap",
        ]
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

    def screen(self):
        self.qmp.command("screendump", filename=self.dump_path)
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
    SIGCONT; peer: the benchmark's peer shows the same frame instead of startpic."""

    def __init__(self, name, picture, lines, user=False, framebuffer=False, vt_switch=False,
                 stay=False, starts=False, killed=False, stopped=False, peer=False):
        self.name, self.picture, self.lines = name, picture, lines
        self.user, self.framebuffer, self.vt_switch = user, framebuffer, vt_switch
        self.stay, self.starts, self.killed = stay, starts or stay, killed
        self.stopped, self.peer = stopped, peer


def all_cases():
    show_16 = f"_SHOW_FILE {PICTURE_16}@100@80@1"
    show_256 = f"_SHOW_FILE {PICTURE_256}@0@0@0"
    take = "_RUN_FILE /share/vm-probe|take|2|/share/{name}.report"
    return [
        Case("drm16", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], vt_switch=True),
        Case("drm256user", PICTURE_256, [show_256, "_WAIT_SECONDS 0"], user=True, vt_switch=True),
        Case("fb16", PICTURE_16, [show_16, "_WAIT_SECONDS 0"], framebuffer=True, vt_switch=True),
        Case("fb256user", PICTURE_256, [show_256, "_WAIT_SECONDS 0"], framebuffer=True,
             user=True),
        Case("drmstay", PICTURE_16, [show_16, "_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                     take.format(name="drmstay")], stay=True),
        Case("fbstay", PICTURE_16, [show_16, "_WAIT_SECONDS 1", "_STAY_GRAPHIC",
                                    take.format(name="fbstay")], framebuffer=True, stay=True),
        # Two seconds: the clock steps in whole seconds, so a wait of one may end at once.
        Case("drmstart", PICTURE_256, [show_256, "_WAIT_SECONDS 2", "",
                                       take.format(name="drmstart")], starts=True),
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
        program = (f"/run/vm-probe frame /share/{case.name}.frame.ppm" if case.peer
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
            f"exec {program}' </dev/tty1 >/dev/tty1 2>/share/{case.name}.err"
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
            "umount /dev/dri" if case.framebuffer else ":",
            f'echo "@@ console {case.name} $(/share/vm-probe console /dev/tty1)"',
            "printf 'CONSOLE OK\\n' >/dev/tty1",
            f'echo "@@ typed {case.name}"',
            f"while [ ! -e /share/{case.name}.go ]; do sleep 0.05; done",
        ]
    out.append('echo "@@ done"')
    return "\n".join(out) + "\n"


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
    for case in cases:
        folder = os.path.join(work, case.name)
        os.makedirs(folder)
        shutil.copy(os.path.join(args.corpus, case.picture), folder)
        script = os.path.join(folder, "STARTUP.INF")
        with open(script, "w") as f:
            f.write("\n".join(case.lines) + "\n")
        frame_path = os.path.join(work, case.name + ".frame.ppm")
        # Its status tells whether a program would start (0) or not (2).
        checked = subprocess.run([args.check, "--screen", frame_path, script], cwd=folder,
                                 stdout=subprocess.DEVNULL)
        if checked.returncode not in (0, 2):
            raise Failure(f"startpic-check {script}: status {checked.returncode}")
        width, height, frame = read_ppm(frame_path)
        if (width, height) != (FRAME_WIDTH, FRAME_HEIGHT):
            raise Failure(f"{frame_path}: {width} x {height}")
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
        # "CONSOLE OK" in the top left corner: some lit pixels in the first text row.
        top = pixels[: width * 16 * 3]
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
    guest.wait_for("typed " + case.name)
    guest.wait_screen(has_text(frame), "the console's text after " + case.name)
    if case.starts:
        report = open(os.path.join(guest.work, case.name + ".report")).read()
        print(f"{case.name}: the started program found: {' '.join(report.split())}")
        if case.stay:
            wanted, unwanted = ["kd=graphics", "vt=auto", "taken=1"], []
            if not case.framebuffer:
                wanted += ["crtc_shows_buffer=1", "cloexec=0 master=0"]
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
    args = parser.parse_args()
    if shutil.which(args.qemu) is None or not os.path.exists(os.path.join(args.image, "vmlinux")):
        print("QEMU or the guest kernel is missing (scripts/install-deps test)")
        return 77
    cases = all_cases()
    if args.only:
        cases = [case for case in cases if case.name in args.only]
    if args.bench:
        cases = [case for case in cases if case.name in ("drm16", "fb16")]
        cases.append(Case("peer16", PICTURE_16, cases[0].lines, peer=True))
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
