#!/usr/bin/env bash
# Time to picture: from the start of the program to the moment the X screen first shows the
# whole picture, for startpic (picture mode, the whole screen: the frame placed by the scaler,
# STARTPIC_SCALE as in the environment) and for feh (full screen) and ImageMagick's display (a
# black backdrop) showing the same picture (the frame as startpic shows it, scaled), centred on
# the same screen of an X server of our own (Xvfb, no window manager; 1024 x 768 unless a size is
# given). Every run is watched until the whole screen is the one startpic showed. With
# STARTPIC_BEFORE naming another build, its startpic in the same alternation (watched for the
# screen that it shows itself), in rows marked "(before)". The runs alternate strictly (A B C,
# then C B A), with a pause between them; the medians and their ratio are printed. picture_watch
# (beside this script) starts each program and watches the screen through the DAMAGE extension.
# With a PNG file given, that picture instead of the frame: startpic shows it fitted to the
# screen, feh (full screen) and display (centred on black) are given the same file, and the goal
# beside feh is its own time.
# Needs Xvfb, feh, ImageMagick, a C++ compiler and libxdamage-dev (scripts/install-deps bench).
#   bench/time_to_picture.sh [BUILD_DIR] [ROUNDS] [WIDTHxHEIGHT] [PICTURE.png]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build}")
rounds=${2:-25}
size=${3:-1024x768}
png=${4:+$(realpath "$4")}
width=${size%x*}
height=${size#*x}
if ! [[ $width =~ ^[0-9]+$ && $height =~ ^[0-9]+$ ]] || [ "$width" -lt 640 ] ||
  [ "$height" -lt 480 ]; then
  echo "time_to_picture.sh: the size is WIDTHxHEIGHT, at least 640x480" >&2
  exit 2
fi
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
work=$(mktemp -d)
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

c++ -O2 -o "$work/picture_watch" "$here/picture_watch.cpp" -lX11 -lXdamage -lXext
if [ -n "$png" ]; then
  cp "$png" "$work/picture.png"
  picture=picture.png
else
  cp "$here/../examples/startpic-16.pcx" "$work/PICTURE.PCX"
  picture=PICTURE.PCX
fi
cd "$work"

# The server takes a free display number itself and writes it to fd 3.
exec 3> >(cat > "$work/display")
Xvfb -displayfd 3 -screen 0 "${width}x${height}x24" -nolisten tcp -br >/dev/null 2>&1 &
server=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export SDL_VIDEODRIVER=x11
unset STARTPIC_WINDOW

watch=("$work/picture_watch")
# The screen that startpic shows; the frame's part of it (where the scaler puts the frame) is the
# picture that the others are given (as PNG and as PPM), and centre on the same black screen.
"${watch[@]}" capture screen.ppm 0 0 "$width" "$height" -- "$build/startpic" "$picture"
declare -A command
command[startpic]="$build/startpic $picture"
if [ -n "$png" ]; then
  command[feh-png]="feh -F picture.png"
  names=(startpic feh-png)
  shown=picture.png
else
  read -r shown_width shown_height left top < <(awk -v w="$width" -v h="$height" \
    -v mode="${STARTPIC_SCALE:-sharp}" 'BEGIN {
    if (tolower(mode) == "whole") {
      k = int(w / 640); if (int(h / 480) < k) k = int(h / 480)
      fw = 640 * k; fh = 480 * k
    } else if (w * 3 <= h * 4) {
      fw = w; fh = int((2 * w * 480 + 640) / 1280)
    } else {
      fh = h; fw = int((2 * h * 640 + 480) / 960)
    }
    print fw, fh, int((w - fw) / 2), int((h - fh) / 2)
  }')
  convert screen.ppm -crop "${shown_width}x${shown_height}+${left}+${top}" +repage frame.ppm
  convert frame.ppm frame.png
  command[feh-png]="feh -F frame.png"
  command[feh-ppm]="feh -F frame.ppm"
  names=(startpic feh-png feh-ppm)
  shown=frame.png
fi
declare -A expected
for name in startpic feh-png feh-ppm display; do expected[$name]=screen.ppm; done
if [ -n "$before" ]; then
  command[before]="$before/startpic $picture"
  names+=(before)
  "${watch[@]}" capture before-screen.ppm 0 0 "$width" "$height" -- "$before/startpic" "$picture"
  expected[before]="before-screen.ppm"
fi
if command -v display >/dev/null; then
  command[display]="display -backdrop -background black -borderwidth 0 $shown"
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
    "${watch[@]}" time "${expected[$name]}" 0 0 -- ${command[$name]} >> "times-$name"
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
    awk -v s="$(median "times-$side")" -v p="$peer" -v n="$name" -v r="$rounds" -v side="$side" \
      -v w="$width" -v h="$height" -v png="${png:+1}" \
      -v mode="$(echo "${STARTPIC_SCALE:-sharp}" | tr A-Z a-z)" 'BEGIN {
      goal = (n == "feh-png" || n == "feh-ppm") ? (png ? "<= 1.0" : "<= 0.8") : "-"
      if (png) mode = "PNG, its own size"
      label = side == "before" ? " (before)" : ""
      printf "| time to picture, %d x %d %s, median of %d (ms)%s | %.1f | %.1f (%s) | %.2f | %s |\n",
        w, h, mode, r, label, s, p, n, s / p, goal
    }'
  done
done
