#!/usr/bin/env bash
# DOSBox at a fixed speed of 3000 cycles a millisecond (a 386 of about 1990): STARTPIC.EXE
# showing a 640 x 480 16-colour picture and ending at once, against MODE18.EXE, which makes
# the same two mode switches and draws nothing. Both runs include DOSBox's own start and end.
# Needs dosbox and hyperfine.
#   bench/dos_picture.sh [BUILD_DIR]    (BUILD_DIR configured with -DSTARTPIC_BENCH=ON)
set -euo pipefail
build=$(realpath "${1:-build}")
here=$(dirname "$(realpath "$0")")
. "$here/rows.bash"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "${STARTPIC_EXE:-$build/dos/STARTPIC.EXE}" "$work/STARTPIC.EXE"
cp "$build/bench/MODE18.EXE" "$work/"
cp "$here/../examples/startpic-16.pcx" "$work/PIC16.PCX"
cat > "$work/dosbox.conf" <<'CONF'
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
cycles=fixed 3000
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
run_in_dosbox() {  # the command line given to DOSBox for one DOS command
  echo "dosbox -conf $work/dosbox.conf -c 'mount c $work' -c 'c:' -c '$1' -c exit"
}
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
hyperfine -N -w 1 -r "${DOS_RUNS:-10}" --export-json "$work/dos.json" \
  "$(run_in_dosbox 'STARTPIC.EXE PIC16.PCX -1')" "$(run_in_dosbox 'MODE18.EXE')" > "$work/log"
row_from_json "$work/dos.json" "DOSBox cycles=3000: 640 x 480 16 colours, then exit" \
  "MODE18.EXE (mode 18 and back)" "<= 1.3"
echo "STARTPIC.EXE: $(stat -c %s "$build/dos/STARTPIC.EXE") bytes (under 20480)" >&2
