#!/usr/bin/env bash
# Time to picture: from the start of the program to the moment the X screen first shows the
# whole picture, for startpic (picture mode, the whole screen) and for feh (full screen) and
# ImageMagick's display (a black backdrop) showing the same 640 x 480 frame, centred on the same
# 1024 x 768 screen of an X server of our own (Xvfb, no window manager). With STARTPIC_BEFORE
# naming another build, its startpic in the same alternation, in rows marked "(before)". The runs
# alternate strictly (A B C, then C B A), with a pause between them; the medians and their ratio
# are printed. picture_watch (beside this script) starts each program and watches the screen
# through the DAMAGE extension.
# Needs Xvfb, feh, ImageMagick, a C++ compiler and libxdamage-dev (scripts/install-deps bench).
#   bench/time_to_picture.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
rounds=${2:-25}
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -o "$work/picture_watch" "$here/picture_watch.cpp" -lX11 -lXdamage
cp "$here/../examples/startpic-16.pcx" "$work/PICTURE.PCX"
cd "$work"

# The server takes a free display number itself and writes it to fd 3.
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -br >/dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_VIDEODRIVER=x11
unset STARTPIC_WINDOW

watch=("$work/picture_watch")
# The frame that startpic shows is the picture the others are given (as PNG and as PPM).
"${watch[@]}" capture frame.ppm 192 144 640 480 -- "$build/startpic" PICTURE.PCX
convert frame.ppm frame.png

declare -A command
command[startpic]="$build/startpic PICTURE.PCX"
command[feh-png]="feh -F frame.png"
command[feh-ppm]="feh -F frame.ppm"
names=(startpic feh-png feh-ppm)
if [ -n "$before" ]; then
  command[before]="$before/startpic PICTURE.PCX"
  names+=(before)
fi
if command -v display >/dev/null; then
  command[display]="display -backdrop -background black -borderwidth 0 frame.png"
  names+=(display)
fi
for name in "${names[@]}"; do : > "times-$name"; done
# Strict alternation: forward in odd rounds, backward in even ones.
for round in $(seq "$rounds"); do
  order=("${names[@]}")
  if [ $((round % 2)) -eq 0 ]; then
    order=()
    for ((i = ${#names[@]} - 1; i >= 0; --i)); do order+=("${names[$i]}"); done
  fi
  for name in "${order[@]}"; do
    # shellcheck disable=SC2086  # the command's words
    "${watch[@]}" time frame.ppm 192 144 -- ${command[$name]} >> "times-$name"
    sleep 0.2
  done
done

median() { sort -n "$1" | awk '{v[NR]=$1} END{print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
echo "| measure | startpic | peer | ratio | goal |"
echo "|---|---|---|---|---|"
ours=(startpic)
[ -n "$before" ] && ours=(before startpic)
for name in "${names[@]:1}"; do
  [ "$name" = before ] && continue
  peer=$(median "times-$name")
  for side in "${ours[@]}"; do
    awk -v s="$(median "times-$side")" -v p="$peer" -v n="$name" -v r="$rounds" -v side="$side" 'BEGIN {
      goal = (n == "feh-png" || n == "feh-ppm") ? "<= 0.8" : "-"
      label = side == "before" ? " (before)" : ""
      printf "| time to picture, 1024 x 768, median of %d (ms)%s | %.1f | %.1f (%s) | %.2f | %s |\n",
        r, label, s, p, n, s / p, goal
    }'
  done
done
