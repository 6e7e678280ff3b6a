#!/bin/sh
# Fails when a folder of the core includes a folder above it (or beside it) in the layering:
#   startup  >  sections  >  picture, script  >  keyboard  >  base  >  platform boundary
# A folder may include its own headers, the folders below it, and platform/portab.h and
# platform/platform.h; never a platform's own folder.
# And when a platform (platform/dos, platform/host, platform/vga) includes more than the
# boundary, the virtual VGA (platform/vga) and its own headers: the core's folders only at a
# program's entry (startup/startup.h) and at the exceptions named below.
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

# A platform's file may include these of the core as well, each for the reason given.
allowed_exception() {
  case "$1 $2" in
    # The entries run the core.
    "dos/startpic_entry.cpp startup/startup.h" | "host/main.cpp startup/startup.h") return 0 ;;
    # The DOS run-time gives the core its block moves, which base/bytes.h declares.
    "dos/runtime.cpp base/bytes.h") return 0 ;;
    # A name longer than the core's path holder cannot be opened: the host says so as the core
    # finds it (kPathHolderSize).
    "host/process/failure_words.cpp base/bytes.h") return 0 ;;
    # The line about a missing script names the current directory's script as the core does.
    "host/process/failures.cpp startup/startup.h") return 0 ;;
  esac
  return 1
}
for platform in dos host vga; do
  for file in $(find "$src/platform/$platform" -name '*.h' -o -name '*.cpp' | sort); do
    relative=${file#"$src"/platform/}
    for included in $(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file"); do
      case "$included" in
        platform/portab.h | platform/platform.h | platform/vga/* | "platform/$platform"/*) continue ;;
      esac
      allowed_exception "$relative" "$included" && continue
      echo "platform/$relative includes $included, which is neither the boundary, the virtual VGA nor its own"
      bad=1
    done
  done
done
exit $bad
