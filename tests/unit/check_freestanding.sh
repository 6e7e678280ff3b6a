#!/bin/sh
# Links the core library's objects into one and fails on any symbol it still needs from outside
# that is neither declared in the platform boundary header nor one of the block helpers a
# compiler may emit calls to. Sanitizer builds add their runtime's symbols, and hardened builds
# (a package build's -fstack-protector-strong) the C library's stack check; those are allowed too.
set -eu
library=$(realpath "$1")
header=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && ar x "$library" && ld -r -o core.o ./*.o)
allowed=$(grep -oE '\b[a-z_]+\(' "$header" | tr -d '(' | sort -u)
bad=0
for symbol in $(nm -u -C "$work/core.o" | awk '{print $2}' | sed 's/(.*//' | sort -u); do
  case "$symbol" in
    memcpy|memset|memmove|memcmp|__asan*|__ubsan*|__sanitizer*|_GLOBAL_OFFSET_TABLE_) continue ;;
    __stack_chk_fail) continue ;;
  esac
  if ! printf '%s\n' "$allowed" | grep -qx "$symbol"; then
    echo "core uses a symbol outside the platform boundary: $symbol"
    bad=1
  fi
done
exit $bad
