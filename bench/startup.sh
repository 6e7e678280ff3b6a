#!/usr/bin/env bash
# Start-up cost of script mode, side by side in strict alternation with env (a small dynamically
# linked program that also only execs), a three-line C launcher (bench/launcher.c) and /bin/true
# itself: a script that starts /bin/true; the same by the bare name `true` along PATH; and
# startpic installed in a directory of 1,826 other names, as in /usr/bin, with the script in the
# current directory. Each under LANG unset (as at boot and in services) and under C.UTF-8. The
# second row of each gives the time over one exec of /bin/true (each side's time less that of
# /bin/true alone) against the launcher's. With STARTPIC_BEFORE naming another build, its
# startpic in the same alternation. Nothing of SDL2 or Chafa is loaded by such a run.
#   bench/startup.sh [BUILD_DIR]    (STARTUP_RUNS rounds of each)
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
startpic=${STARTPIC_PROGRAM:-$build/startpic}
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")/startpic}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${STARTUP_RUNS:-1000}
cc -O2 -o "$work/launcher" "$here/launcher.c"
mkdir -p "$work/absolute" "$work/bare" "$work/installed/bin"
printf '_RUN_FILE /bin/true\n' > "$work/absolute/STARTUP.INF"
printf '_RUN_FILE true\n' > "$work/bare/STARTUP.INF"
cp "$work/absolute/STARTUP.INF" "$work/installed/STARTUP.INF"
for i in $(seq 1826); do : > "$work/installed/bin/program-$i"; done
cp "$startpic" "$work/installed/bin/startpic"
export PATH=/usr/local/bin:/usr/bin:/bin

# timing MEASURE STARTPIC PEER_NAME PEER: one alternation of startpic, the peer, the launcher,
# /bin/true (and the earlier startpic) under each locale, and its rows.
timing() {
  local measure=$1 ours=$2 peer_name=$3 peer=$4 locale
  for locale in unset C.UTF-8; do
    local commands=("$ours" "$peer" "$work/launcher" /bin/true)
    [ -n "$before" ] && commands+=("$before")
    local settings=(-u LANG -u LC_ALL -u LC_CTYPE)
    [ "$locale" = unset ] || settings=(-u LC_ALL -u LC_CTYPE LANG="$locale")
    env "${settings[@]}" "$build/bench/alternate" -w 100 -r "$runs" \
      --export-json "$work/startup.json" "${commands[@]}" >&2
    /usr/bin/python3 - "$work/startup.json" "$measure" "$peer_name" "$locale" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
measure, peer, locale = sys.argv[2], sys.argv[3], sys.argv[4]
locale = "LANG unset" if locale == "unset" else "LANG=" + locale
ours, theirs, launcher, true = medians[:4]
def us(seconds):
    return f"{seconds * 1e6:,.0f} µs"
def rows(label, ours):
    print(f"| {measure}, {locale}{label} | {us(ours)} | {peer} {us(theirs)} | "
          f"{ours / theirs:.2f} | <= 1.0 |")
    print(f"| the same over one exec of /bin/true ({us(true)}){label} | {us(ours - true)} "
          f"| a 3-line C launcher {us(launcher - true)} | {(ours - true) / (launcher - true):.2f} "
          f"| <= 1.1 |")
if len(medians) > 4:
    rows(" (before)", medians[4])
rows("", ours)
PY
  done
}
cd "$work/absolute"
timing "script mode launching /bin/true" "$startpic" '`env X=1 /bin/true`' 'env X=1 /bin/true'
cd "$work/bare"
timing 'the same with `_RUN_FILE true` (PATH search)' "$startpic" '`env X=1 true`' 'env X=1 true'
cd "$work/installed"
if [ -n "$before" ]; then
  mkdir -p "$work/installed/before" && cp "$before" "$work/installed/before/startpic"
  before="$work/installed/before/startpic"
fi
timing "startpic installed among 1,826 names, STARTUP.INF here" "$work/installed/bin/startpic" \
  '`env`' 'env X=1 /bin/true'
