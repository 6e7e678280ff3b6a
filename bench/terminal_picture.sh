#!/usr/bin/env bash
# The picture in a terminal, side by side with the chafa program drawing the same frame (startpic's
# own 640 x 480 frame, its kitty image as a PNG) at the same cell size: bytes written and time from the start to
# the picture (median of 9 runs each, taken in turns), in a pseudo-terminal of 80 x 26 cells of
# 10 x 20 pixels (the picture: 64 x 24 cells). startpic shows the picture with a 1-second wait;
# its bytes include the cleared screen of the mode switch and the text mode at the end. Forms:
# sixel with TERM naming a sixel terminal, sixel found by asking (TERM=xterm-256color, the
# terminal answering the device attributes with 4), kitty images, and symbols in true colour.
# Needs chafa and python3.
#   bench/terminal_picture.sh [BUILD_DIR]
set -euo pipefail
bench=$(realpath "$(dirname "$0")")
build=$(realpath "${1:-build}")
examples=$(realpath "$bench/../examples")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cells=(80 26 10 20)
frame() { python3 "$bench/terminal_frame.py" "$@"; }
for colours in 16 256; do
  frame --png "$work/frame-$colours.png" --term xterm-kitty "${cells[@]}" "$build/startpic" \
    "$examples/startpic-$colours.pcx" 1 > /dev/null
done

# case name | TERM | device attributes answer | chafa's format | picture
cases=(
  "sixel, 16 colours|mlterm|\\x1b[?62;4c|sixels|16"
  "sixel, 256 colours|mlterm|\\x1b[?62;4c|sixels|256"
  "sixel asked, 16 colours|xterm-256color|\\x1b[?62;4;22c|sixels|16"
  "kitty, 16 colours|xterm-kitty|\\x1b[?62c|kitty|16"
  "symbols, 16 colours|xterm-256color|\\x1b[?62;22c|symbols|16"
)
echo "| measure | startpic | peer | ratio | goal |"
echo "|---|---|---|---|---|"
for entry in "${cases[@]}"; do
  IFS='|' read -r name term answer format colours <<< "$entry"
  : > "$work/startpic"
  : > "$work/chafa"
  for _ in $(seq 9); do
    frame --term "$term" --answer "$answer" "${cells[@]}" "$build/startpic" \
      "$examples/startpic-$colours.pcx" 1 >> "$work/startpic"
    frame --term "$term" --answer "$answer" "${cells[@]}" "$(command -v chafa)" --format "$format" \
      --size 64x24 "$work/frame-$colours.png" >> "$work/chafa"
  done
  python3 - "$name" "$work/startpic" "$work/chafa" <<'PY'
import statistics, sys
name = sys.argv[1]
def read(path):
    rows = [line.split() for line in open(path)]
    return (int(rows[0][0]), statistics.median(float(r[1]) for r in rows) * 1e3,
            rows[0][3] if rows[0][3] != "-" else None)
ours, theirs = read(sys.argv[2]), read(sys.argv[3])
print(f"| bytes written, {name} | {ours[0]} | chafa {theirs[0]} | {ours[0] / theirs[0]:.2f} | <= 1.0 |")
print(f"| time to picture, {name} (ms) | {ours[1]:.1f} | chafa {theirs[1]:.1f} "
      f"| {ours[1] / theirs[1]:.2f} | <= 1.0 |")
if ours[2] is not None and theirs[2] is not None:
    print(f"| sixel palette entries, {name} | {ours[2]} | chafa {theirs[2]} "
          f"| {int(ours[2]) / int(theirs[2]):.2f} | the frame's colours |")
PY
done
