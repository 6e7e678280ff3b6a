#!/usr/bin/env bash
# What a picture wait costs, side by side in one run with feh showing the same frame: processor
# time and context switches over 10 seconds of the wait (from the first second to the eleventh,
# so that neither program's start-up counts; bench/wait_cost.py reads them from /proc), and over
# the whole run of 12 seconds (start-up included; its resource usage). startpic
# waits in a window on an X server of our own (Xvfb, the X11 presenter) with stdin on /dev/null
# and with stdin a terminal, and in a pseudo-terminal that draws sixels (the terminal presenter);
# feh shows the same frame (as a PNG) on the same X server. With STARTPIC_BEFORE naming another
# build, its window in the same alternation, in rows marked "(before)". The runs alternate
# strictly (A B C, then C B A, ...) over ROUNDS rounds; the medians are printed.
# Needs Xvfb, feh and python3.
#   bench/wait_cpu.sh [BUILD_DIR] [ROUNDS]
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
python3 "$bench/terminal_frame.py" --png "$work/frame.png" --term xterm-kitty 80 26 10 20 "$build/startpic" "$picture" 1 \
  > /dev/null

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n 1 "$work/display")"

# A wait of 13 seconds: it lasts past the 12 seconds that are looked at.
measure() {
  case $1 in
    window) SDL_VIDEODRIVER=x11 python3 "$bench/wait_cost.py" "$build/startpic" "$picture" 13 ;;
    window-tty)
      SDL_VIDEODRIVER=x11 python3 "$bench/wait_cost.py" --pty xterm-256color "$build/startpic" \
        "$picture" 13
      ;;
    terminal)
      SDL_VIDEODRIVER=dummy python3 "$bench/wait_cost.py" --pty mlterm "$build/startpic" "$picture" 13
      ;;
    before)
      SDL_VIDEODRIVER=x11 python3 "$bench/wait_cost.py" "$before/startpic" \
        "$picture" 13
      ;;
    feh) python3 "$bench/wait_cost.py" feh "$work/frame.png" ;;
  esac
}
names=(window feh window-tty terminal)
[ -n "$before" ] && names+=(before)
reversed=()
for name in "${names[@]}"; do reversed=("$name" "${reversed[@]}"); done
for round in $(seq "$rounds"); do
  order=("${names[@]}")
  (( round % 2 == 0 )) && order=("${reversed[@]}")
  for name in "${order[@]}"; do measure "$name" >> "$work/$name"; done
done

python3 - "$work" "${names[@]}" <<'PY'
import statistics, sys
work, names = sys.argv[1], sys.argv[2:]
def read(name):
    rows = [line.split() for line in open(f"{work}/{name}")]
    column = lambda f: statistics.median(f(v) for v in rows)
    return (column(lambda v: float(v[0])), column(lambda v: int(v[1]) + int(v[2])),
            column(lambda v: float(v[3])), column(lambda v: int(v[4]) + int(v[5])))
feh = read("feh")
def ratio(a, b):
    return f"{a / b:.2f}" if b > 0 else ("1.00" if a == 0 else "-")
print("| measure | startpic | peer | ratio | goal |")
print("|---|---|---|---|---|")
sides = [("window", "window, stdin /dev/null")]
if "before" in names:
    sides = [("before", "window, stdin /dev/null (before)")] + sides
for name, label in sides + [("window-tty", "window, stdin a terminal"),
                            ("terminal", "terminal, sixel")]:
    cpu, switches, run_cpu, run_switches = read(name)
    print(f"| CPU, 12 s run with a 10 s wait, {label} (ms) | {run_cpu:.1f} | feh {feh[2]:.1f} "
          f"| {ratio(run_cpu, feh[2])} | <= 1.0 |")
    print(f"| context switches, 12 s run, {label} | {run_switches:g} | feh {feh[3]:g} "
          f"| {ratio(run_switches, feh[3])} | |")
    print(f"| CPU over 10 s of the wait alone, {label} (ms) | {cpu:.2f} | feh {feh[0]:.2f} "
          f"| {ratio(cpu, feh[0])} | one wake a second |")
    print(f"| context switches over 10 s of the wait alone, {label} | {switches:g} | feh {feh[1]:g} "
          f"| {ratio(switches, feh[1])} | 10 |")
PY
