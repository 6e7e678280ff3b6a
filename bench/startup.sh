#!/usr/bin/env bash
# Start-up cost: script mode that only starts /bin/true, side by side in one run with
# `env X=1 /bin/true` (the same exec of /bin/true through another small dynamically linked
# program), and the ratio of their medians. Nothing of SDL2 or Chafa is loaded by such a run.
# Needs hyperfine and python3.
#   bench/startup.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '_RUN_FILE /bin/true\n' > "$work/STARTUP.INF"
cd "$work"
hyperfine -N -w 200 -r 3000 --export-json "$work/startup.json" "$build/startpic" 'env X=1 /bin/true'
python3 - "$work/startup.json" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["results"]
startpic, env = (r["median"] for r in results)
print(f"median: startpic {startpic * 1e3:.3f} ms, env {env * 1e3:.3f} ms, ratio {startpic / env:.2f}")
PY
# What the run loads: the libraries mapped at the exec of /bin/true.
if command -v strace >/dev/null; then
  echo "libraries opened by startpic before the exec:"
  strace -f -e trace=openat,execve "$build/startpic" 2>&1 | sed -n '/execve("\/bin\/true"/q;/\.so/p'
fi
