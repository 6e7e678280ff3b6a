#!/usr/bin/env bash
# Script mode on a 64 MiB script with no picture line and its launch line at the very end, side by
# side in one run with grep making the same two passes over the file (one per keyword searched),
# and the peak memory against a one-line script. Needs hyperfine and GNU time.
#   bench/script-scan.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
. "$here/rows.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/big" "$work/small"
line='REM a filler line of a big script with no keyword in it, just text to scan 0123456789'
{ yes "$line" || true; } | head -c $((64 * 1024 * 1024 - 32)) | sed 's/$/\r/' > "$work/big/STARTUP.INF"
printf '\n_RUN_FILE /bin/true\r\n' >> "$work/big/STARTUP.INF"
printf '_RUN_FILE /bin/true\r\n' > "$work/small/STARTUP.INF"
cd "$work/big"
hyperfine -N -w 3 -r 20 --export-json "$work/scan.json" "$build/startpic" \
  "sh -c 'LC_ALL=C grep -F -i -c _SHOW_FILE STARTUP.INF; LC_ALL=C grep -F -i -c _RUN_FILE STARTUP.INF'" \
  > /dev/null
row_from_json "$work/scan.json" "64 MiB script, keyword at the end" '`grep -F -i -c` twice' \
  "keep (<= 1.0)"
big=$(/usr/bin/time -f %M "$build/startpic" < /dev/null 2>&1 > /dev/null | tail -n 1)
cd "$work/small"
small=$(/usr/bin/time -f %M "$build/startpic" < /dev/null 2>&1 > /dev/null | tail -n 1)
echo "| peak memory, 64 MiB script | $big KiB | one-line script $small KiB |" \
  "$(awk -v a="$big" -v b="$small" 'BEGIN { printf "%.2f", a / b }') | within 1024 KiB |"
