#!/usr/bin/env bash
# Start-up cost of script mode, side by side in one run with env (a small dynamically linked
# program that also only execs): a script that starts /bin/true; the same by the bare name
# `true` along PATH; and startpic installed in a directory of 1,826 other names, as in
# /usr/bin, with the script in the current directory. Nothing of SDL2 or Chafa is loaded by such
# a run. Needs hyperfine.
#   bench/startup.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
. "$here/rows.bash"
startpic=${STARTPIC_PROGRAM:-$build/startpic}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
runs=${STARTUP_RUNS:-2000}
timing() {  # JSON NAME_OF_STARTPIC_COMMAND PEER_COMMAND
  hyperfine -N -w 200 -r "$runs" --export-json "$1" "$2" "$3" > /dev/null
}
mkdir -p "$work/absolute" "$work/bare" "$work/installed/bin"
printf '_RUN_FILE /bin/true\n' > "$work/absolute/STARTUP.INF"
printf '_RUN_FILE true\n' > "$work/bare/STARTUP.INF"
cp "$work/absolute/STARTUP.INF" "$work/installed/STARTUP.INF"
for i in $(seq 1826); do : > "$work/installed/bin/program-$i"; done
cp "$startpic" "$work/installed/bin/startpic"
export PATH=/usr/local/bin:/usr/bin:/bin

cd "$work/absolute"
timing "$work/a.json" "$startpic" 'env X=1 /bin/true'
row_from_json "$work/a.json" "script mode launching /bin/true" '`env X=1 /bin/true`' "<= 1.0"
cd "$work/bare"
timing "$work/b.json" "$startpic" 'env X=1 true'
row_from_json "$work/b.json" 'the same with `_RUN_FILE true` (PATH search)' '`env X=1 true`' "<= 1.0"
cd "$work/installed"
timing "$work/c.json" "$work/installed/bin/startpic" 'env X=1 /bin/true'
row_from_json "$work/c.json" "startpic installed among 1,826 names, STARTUP.INF here" '`env`' \
  "<= 1.0"
# The same with the script written in small letters: found among the common spellings by name,
# with no read of the 1,827 names beside the program.
mv "$work/installed/STARTUP.INF" "$work/installed/startup.inf"
timing "$work/d.json" "$work/installed/bin/startpic" 'env X=1 /bin/true'
row_from_json "$work/d.json" "the same, the script named startup.inf" '`env`' "<= 1.0"
