#!/usr/bin/env bash
# Start-up cost of script mode, side by side in one run with env (a small dynamically linked
# program that also only execs): a script that starts /bin/true; the same by the bare name
# `true` along PATH; and startpic installed in a directory of 1,826 other names, as in
# /usr/bin, with the script in the current directory. Nothing of SDL2 or Chafa is loaded by such
# a run. Needs hyperfine.
#   bench/startup.sh [BUILD_DIR]    (STARTUP_ROUNDS rounds of STARTUP_RUNS runs of each side)
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
. "$here/rows.bash"
startpic=${STARTPIC_PROGRAM:-$build/startpic}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${STARTUP_RUNS:-400}
rounds=${STARTUP_ROUNDS:-5}
# timing MEASURE PEER_NAME STARTPIC_COMMAND PEER_COMMAND: rounds of both commands in turn, one row.
timing() {
  local jsons=()
  for round in $(seq "$rounds"); do
    hyperfine -N -w 100 -r "$runs" --export-json "$work/round-$round.json" "$3" "$4" > /dev/null
    jsons+=("$work/round-$round.json")
  done
  rows_from_rounds "$1" "<= 1.0" "$2" "${jsons[@]}"
}
mkdir -p "$work/absolute" "$work/bare" "$work/installed/bin"
printf '_RUN_FILE /bin/true\n' > "$work/absolute/STARTUP.INF"
printf '_RUN_FILE true\n' > "$work/bare/STARTUP.INF"
cp "$work/absolute/STARTUP.INF" "$work/installed/STARTUP.INF"
for i in $(seq 1826); do : > "$work/installed/bin/program-$i"; done
cp "$startpic" "$work/installed/bin/startpic"
export PATH=/usr/local/bin:/usr/bin:/bin

cd "$work/absolute"
# A round that counts for nothing first: the first runs on a machine are slower for both sides.
hyperfine -N -w 500 -r 500 "$startpic" 'env X=1 /bin/true' > /dev/null
timing "script mode launching /bin/true" '`env X=1 /bin/true`' "$startpic" 'env X=1 /bin/true'
cd "$work/bare"
timing 'the same with `_RUN_FILE true` (PATH search)' '`env X=1 true`' "$startpic" 'env X=1 true'
cd "$work/installed"
timing "startpic installed among 1,826 names, STARTUP.INF here" '`env`' \
  "$work/installed/bin/startpic" 'env X=1 /bin/true'
# The same with the script written in small letters: found among the common spellings by name,
# with no read of the 1,827 names beside the program.
mv "$work/installed/STARTUP.INF" "$work/installed/startup.inf"
timing "the same, the script named startup.inf" '`env`' "$work/installed/bin/startpic" \
  'env X=1 /bin/true'
