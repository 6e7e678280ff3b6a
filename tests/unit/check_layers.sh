#!/bin/sh
# Fails when a folder of the core includes a folder above it (or beside it) in the layering:
#   startup  >  sections  >  picture, script  >  keyboard  >  base  >  platform boundary
# A folder may include its own headers, the folders below it, and platform/portab.h and
# platform/platform.h; never a platform's own folder.
set -eu
src=$1
rank() {
  case "$1" in
    base) echo 1 ;;
    keyboard) echo 2 ;;
    script | picture) echo 3 ;;
    sections) echo 4 ;;
    startup) echo 5 ;;
    *) echo 99 ;;
  esac
}
bad=0
for folder in base keyboard script picture sections startup; do
  own=$(rank "$folder")
  for file in "$src/$folder"/*.h "$src/$folder"/*.cpp; do
    [ -e "$file" ] || continue
    for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
      target=${included%%/*}
      case "$included" in
        platform/portab.h | platform/platform.h) continue ;;
        platform/*)
          echo "${file#"$src"/} includes $included, which is a platform's own"
          bad=1
          continue
          ;;
      esac
      [ "$target" = "$folder" ] && continue
      if [ "$(rank "$target")" -ge "$own" ]; then
        echo "${file#"$src"/} includes $included, which is not below $folder"
        bad=1
      fi
    done
  done
done
exit $bad
