#!/usr/bin/env bash
# Script mode on a 64 MiB script with no picture line and its launch line at the very end, side by
# side in strict alternation with one grep of the three keywords that script mode searches for
# (`grep -F -i -c -e _SHOW_FILE -e _RUN_FILE -e _CHANGE_ENV`), under LANG unset and under
# C.UTF-8; with STARTPIC_BEFORE naming another build, its startpic in the same alternation. And
# the peak memory against a one-line script. Needs GNU time and a build of bench/.
#   bench/script-scan.sh [BUILD_DIR]
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
mkdir -p "$work/big" "$work/small"
line='REM a filler line of a big script with no keyword in it, just text to scan 0123456789'
{ yes "$line" || true; } | head -c $((64 * 1024 * 1024 - 32)) | sed 's/$/\r/' > "$work/big/STARTUP.INF"
printf '\n_RUN_FILE /bin/true\r\n' >> "$work/big/STARTUP.INF"
printf '_RUN_FILE /bin/true\r\n' > "$work/small/STARTUP.INF"
cd "$work/big"
grep=(grep -F -i -c -e _SHOW_FILE -e _RUN_FILE -e _CHANGE_ENV STARTUP.INF)
for locale in unset C.UTF-8; do
  commands=("$build/startpic" "${grep[*]}")
  [ -n "$before" ] && commands+=("$before/startpic")
  if [ "$locale" = unset ]; then
    env -u LANG -u LC_ALL -u LC_CTYPE "$build/bench/alternate" -w 3 -r "${SCAN_RUNS:-20}" \
      --export-json "$work/scan-$locale.json" "${commands[@]}" >&2
  else
    env -u LC_ALL -u LC_CTYPE LANG="$locale" "$build/bench/alternate" -w 3 -r "${SCAN_RUNS:-20}" \
      --export-json "$work/scan-$locale.json" "${commands[@]}" >&2
  fi
  /usr/bin/python3 - "$work/scan-$locale.json" "$locale" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
locale = "LANG unset" if sys.argv[2] == "unset" else "LANG=" + sys.argv[2]
def row(label, ours):
    print(f"| 64 MiB script, launch line at the end, {locale}{label} | {ours * 1e3:.1f} ms "
          f"| one `grep -F -i -c` of the three keywords {medians[1] * 1e3:.1f} ms "
          f"| {ours / medians[1]:.2f} | <= 1.5 |")
if len(medians) > 2:
    row(" (before)", medians[2])
row("", medians[0])
PY
done
big=$(/usr/bin/time -f %M "$build/startpic" < /dev/null 2>&1 > /dev/null | tail -n 1)
cd "$work/small"
small=$(/usr/bin/time -f %M "$build/startpic" < /dev/null 2>&1 > /dev/null | tail -n 1)
echo "| peak memory, 64 MiB script | $big KiB | one-line script $small KiB |" \
  "$(awk -v a="$big" -v b="$small" 'BEGIN { printf "%.2f", a / b }') | within 1024 KiB |"
