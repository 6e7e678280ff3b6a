#!/usr/bin/env bash
# The frame drawn on whole screens of 1920 x 1080, 1366 x 768 and 1280 x 800: the scaler's sharp
# and whole modes beside the frame layout's whole-multiple draw_frame_xrgb, the redraw of one
# changed 8 x 16 text cell in both, and the scaler's weights worked out for a screen. Each row is
# the median of the rounds of bench/frame_scale_bench.cpp (every kind once a round in turn, the
# order reversed every other round) and the median of the rounds' ratios. On 1366 x 768 and
# 1280 x 800 the whole-multiple draw copies the frame once (640 x 480), where the sharp one fills
# 1024 x 768 or 1067 x 800: no goal there but the figures.
#   bench/frame_scale.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/startpic_scale_bench" --benchmark_format=json --benchmark_min_time=0.2 \
  --benchmark_out="$work/scale.json" --benchmark_out_format=json > /dev/null
/usr/bin/python3 - "$work/scale.json" <<'PY'
import collections, json, statistics, sys
runs = collections.defaultdict(dict)  # (kind, size) -> round -> seconds
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    kind, size, round_ = b["name"].split("/")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    runs[(kind, size)][round_] = b["real_time"] * scale
def shown(seconds):
    return f"{seconds * 1e3:.2f} ms" if seconds >= 1e-4 else f"{seconds * 1e6:.2f} us"
def row(measure, ours, peer_name, theirs, goal):
    a, b = runs[ours], runs[theirs]
    ratio = statistics.median(a[r] / b[r] for r in a)
    print(f"| {measure} | {shown(statistics.median(a.values()))} | {peer_name} "
          f"{shown(statistics.median(b.values()))} | {ratio:.2f} | {goal} |")
fitted = {"1920x1080": ("1440 x 1080", "1280 x 960"), "1366x768": ("1024 x 768", "640 x 480"),
          "1280x800": ("1067 x 800", "640 x 480")}
for size, (sharp, whole) in fitted.items():
    screen = size.replace("x", " x ")
    today = f"`draw_frame_xrgb` ({whole})"
    row(f"frame on {screen}, sharp ({sharp})", ("BM_draw_sharp", size), today,
        ("BM_draw_today", size), "<= 1.5" if size == "1920x1080" else "-")
    row(f"frame on {screen}, whole ({whole})", ("BM_draw_whole", size), today,
        ("BM_draw_today", size), "<= 1.0")
    row(f"8 x 16 cell redrawn on {screen}, sharp", ("BM_cell_sharp", size),
        "`draw_frame_part`", ("BM_cell_today", size), "-")
    row(f"weights worked out for {screen}, sharp", ("BM_prepare_sharp", size),
        "one sharp draw", ("BM_draw_sharp", size), "-")
PY
