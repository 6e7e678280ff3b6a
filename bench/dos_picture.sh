#!/usr/bin/env bash
# DOSBox at fixed speeds of 300 and 3000 cycles a millisecond (a slow and a fast 386 of about
# 1990): STARTPIC.EXE showing the 640 x 480 16-colour example and ending at once, against
# PLANES.EXE, which switches to mode 18 and copies the same four decoded planes into display
# memory with one rep movsd each under the map mask (bench/planes.cpp), and against DOSBox's own
# start and end (a DOS command that does nothing). The three run in strict alternation, each DOS
# command several times in one DOSBox run (a batch file); the figures are the times of one run
# beyond DOSBox's own start and end. With STARTPIC_BEFORE naming another build, its STARTPIC.EXE
# runs in the same alternation as a row of its own. Needs dosbox and a build of bench/
# (scripts/bench).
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
  # Each DOS command runs `repeat` times in one DOSBox run, from a batch file, so that the work
  # stands out of the jitter of DOSBox's own start and end (some 10 ms) also where it takes
  # little of it.
  repeat=$([ "$cycles" = 300 ] && echo "${DOS_REPEAT_300:-3}" || echo "${DOS_REPEAT_3000:-20}")
  in_dosbox() {  # BATCH DOS_COMMAND: the command line given to DOSBox for the batch file
    for _ in $(seq "$repeat"); do printf '%s\r\n' "$2"; done > "$work/$1.BAT"
    echo "dosbox -conf $work/dosbox-$cycles.conf -c 'mount c $work' -c 'c:' -c 'CALL $1.BAT' -c exit"
  }
  commands=("$(in_dosbox OURS 'STARTPIC.EXE PIC16.PCX -1')"
            "$(in_dosbox PEER 'PLANES.EXE PLANES.BIN')" "$(in_dosbox NOTHING 'rem')")
  [ -n "$before" ] && commands+=("$(in_dosbox BEFORE 'BEFORE.EXE PIC16.PCX -1')")
  "$build/bench/alternate" -w 1 -r "${DOS_RUNS:-10}" --export-json "$work/dos-$cycles.json" \
    "${commands[@]}" >&2
  /usr/bin/python3 - "$work/dos-$cycles.json" "$cycles" "$repeat" <<'PY'
import json, sys
medians = [r["median"] for r in json.load(open(sys.argv[1]))["results"]]
cycles, repeat = sys.argv[2], int(sys.argv[3])
ours, peer, dosbox = medians[:3]
def beyond(time):
    return (time - dosbox) / repeat
def row(label, time):
    print(f"| DOSBox cycles={cycles}, 640 x 480 x 16 example, time beyond DOSBox's own start"
          f"{label} | {beyond(time) * 1e3:,.1f} ms | `PLANES.EXE` (mode 18, four `rep movsd`) "
          f"{beyond(peer) * 1e3:,.1f} ms | {beyond(time) / beyond(peer):.1f} | <= 4 |")
if len(medians) > 3:
    row(" (before)", medians[3])
row("", ours)
PY
done
echo "STARTPIC.EXE: $(stat -c %s "$build/dos/STARTPIC.EXE") bytes" >&2
