#!/usr/bin/env bash
# Time to picture of a PNG under Xvfb: the 1920 x 1080 photo-like picture of the PNG benchmarks
# (png_bench --fixtures: smooth shapes with noise, Paeth filtered, 3.3 MB) shown by startpic
# (picture mode) and by feh (full screen) from the same file on a 1920 x 1080 screen, through
# time_to_picture.sh in strict alternation. Needs a build with the benchmarks on (scripts/bench's).
#   bench/time_to_png.sh [BUILD_DIR] [ROUNDS]
set -euo pipefail
here=$(dirname "$(realpath "$0")")
build=$(realpath "${1:-build-bench}")
fixtures=$(mktemp -d)
trap 'rm -rf "$fixtures"' EXIT
"$build/bench/png_bench" --fixtures "$fixtures"
bash "$here/time_to_picture.sh" "$build" "${2:-25}" 1920x1080 "$fixtures/photo.png"
