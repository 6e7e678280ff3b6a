#!/usr/bin/env bash
# Start to picture on the Linux console of a virtual machine (QEMU, -device VGA, emulated CPU):
# the 16-colour picture through DRM and through the framebuffer, five runs each in one boot,
# measured twice: from the exec of startpic to the first screendump that shows the picture
# (dumps 20 ms apart), and from the exec to the key wait's first idle poll in the guest kernel's
# own trace. Needs what the vm tests need (scripts/install-deps test) and a build.
#   bench/vm-console.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
runs=${2:-5}
"$source_dir/scripts/vm-image" "$build/vm/image"
output=$(python3 "$source_dir/tests/vm/vm_test.py" --device VGA --image "$build/vm/image" \
  --startpic "$build/startpic" --check "$build/startpic-check" \
  --probe "$build/tests/vm/vm-probe" --corpus "$source_dir/tests/fixtures/corpus" \
  --work "$build/vm/bench" --bench "$runs")
echo "$output" | grep -v ' passed$'
echo "$output" | python3 -c '
import re, sys
print("| measure | startpic | peer | ratio | goal |")
print("|---|---|---|---|---|")
for line in sys.stdin:
    found = re.search(r"(drm16|fb16): exec to the picture in a screendump: median ([0-9.]+) s.*"
                      r"in the guest.s kernel: median ([0-9.]+) s", line)
    if found:
        path = "DRM" if found.group(1) == "drm16" else "framebuffer"
        for what, value in (("on the screen", found.group(2)), ("to the wait", found.group(3))):
            print(f"| VM console start to picture, {path}, {what} | {float(value):.3f} s | - | - "
                  f"| <= 0.100 s |")
'
