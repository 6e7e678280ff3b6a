# Shared by the bench/*.sh scripts (sourced, not run): the table row of one side-by-side timing.
# Every script prints rows `| measure | startpic | peer | ratio | goal |` on standard output and
# anything else on standard error, so that scripts/bench can gather the rows into one table.

# row_from_json JSON MEASURE PEER_NAME GOAL: a row from hyperfine's --export-json of two
# commands, startpic's first; the medians, and their ratio (startpic / peer, lower is better).
row_from_json() {
  /usr/bin/python3 - "$@" <<'PY'
import json, sys
path, measure, peer, goal = sys.argv[1:5]
ours, theirs = (r["median"] for r in json.load(open(path))["results"][:2])
def shown(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds >= 0.01 else f"{seconds * 1e3:.2f} ms"
print(f"| {measure} | {shown(ours)} | {peer} {shown(theirs)} | {ours / theirs:.2f} | {goal} |")
PY
}
