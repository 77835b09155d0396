#!/usr/bin/env bash
# The Dockerfile's install step, run here: what `make install` installs from
# a built tree (cmake --install, the command it runs after building), and the
# installed vfx rendering pieces of a clip and joining them, as a pod of the
# README's Kubernetes recipe does.
# Usage: install_test.sh BUILD_DIR. Exit 77: skipped.
set -u
build=$1
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cmake --install "$build" --prefix "$work/usr" >/dev/null || fail "cmake --install"
vfx=$work/usr/bin/vfx
[ -x "$vfx" ] || fail "no bin/vfx"
"$vfx" list | grep -q quicksoft || fail "the installed vfx finds no modules"
cd "$work" || exit 1
ffmpeg -v error -f lavfi -i testsrc2=size=32x24:rate=10:duration=1 -f lavfi -i sine=duration=1 \
  -c:v ffv1 -c:a pcm_s16le clip.mkv || exit 1
for k in 1 2; do
  sh -c "exec \"$vfx\" render quicksoft --codec ffv1 -i clip.mkv -o piece$k.mkv --part $k/2 -q" || fail "piece $k"
done
"$vfx" join piece1.mkv piece2.mkv -o soft.mkv || fail "join"
"$vfx" render quicksoft --codec ffv1 -i clip.mkv -o single.mkv -j 1 -q || fail "one render"
frames() { ffmpeg -v error -i "$1" -map 0 -f framemd5 - | grep -v '^#'; }
[ -n "$(frames single.mkv)" ] && [ "$(frames soft.mkv)" = "$(frames single.mkv)" ] || fail "the joined file differs"
echo "the installed vfx renders and joins pieces"
