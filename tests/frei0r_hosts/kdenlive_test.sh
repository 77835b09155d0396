#!/usr/bin/env bash
# Each filter plug-in added in the real Kdenlive at its defaults, in a project
# Kdenlive saves and melt renders, gives vfx's frames at the effect's start
# values byte for byte. The screenshots of each effect panel stay in OUT.
#
# Usage: kdenlive_test.sh OUT VFX DESCRIPTIONS: DESCRIPTIONS/kdenlive/effects
# holds the filters' descriptions, and with FREI0R_PATH leads Kdenlive to the
# plug-ins. Exit 77: skipped.
set -euo pipefail

out=$1 vfx=$2 descriptions=$3
export XDG_DATA_DIRS=$descriptions:/usr/share
plugins=()
for xml in "$descriptions"/kdenlive/effects/*.xml; do plugins+=("$(basename "$xml" .xml)"); done
here=$(cd "$(dirname "$0")" && pwd)

for program in kdenlive Xvfb xdotool gdbus dbus-launch melt ffmpeg; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: $program is not installed" >&2
    exit 77
  fi
done

rm -rf "$out"
mkdir -p "$out"
width=1920 height=1080 frames=2
# Kdenlive's first project is 1920 x 1080 at 25 frames a second: a clip of
# that size is neither scaled nor converted on its way to the plug-in.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25,format=bgra" -frames:v 25 \
  -c:v ffv1 -pix_fmt bgra -y "$out/clip.mkv"
ffmpeg -nostdin -v error -i "$out/clip.mkv" -frames:v $frames -f rawvideo -pix_fmt bgra -y "$out/clip.raw"

ids=()
for plugin in "${plugins[@]}"; do ids+=("frei0r.$plugin"); done
timeout 300 "$here/kdenlive_session.sh" "$out" "$out/clip.mkv" "${ids[@]}"

# Renders OUT/NAME.kdenlive.raw from a saved project and OUT/NAME.vfx.raw by
# vfx (with --set arguments), and compares them.
failed=0
compare() {  # PROJECT NAME MODULE [--set ...]
  local project=$1 name=$2 module=$3
  shift 3
  melt -quiet "$project" out=$((frames - 1)) -consumer "avformat:$out/$name.kdenlive.raw" f=rawvideo \
    vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1 >/dev/null 2>&1
  "$vfx" render "$module" "$@" -i - -o - --size ${width}x${height} -q <"$out/clip.raw" >"$out/$name.vfx.raw"
  if cmp -s "$out/$name.kdenlive.raw" "$out/$name.vfx.raw"; then
    echo "ok $name"
    rm -f "$out/$name.kdenlive.raw" "$out/$name.vfx.raw"
  else
    echo "FAILED $name: Kdenlive's render differs from vfx ${*:-at the start values}" >&2
    failed=1
  fi
}

for plugin in "${plugins[@]}"; do
  project=$out/frei0r.$plugin.kdenlive
  if ! grep -q "<property name=\"mlt_service\">frei0r.$plugin</property>" "$project"; then
    echo "FAILED $plugin: the project Kdenlive saved holds no frei0r.$plugin" >&2
    failed=1
    continue
  fi
  compare "$project" "$plugin" "${plugin#vfx_}"
done

# A value typed as a user types it: Contrast, shown 0 to 200 for its native
# −100 to 100, typed as 130 into its field, arrives as +30.
timeout 120 "$here/kdenlive_session.sh" "$out/typed" "$out/clip.mkv" "frei0r.vfx_tonecontrast:1290,704=130"
compare "$out/typed/frei0r.vfx_tonecontrast.kdenlive" typed_contrast tonecontrast --set Contrast=30
exit $failed
