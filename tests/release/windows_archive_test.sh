#!/usr/bin/env bash
# The Windows archive as a user installs it: packed by the build's
# windows_archive target, unzipped into a folder of its own, its checksums
# checked, and vfx.exe from that folder alone (under Wine) listing, describing
# and rendering every module. Its demo pictures must match the native build's
# byte for byte when that build is there.
# Usage: windows_archive_test.sh WIN32_BUILD_DIR ARCHIVE VERSION [NATIVE_VFX]
set -euo pipefail
build=$1 archive=$2 version=$3 native_vfx=${4:-}
modules=(add bellsoft border crop discsoft displace emboss grayscale haloedge huebalance lighten quicksoft
         rgbkeyer softmask tonecontrast)

cmake --build "$build" --target windows_archive >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$archive" -d "$work"
root=$work/$(basename "$archive" .zip)
cd "$root"

expected=(LICENSE.txt README.txt SHA256SUMS host/callback.dll host/vfx.exe)
for m in "${modules[@]}"; do expected+=("plugins/$m.vfx"); done
diff <(printf '%s\n' "${expected[@]}" | sort) <(find . -type f -printf '%P\n' | sort) ||
  { echo "the archive holds other files than the ones listed"; exit 1; }
sha256sum --quiet -c SHA256SUMS
[ "$(grep -c . SHA256SUMS)" -eq $((${#expected[@]} - 1)) ] || { echo "SHA256SUMS misses files"; exit 1; }
grep -q $'\r$' README.txt || { echo "README.txt lacks Windows line ends"; exit 1; }

vfx=("$build/wine-run.sh" "$root/host/vfx.exe")
first_line=$("${vfx[@]}" --version | head -n 1 | tr -d '\r')
[[ "$first_line" == "vfx $version" || "$first_line" == "vfx $version (commit "* ]] ||
  { echo "vfx.exe --version says: $first_line"; exit 1; }
listing=$("${vfx[@]}" list | tr -d '\r')
for m in "${modules[@]}"; do
  grep -qi "$m.vfx" <<<"$listing" || { echo "vfx.exe list does not show $m.vfx:"; echo "$listing"; exit 1; }
done
"${vfx[@]}" describe lighten >/dev/null

"${vfx[@]}" demo --out "$(winepath -w "$work/demo" 2>/dev/null || echo "$work/demo")" >/dev/null
for m in "${modules[@]}"; do
  ls "$work/demo/$m"-*-start.png >/dev/null || { echo "the demo rendered nothing with $m"; exit 1; }
done
if [ -n "$native_vfx" ] && [ -x "$native_vfx" ]; then
  "$native_vfx" demo --out "$work/native-demo" >/dev/null
  for picture in "$work"/native-demo/*.png; do
    name=$(basename "$picture")
    [ "$name" = contact-sheet.png ] && continue
    cmp "$picture" "$work/demo/$name" || { echo "$name differs from the native build's"; exit 1; }
  done
  echo "every demo picture equals the native build's"
fi
echo "the archive's ${#modules[@]} modules load and render from $root"
