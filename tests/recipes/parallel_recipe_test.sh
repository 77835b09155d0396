#!/usr/bin/env bash
# The README's GNU parallel recipe, taken from the README itself, on a clip
# with audio: the joined file plays as one render of the clip.
# Usage: parallel_recipe_test.sh README HOST_DIR. Exit 77: skipped.
set -u
readme=$(realpath "$1")
for tool in parallel ffmpeg; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export PATH=$2:$PATH
cd "$work" || exit 1
awk '/^```/ { if (inside) { if (found) { printf "%s", text; exit } inside = 0; text = "" } else inside = 1; next }
     inside { text = text $0 "\n"; if (index($0, "parallel -q vfx render")) found = 1 }' "$readme" > recipe.sh
[ -s recipe.sh ] || { echo "FAIL: no GNU parallel recipe in the README"; exit 1; }
ffmpeg -v error -f lavfi -i testsrc2=size=32x24:rate=10:duration=2 -f lavfi -i sine=duration=2 \
  -c:v ffv1 -c:a pcm_s16le clip.mkv || exit 1
# Lossless pieces, so that every picture can be compared.
sed -i 's/ -j 1 / -j 1 --codec ffv1 /' recipe.sh
grep -q -- '--codec ffv1' recipe.sh || { echo "FAIL: the recipe's render has no -j 1"; exit 1; }
PARALLEL_HOME=$work/.parallel sh recipe.sh >/dev/null 2>&1 </dev/null || { echo "FAIL: the recipe failed"; sh -x recipe.sh; exit 1; }
vfx render quicksoft --codec ffv1 -i clip.mkv -o single.mkv -j 1 -q || exit 1
frames() { ffmpeg -v error -i "$1" -map 0 -f framemd5 - | grep -v '^#'; }
[ -n "$(frames single.mkv)" ] || { echo "FAIL: no frames"; exit 1; }
[ "$(frames soft.mkv)" = "$(frames single.mkv)" ] || { echo "FAIL: the joined file differs from one render"; exit 1; }
echo "the README's GNU parallel recipe matches one render"
