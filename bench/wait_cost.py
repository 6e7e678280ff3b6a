#!/usr/bin/env python3
"""Runs a program for 12 seconds and reports what it costs from its first second to its eleventh
(10 seconds in which it only waits): processor time, summed over its threads from
/proc/PID/task/*/schedstat (nanoseconds), and context switches (voluntary, involuntary) from
/proc/PID/task/*/status; and what the whole run cost (its resource usage at the end). The
program is ended with SIGINT after 12 seconds.
  wait_cost.py [--pty TERM] PROGRAM [ARG...]
With --pty its standard streams are a pseudo-terminal of 80 x 26 cells of 10 x 20 pixels named
TERM (drained while it runs); otherwise stdin is /dev/null and stdout goes to /dev/null.
Prints "CPU_MS VOLUNTARY INVOLUNTARY RUN_CPU_MS RUN_VOLUNTARY RUN_INVOLUNTARY"."""
import fcntl, os, pty, select, signal, struct, sys, termios, time

def sample(pid):
    cpu_ns = voluntary = involuntary = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            cpu_ns += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
            for line in open(f"/proc/{pid}/task/{task}/status"):
                if line.startswith("voluntary_ctxt_switches"):
                    voluntary += int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches"):
                    involuntary += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return cpu_ns, voluntary, involuntary

args = sys.argv[1:]
term = None
if args[0] == "--pty":
    term = args[1]
    args = args[2:]
env = dict(os.environ)
fd = None
if term is not None:
    env["TERM"] = term
    pid, fd = pty.fork()
    if pid == 0:
        os.execvpe(args[0], args, env)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 26, 80, 800, 520))
else:
    pid = os.fork()
    if pid == 0:
        null = os.open("/dev/null", os.O_RDWR)
        os.dup2(null, 0)
        os.dup2(null, 1)
        os.execvpe(args[0], args, env)

def pause(seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if fd is None:
            time.sleep(end - time.monotonic())
            continue
        ready, _, _ = select.select([fd], [], [], max(0, end - time.monotonic()))
        if ready:
            try:
                os.read(fd, 1 << 20)
            except OSError:
                pass

pause(1)
before = sample(pid)
pause(10)
after = sample(pid)
pause(1)
try:
    os.kill(pid, signal.SIGINT)
except ProcessLookupError:
    pass
_, _, usage = os.wait4(pid, 0)
print(f"{(after[0] - before[0]) / 1e6:.3f}", after[1] - before[1], after[2] - before[2],
      f"{(usage.ru_utime + usage.ru_stime) * 1e3:.3f}", usage.ru_nvcsw, usage.ru_nivcsw)
