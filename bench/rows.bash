# Shared by the bench/*.sh scripts (sourced, not run, so not named *.sh itself): the table rows
# of side-by-side timings.
# Every script prints rows `| measure | startpic | peer | ratio | goal |` on standard output and
# anything else on standard error, so that scripts/bench can gather the rows into one table.

# rows_from_json JSON MEASURE GOAL PEER_NAME...: one row per peer from hyperfine's --export-json
# of startpic's command followed by the peers' commands: the medians and their ratio (startpic /
# peer: lower is better).
rows_from_json() {
  /usr/bin/python3 - "$@" <<'PY'
import json, sys
path, measure, goal, *peers = sys.argv[1:]
medians = [r["median"] for r in json.load(open(path))["results"]]
def shown(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds >= 0.01 else f"{seconds * 1e3:.2f} ms"
for peer, theirs in zip(peers, medians[1:]):
    print(f"| {measure} | {shown(medians[0])} | {peer} {shown(theirs)} | "
          f"{medians[0] / theirs:.2f} | {goal} |")
PY
}

# row_from_json JSON MEASURE PEER_NAME GOAL: the same for one peer.
row_from_json() {
  rows_from_json "$1" "$2" "$4" "$3"
}

# rows_from_rounds MEASURE GOAL PEER_NAME JSON...: one row from several rounds of the same two
# commands (each round one --export-json), so that a machine whose load drifts during a round
# cannot favour one side: the medians of the rounds' medians, and the median of their ratios.
rows_from_rounds() {
  /usr/bin/python3 - "$@" <<'PY'
import json, statistics, sys
measure, goal, peer, *paths = sys.argv[1:]
rounds = [[r["median"] for r in json.load(open(p))["results"][:2]] for p in paths]
ours = statistics.median(r[0] for r in rounds)
theirs = statistics.median(r[1] for r in rounds)
ratio = statistics.median(r[0] / r[1] for r in rounds)
def shown(seconds):
    return f"{seconds * 1e3:.1f} ms" if seconds >= 0.01 else f"{seconds * 1e3:.2f} ms"
print(f"| {measure} | {shown(ours)} | {peer} {shown(theirs)} | {ratio:.2f} | {goal} |")
PY
}
