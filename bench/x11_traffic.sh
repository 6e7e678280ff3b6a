#!/usr/bin/env bash
# What showing the picture in an X session takes besides time, side by side with feh showing the
# same frame on the same X server of our own (Xvfb, 1024 x 768, no window manager): the shared
# libraries mapped while the picture is on screen, the connections to the X server and the read
# calls made on them over a run of 2 seconds (strace). With STARTPIC_BEFORE naming another build,
# its startpic in the same alternation, in rows marked "(before)". The runs alternate (A B B A
# ...); the medians are printed.
# Needs Xvfb, feh, strace and python3 (scripts/install-deps bench).
#   bench/x11_traffic.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
bench=$(realpath "$(dirname "$0")")
build=$(realpath "${1:-build}")
rounds=${2:-3}
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
picture=$(realpath "$bench/../examples/startpic-16.pcx")
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The frame startpic shows, as a PNG for feh: its kitty image at 640 x 480, decoded.
python3 "$bench/terminal_frame.py" --png "$work/frame.png" --term xterm-kitty 80 26 10 20 \
  "$build/startpic" "$picture" 1 > /dev/null

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"
export SDL_VIDEODRIVER=x11

python3 - "$work" "$rounds" "$build/startpic" "${before:+$before/startpic}" \
  "$picture" <<'PY'
import os, re, signal, statistics, subprocess, sys, time
work, rounds, startpic, before, picture = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
commands = {"startpic": [startpic, picture, "2"], "feh": ["feh", "-F", f"{work}/frame.png"]}
if before:
    commands["before"] = [before, picture, "2"]
names = list(commands)

def libraries(pid):
    # The shared objects mapped into the process (its own executable and the loader's vDSO apart).
    found = set()
    try:
        for line in open(f"/proc/{pid}/maps"):
            path = line.split()[-1] if len(line.split()) >= 6 else ""
            if ".so" in os.path.basename(path):
                found.add(path)
    except FileNotFoundError:
        pass
    return len(found)

def run(command):
    log = f"{work}/strace.log"
    child = subprocess.Popen(["strace", "-f", "-yy", "-qq", "-o", log, "-e",
                              "trace=connect,read,readv,recvmsg,recvfrom", *command],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    time.sleep(1.0)  # the picture is on screen: the program is the strace's child
    shown = 0
    for task in os.listdir(f"/proc/{child.pid}/task"):
        for kid in open(f"/proc/{child.pid}/task/{task}/children").read().split():
            shown = max(shown, libraries(int(kid)))
    time.sleep(1.2)
    for kid in open(f"/proc/{child.pid}/task/{child.pid}/children").read().split():
        try:
            os.kill(int(kid), signal.SIGTERM)
        except ProcessLookupError:
            pass
    child.wait()
    sockets, connections, reads = set(), 0, 0
    text = open(log).read().splitlines()
    for line in text:  # the sockets that connected to the X server
        m = re.search(r'connect\(\d+<UNIX-STREAM:\[(\d+)\]>, \{sa_family=AF_UNIX, sun_path=@?"[^"]*X11-unix', line)
        if m and "= 0" in line:
            sockets.add(m.group(1))
            connections += 1
    for line in text:
        m = re.search(r'(read|readv|recvmsg|recvfrom)\(\d+<UNIX-STREAM:\[(\d+)', line)
        if m and m.group(2) in sockets:
            reads += 1
    return shown, connections, reads

results = {name: [] for name in names}
for r in range(rounds):
    for name in (names if r % 2 == 0 else list(reversed(names))):
        results[name].append(run(commands[name]))
        time.sleep(0.2)

def median(name, i):
    return statistics.median(v[i] for v in results[name])

def ratio(a, b):
    return f"{a / b:.2f}" if b else "-"

print("| measure | startpic | peer | ratio | goal |")
print("|---|---|---|---|---|")
for i, what, goal in ((0, "shared libraries mapped while the picture is shown", "-"),
                      (1, "connections to the X server", "1"),
                      (2, "read calls on the X connection, 2 s run", "-")):
    for name in (["before"] if before else []) + ["startpic"]:
        ours = median(name, i)
        label = " (before)" if name == "before" else ""
        print(f"| {what}, window{label} | {ours:g} | feh {median('feh', i):g} "
              f"| {ratio(ours, median('feh', i))} | {goal} |")
PY
