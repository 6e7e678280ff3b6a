#!/usr/bin/env bash
# Processor time of a 5-second picture wait: in a window on an X server of our own (Xvfb, the
# SDL2 presenter) and in a pseudo-terminal naming a sixel terminal (the Chafa presenter). The
# share of one core is (user + system) / elapsed. Needs Xvfb, script (util-linux) and GNU time.
#   bench/wait-cpu.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
picture=$(realpath "$(dirname "$0")/../examples/startpic-16.pcx")
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
format='%e s elapsed, %U s user, %S s system'
share() {  # share of one core from the time line
  tail -n 1 "$1" | awk '{ printf "%s -> %.2f %% of one core\n", $0, ($4 + $7) * 100 / $1 }'
}

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp > /dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
display=":$(head -n 1 "$work/display")"
DISPLAY=$display SDL_VIDEODRIVER=x11 /usr/bin/time -f "$format" -o "$work/window" \
  "$build/startpic" "$picture" 5 < /dev/null || true  # ends with status 25
echo -n "window (SDL2 on Xvfb):   "
share "$work/window"

# script's stdin stays open (and quiet) for the whole wait: at its end the terminal would hang up.
sleep 8 | script -qec "TERM=mlterm SDL_VIDEODRIVER=dummy /usr/bin/time -f '$format' -o '$work/terminal' \
  '$build/startpic' '$picture' 5" /dev/null > /dev/null || true
echo -n "terminal (Chafa, sixel): "
share "$work/terminal"
