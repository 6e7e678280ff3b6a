#!/usr/bin/env bash
# DOSBox at fixed speeds of 300 and 3000 cycles a millisecond (a slow and a fast 386 of about
# 1990): STARTPIC.EXE showing the 640 x 480 16-colour example and ending at once, against
# PLANES.EXE, which switches to mode 18 and copies the same four decoded planes into display
# memory with one rep movsd each under the map mask (bench/planes.cpp), and against DOSBox's own
# start and end (a DOS command that does nothing). The three run in strict alternation; the
# ratio is of the times beyond DOSBox's own. With STARTPIC_BEFORE naming another build, its
# STARTPIC.EXE runs in the same alternation as a row of its own. Needs dosbox and a build of
# bench/ (scripts/bench).
#   bench/dos_picture.sh [BUILD_DIR]    (BUILD_DIR configured with -DSTARTPIC_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "${STARTPIC_EXE:-$build/dos/STARTPIC.EXE}" "$work/STARTPIC.EXE"
before=${STARTPIC_BEFORE:+$(realpath "$STARTPIC_BEFORE")}
[ -n "$before" ] && cp "$before/dos/STARTPIC.EXE" "$work/BEFORE.EXE"
cp "$build/bench/PLANES.EXE" "$work/"
cp "$here/../examples/startpic-16.pcx" "$work/PIC16.PCX"
# The planes that the core decodes from the example, as the peer reads them.
"$build/bench/show_process" "$work/PIC16.PCX" "$work/PLANES.BIN"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
for cycles in 300 3000; do
  cat > "$work/dosbox-$cycles.conf" <<CONF
[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
[mixer]
nosound=true
[sblaster]
sbtype=none
oplmode=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
disney=false
[midi]
mpu401=none
mididevice=none
[joystick]
joysticktype=none
[serial]
serial1=disabled
serial2=disabled
[dos]
keyboardlayout=none
[autoexec]
CONF
  in_dosbox() {  # the command line given to DOSBox for one DOS command
    echo "dosbox -conf $work/dosbox-$cycles.conf -c 'mount c $work' -c 'c:' -c '$1' -c exit"
  }
  commands=("$(in_dosbox 'STARTPIC.EXE PIC16.PCX -1')" "$(in_dosbox 'PLANES.EXE PLANES.BIN')"
            "$(in_dosbox 'rem')")
  [ -n "$before" ] && commands+=("$(in_dosbox 'BEFORE.EXE PIC16.PCX -1')")
  "$build/bench/alternate" -w 1 -r "${DOS_RUNS:-10}" --export-json "$work/dos-$cycles.json" \
    "${commands[@]}" >&2
  /usr/bin/python3 - "$work/dos-$cycles.json" "$cycles" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
cycles = sys.argv[2]
ours, peer, dosbox = medians[:3]
def row(label, time):
    print(f"| DOSBox cycles={cycles}, 640 x 480 x 16 example, time beyond DOSBox's own start"
          f"{label} | {(time - dosbox) * 1e3:,.0f} ms | `PLANES.EXE` (mode 18, four `rep movsd`) "
          f"{(peer - dosbox) * 1e3:,.0f} ms | {(time - dosbox) / (peer - dosbox):.1f} | <= 4 |")
if len(medians) > 3:
    row(" (before)", medians[3])
row("", ours)
PY
done
echo "STARTPIC.EXE: $(stat -c %s "$build/dos/STARTPIC.EXE") bytes" >&2
