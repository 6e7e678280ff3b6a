#!/usr/bin/env bash
# Start to picture on the Linux console of a virtual machine (QEMU, -device VGA, emulated CPU):
# the 16-colour picture through DRM and through the framebuffer, and the peer, `vm-probe frame`
# (tests/vm/vm_probe.cpp): the same frame put on the screen through a DRM dumb buffer by the
# least program that does it, then a wait for a key; and the same for a photo-like PNG of the
# screen's size (1280 x 800), the peer decoding it with libpng's simplified reader straight into
# its dumb buffer, and given the screen startpic shows as a PPM (the pixels decoded, only copied
# into the buffer). RUNS rounds in one boot, all the cases in
# strict alternation, each measured twice: from the exec to the first screendump that shows the
# picture (dumps 20 ms apart), and from the exec to the first timed poll of the key wait in the
# guest kernel's own trace. Needs what the vm tests need (scripts/install-deps test) and a build
# (scripts/bench's builds the probe with bench/).
#   bench/vm-console.sh [BUILD_DIR] [RUNS]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-build}")
runs=${2:-5}
probe=$build/tests/vm/vm-probe
[ -x "$probe" ] || probe=$build/bench/vm-probe
"$source_dir/scripts/vm-image" "$build/vm/image" >&2
if ! output=$(python3 "$source_dir/tests/vm/vm_test.py" --device VGA --image "$build/vm/image" \
  --startpic "$build/startpic" --check "$build/startpic-check" \
  --probe "$probe" --corpus "$source_dir/tests/fixtures/corpus" \
  --work "$build/vm/bench" --bench "$runs"); then
  echo "$output" >&2
  exit 1
fi
echo "$output" | grep -v ' passed$' >&2
echo "$output" | python3 -c '
import re, sys
found = {}
for line in sys.stdin:
    m = re.search(r"(drm16|fb16|peer16|drmpng|fbpng|peerpng|peerppm): exec to the picture in a screendump: median ([0-9.]+) s.*"
                  r"in the guest.s kernel: median ([0-9.]+) s", line)
    if m:
        found[m.group(1)] = (float(m.group(2)), float(m.group(3)))
if any(peer not in found for peer in ("peer16", "peerpng", "peerppm")):
    sys.exit("no timings of the peer")
print("| measure | startpic | peer | ratio | goal |")
print("|---|---|---|---|---|")
for picture, peer_kind, peer_label, goal in (
        ("16", "peer16", "", "as DRM"),
        ("png", "peerpng", ", decoding the PNG with libpng into it", "<= 1.25"),
        ("png", "peerppm", ", given the decoded pixels as a PPM", "-")):
    peer = found[peer_kind]
    for kind, path in (("drm" + picture, "DRM"), ("fb" + picture, "framebuffer")):
        if kind not in found:
            continue
        label = "" if picture == "16" else " of a photo-like 1280 x 800 PNG"
        for index, what in ((0, "on the screen"), (1, "to the wait")):
            ours, theirs = found[kind][index], peer[index]
            print(f"| VM console, start to picture{label}, {path}, {what} | {ours:.3f} s "
                  f"| DRM dumb buffer (`vm-probe frame`{peer_label}) {theirs:.3f} s "
                  f"| {ours / theirs:.2f} | {goal} |")
'
