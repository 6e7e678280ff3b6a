#!/usr/bin/env bash
# Sixel images: a 1920 x 1080 photo-like picture drawn at 1280 x 720 in a palette of 256 colours
# chosen for it, by sixel_write_picture and by Chafa's sixel encoder; the 640 x 480 frame of 256
# colours drawn at 1280 x 960 by sixel_write_picture, by sixel_write (the frame's encoder) and by
# Chafa. Each row is the median of the rounds of bench/sixel_bench.cpp (every kind once a round
# in turn, the order reversed every other round) and the median of the rounds' ratios. Chafa
# spreads its work over threads: its figures are wall time, as a user waits for them.
#   bench/sixel.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/bench/startpic_sixel_bench" --benchmark_min_time=0.2 --benchmark_out="$work/sixel.json" \
  --benchmark_out_format=json > /dev/null
/usr/bin/python3 - "$work/sixel.json" <<'PY'
import collections, json, statistics, sys
runs = collections.defaultdict(dict)  # (kind, picture) -> round -> seconds
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    kind, picture, round_ = b["name"].split("/")
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    runs[(kind, picture)][round_] = b["real_time"] * scale
def row(measure, ours, peer_name, theirs, goal):
    a, b = runs[ours], runs[theirs]
    ratio = statistics.median(a[r] / b[r] for r in a)
    print(f"| {measure} | {statistics.median(a.values()) * 1e3:.1f} ms | {peer_name} "
          f"{statistics.median(b.values()) * 1e3:.1f} ms | {ratio:.2f} | {goal} |")
row("sixel of a 1920 x 1080 photo at 1280 x 720, 256 colours chosen", ("BM_ours", "photo"),
    "Chafa", ("BM_chafa", "photo"), "-")
row("sixel of the frame at 1280 x 960, its own colours", ("BM_ours", "frame"),
    "Chafa", ("BM_chafa", "frame"), "-")
row("sixel of the frame at 1280 x 960, its own colours", ("BM_ours", "frame"),
    "`sixel_write`", ("BM_frame_encoder", "frame"), "-")
PY
