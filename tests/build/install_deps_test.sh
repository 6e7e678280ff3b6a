#!/bin/sh
# scripts/install-deps on a machine that lacks the test packages: stand-ins for dpkg-query (every
# package missing but g++), id (not root), sudo and apt-get (which record their calls) come first
# on PATH. The script must say which packages it installs and what for, the kernel among them,
# before apt-get installs them; "run" must install none of the test packages.
set -eu
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
cat > "$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for argument; do package=$argument; done
[ "$package" = g++ ] && printf 'install ok installed'
exit 0
STUB
printf '#!/bin/sh\necho 1000\n' > "$work/bin/id"
printf '#!/bin/sh\n"$@"\n' > "$work/bin/sudo"
printf '#!/bin/sh\necho "apt-get $*" >> "$CALLS"\necho "apt-get called" >> "$OUTPUT"\n' \
  > "$work/bin/apt-get"
chmod +x "$work/bin/"*
fail() { echo "install-deps: $*" >&2; cat "$work/out" >&2; exit 1; }

export CALLS="$work/calls" OUTPUT="$work/out"
PATH="$work/bin:$PATH" "$script" test < /dev/null >> "$work/out"
grep -q 'through sudo' "$work/out" || fail "does not say that it uses sudo"
grep -q 'virtual-machine tests.*kernel' "$work/out" || fail "does not say why it installs a kernel"
grep -q 'linux-image-amd64' "$work/out" || fail "does not name the kernel package"
grep -q 'DOSBox' "$work/out" || fail "does not say what dosbox is for"
# Said before installing: the list comes before apt-get's first call in the output.
[ "$(grep -n 'linux-image-amd64' "$work/out" | head -1 | cut -d: -f1)" -lt \
  "$(grep -n 'apt-get called' "$work/out" | head -1 | cut -d: -f1)" ] || fail "installs before saying"
grep -q '^apt-get install .* linux-image-amd64' "$CALLS" || fail "does not install the kernel"
grep -q 'g++' "$CALLS" && fail "installs g++, which is there"

: > "$CALLS"
PATH="$work/bin:$PATH" "$script" run < /dev/null > "$work/out"
grep -Eq 'dosbox|linux-image|qemu|clang|libgtest' "$CALLS" && fail "run installs test packages"
grep -q '^apt-get install .*cmake' "$CALLS" || fail "run does not install cmake"
exit 0
