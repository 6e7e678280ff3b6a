"""Pillow's decoding of the benchmark pictures in-process, the peer of decode_scanline and of the
PNG decoder: Image.open(...).load() of each file, the median of several runs, as JSON seconds by
name. A name without an extension is NAME.pcx.
    /usr/bin/python3 bench/pillow_decode.py FIXTURE_DIR NAME..."""
import json
import statistics
import sys
import time

from PIL import Image

folder, names = sys.argv[1], sys.argv[2:]
medians = {}
for name in names:
    times = []
    for _ in range(7):
        start = time.perf_counter()
        with Image.open(f"{folder}/{name}" if "." in name else f"{folder}/{name}.pcx") as picture:
            picture.load()
        times.append(time.perf_counter() - start)
    medians[name] = statistics.median(times)
print(json.dumps(medians))
