#!/usr/bin/env python3
"""A stand-in for systemd's notification socket, to test a program's readiness messages.

    notify_listener.py [--abstract] [--log FILE] [--serial DEVICE] [--stop-on-ready DIR]
                       -- PROGRAM ARGUMENT...

Binds a datagram socket, runs PROGRAM with NOTIFY_SOCKET naming it (a path in a fresh folder,
or with --abstract a name in the abstract namespace, written with a leading "@" as systemd
does), and records every datagram that arrives until PROGRAM ends: the seconds since PROGRAM
was started (CLOCK_MONOTONIC), the sender's process id (from the kernel's SCM_CREDENTIALS,
as systemd checks it), and the message's assignments. Each is a line

    notify SECONDS PID KEY=VALUE KEY=VALUE ...

in --log (and on standard error), and "@@ notify ..." on --serial, the virtual-machine tests'
log. With --stop-on-ready DIR, a datagram with READY=1 stops its sender (SIGSTOP) as soon as it
is read and before the line is written, so that whoever reads the line can look at the screen
while the sender cannot change it (it may have gone on for the moment the datagram took to be
read), and continues it (SIGCONT) once the file DIR/continue exists.

The exit status is PROGRAM's (128 + the signal for one ended by a signal).
"""
import argparse
import os
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

CREDENTIALS = struct.Struct("iII")  # struct ucred: pid, uid, gid


def parse(datagram):
    """The assignments of a notification, one per line, as sd_notify sends them."""
    text = datagram.decode("utf-8", errors="replace")
    return [line for line in text.split("\n") if line]


def sender_of(ancillary):
    for level, kind, data in ancillary:
        if level == socket.SOL_SOCKET and kind == socket.SCM_CREDENTIALS:
            return CREDENTIALS.unpack(data[: CREDENTIALS.size])[0]
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--abstract", action="store_true")
    parser.add_argument("--log")
    parser.add_argument("--serial")
    parser.add_argument("--stop-on-ready", metavar="DIR")
    parser.add_argument("program", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    program = args.program[1:] if args.program[:1] == ["--"] else args.program
    if not program:
        parser.error("no program")

    listener = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM | socket.SOCK_CLOEXEC)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_PASSCRED, 1)
    folder = None
    if args.abstract:
        name = f"startpic-notify-{os.getpid()}-{time.monotonic_ns()}"
        listener.bind("\0" + name)
        address = "@" + name
    else:
        folder = tempfile.mkdtemp(prefix="notify-")
        address = os.path.join(folder, "notify.sock")
        listener.bind(address)
    log = open(args.log, "w") if args.log else None
    environment = dict(os.environ, NOTIFY_SOCKET=address)
    started = time.monotonic()
    child = subprocess.Popen(program, env=environment)
    listener.settimeout(0.02)

    def record(pid, fields):
        line = f"notify {time.monotonic() - started:.3f} {pid} {' '.join(fields)}"
        print(line, file=sys.stderr, flush=True)
        if log:
            log.write(line + "\n")
            log.flush()
        if args.serial:
            with open(args.serial, "w") as serial:
                serial.write("@@ " + line + "\n")

    try:
        while True:
            try:
                datagram, ancillary, _, _ = listener.recvmsg(
                    4096, socket.CMSG_SPACE(CREDENTIALS.size))
            except socket.timeout:
                if child.poll() is not None:
                    break
                continue
            pid = sender_of(ancillary)
            fields = parse(datagram)
            stopped = False
            if args.stop_on_ready and "READY=1" in fields and pid > 0:
                os.kill(pid, signal.SIGSTOP)
                stopped = True
            record(pid, fields)
            if stopped:
                go_on = os.path.join(args.stop_on_ready, "continue")
                while not os.path.exists(go_on):
                    time.sleep(0.01)
                os.unlink(go_on)
                os.kill(pid, signal.SIGCONT)
    finally:
        child.wait()
        listener.close()
        if folder:
            os.unlink(address)
            os.rmdir(folder)
    status = child.returncode
    return 128 - status if status < 0 else status


if __name__ == "__main__":
    sys.exit(main())
