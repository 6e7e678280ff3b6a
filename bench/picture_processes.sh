#!/usr/bin/env bash
# Whole processes that read a PCX picture and decode it, side by side in one run: startpic-check
# (startpic's core showing the picture on the virtual VGA, then its report, through sh and grep) against pcxtoppm
# (netpbm), Pillow (Image.open().load() in /usr/bin/python3) and a program that loads it with
# SDL2_image; for the two example pictures, 640 x 480 in 16 colours and 320 x 200 in 256.
# Needs hyperfine, netpbm, python3-pil and a build with -DSTARTPIC_BENCH=ON.
#   bench/picture_processes.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
. "$here/rows.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for colours in 16 256; do
  cp "$here/../examples/startpic-$colours.pcx" "$work/p$colours.pcx"
done
cd "$work"
for colours in 16 256; do
  size="640 x 480, 16 colours"
  [ "$colours" = 256 ] && size="320 x 200, 256 colours"
  hyperfine -N -w 5 -r "${PICTURE_RUNS:-200}" --export-json "$work/p$colours.json" \
    "$build/bench/show_process p$colours.pcx" \
    "sh -c 'pcxtoppm p$colours.pcx > /dev/null'" \
    "/usr/bin/python3 -c 'from PIL import Image; Image.open(\"p$colours.pcx\").load()'" \
    "$build/bench/sdl_image_load p$colours.pcx" > /dev/null
  rows_from_json "$work/p$colours.json" "whole process, $size" "<= 1.0" \
    '`pcxtoppm`' "Pillow" "SDL2_image"
done
