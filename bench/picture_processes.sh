#!/usr/bin/env bash
# Whole processes that read a PCX picture and decode it, side by side in strict alternation, each
# run as a user would run it (no wrapper shell): bench/show_process (startpic's core showing the
# picture on the virtual VGA, what startpic does before a presenter draws the frame) against
# pcxtoppm (netpbm) writing its picture into a file, Pillow (Image.open().load() in
# /usr/bin/python3) and a program that loads it with SDL2_image; for the two example pictures,
# 640 x 480 in 16 colours and 320 x 200 in 256, under LANG unset and C.UTF-8. With
# STARTPIC_BEFORE naming another build, its show_process in the same alternation.
# Needs netpbm, python3-pil and a build with -DSTARTPIC_BENCH=ON.
#   bench/picture_processes.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for colours in 16 256; do
  cp "$here/../examples/startpic-$colours.pcx" "$work/p$colours.pcx"
done
cd "$work"
for locale in unset C.UTF-8; do
  settings=(-u LANG -u LC_ALL -u LC_CTYPE)
  [ "$locale" = unset ] || settings=(-u LC_ALL -u LC_CTYPE LANG="$locale")
  for colours in 16 256; do
    commands=("$build/bench/show_process p$colours.pcx" "pcxtoppm p$colours.pcx > p$colours.ppm"
      "/usr/bin/python3 -c 'from PIL import Image; Image.open(\"p$colours.pcx\").load()'"
      "$build/bench/sdl_image_load p$colours.pcx")
    [ -n "$before" ] && commands+=("$before/bench/show_process p$colours.pcx")
    env "${settings[@]}" "$build/bench/alternate" -w 5 -r "${PICTURE_RUNS:-100}" \
      --export-json "$work/p$colours.json" "${commands[@]}" >&2
    /usr/bin/python3 - "$work/p$colours.json" "$colours" "$locale" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
size = "640 x 480, 16 colours" if sys.argv[2] == "16" else "320 x 200, 256 colours"
locale = "LANG unset" if sys.argv[3] == "unset" else "LANG=" + sys.argv[3]
def shown(seconds):
    return f"{seconds * 1e3:.2f} ms"
peers = ["`pcxtoppm` into a file", "Pillow", "SDL2_image"]
def rows(label, ours):
    for peer, theirs in zip(peers, medians[1:4]):
        print(f"| whole process, {size}, {locale}{label} | {shown(ours)} | {peer} {shown(theirs)} "
              f"| {ours / theirs:.2f} | <= 1.0 |")
if len(medians) > 4:
    rows(" (before)", medians[4])
rows("", medians[0])
PY
  done
done
