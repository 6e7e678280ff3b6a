"""Pillow's decoding of the benchmark pictures in-process, the peer of decode_scanline and of the
PNG decoder: Image.open(...).load() of each file, the median of several runs, as JSON seconds by
name. A name without an extension is NAME.pcx.
    /usr/bin/python3 bench/pillow_decode.py FIXTURE_DIR NAME...
With --serve it decodes each file named on a line of its input once and answers with a line of
its seconds (png_bench --alternate keeps it beside its own decoders, in their alternation).
    /usr/bin/python3 bench/pillow_decode.py --serve"""
import json
import statistics
import sys
import time

from PIL import Image


def decode_seconds(path):
    start = time.perf_counter()
    with Image.open(path) as picture:
        picture.load()
    return time.perf_counter() - start


if sys.argv[1:] == ["--serve"]:
    for line in sys.stdin:
        print(f"{decode_seconds(line.rstrip(chr(10))):.9f}", flush=True)
    sys.exit(0)

folder, names = sys.argv[1], sys.argv[2:]
medians = {}
for name in names:
    times = []
    for _ in range(7):
        times.append(decode_seconds(f"{folder}/{name}" if "." in name else f"{folder}/{name}.pcx"))
    medians[name] = statistics.median(times)
print(json.dumps(medians))
