#!/usr/bin/env bash
# Each filter plug-in in the real Shotcut: its filter list holds all of the
# build's filter folders, each added from that list at its defaults in a
# project Shotcut saves, and melt renders the project like vfx at the same
# values byte for byte; a value typed into a panel arrives as that native
# value. The screenshots of the list and of each panel stay in OUT.
#
# Usage: shotcut_test.sh OUT VFX FILTERS: FILTERS holds the filter folders
# (vfx_NAME/meta.qml, ui.qml); FREI0R_PATH leads Shotcut's MLT and melt to the
# plug-ins. Exit 77: skipped.
set -euo pipefail

out=$1 vfx=$2 filters=$3
plugins=()
for folder in "$filters"/*/; do plugins+=("$(basename "$folder")"); done
here=$(cd "$(dirname "$0")" && pwd)

for program in shotcut Xvfb xdotool melt ffmpeg jq; do
  if ! command -v "$program" >/dev/null; then
    echo "SKIPPED: $program is not installed" >&2
    exit 77
  fi
done

rm -rf "$out"
mkdir -p "$out"
# Shotcut's automatic video mode takes the clip's size and rate, so the frames
# reach the plug-in neither scaled nor converted. Opaque inside a disc and
# transparent outside, so that the alpha edge glows and keys have alpha to keep.
width=320 height=240 frames=3
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25" \
  -vf "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='if(lt(hypot(X-W/2,Y-H/2),H/3),255,0)'" \
  -frames:v 25 -c:v ffv1 -pix_fmt bgra -y "$out/clip.mkv"
ffmpeg -nostdin -v error -i "$out/clip.mkv" -frames:v $frames -f rawvideo -pix_fmt bgra -y "$out/clip.raw"

# Values typed into a panel's field as a user types them (PLUGIN:X,Y=TEXT)
# and the native value each must arrive as: Contrast, −100 to 100 %, and the
# glow's Brightness, 1 to 100 %, whose frei0r value for 40 (39 / 99) has no
# short decimal form.
typed=("vfx_tonecontrast:449,449=-40 Contrast=-40" "vfx_haloedge:470,400=40 Brightness=40")
steps=("${plugins[@]}")
for t in "${typed[@]}"; do steps+=("${t%% *}"); done
timeout 420 "$here/shotcut_session.sh" "$out" "$out/clip.mkv" "$filters" "${steps[@]}"

# Renders OUT/NAME.shotcut.raw from a saved project and OUT/NAME.vfx.raw by
# vfx, with every row at its start value (a row that runs to another end
# value is held at its start, as the plug-in's default is) and the --set
# arguments given, and compares them.
failed=0
compare() {  # PROJECT NAME MODULE [--set ...]
  local project=$1 name=$2 module=$3
  shift 3
  local starts=()
  while read -r set; do starts+=(--set "$set"); done < <(
    "$vfx" describe "$module" --json | jq -r '.parameters[]? | select(.start != .end) | "\(.index)=\(.start)"')
  melt -quiet "$project" out=$((frames - 1)) -consumer "avformat:$out/$name.shotcut.raw" f=rawvideo \
    vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1 >/dev/null 2>&1
  "$vfx" render "$module" "${starts[@]}" "$@" -i - -o - --size ${width}x${height} -q <"$out/clip.raw" \
    >"$out/$name.vfx.raw"
  if [ -s "$out/$name.vfx.raw" ] && cmp -s "$out/$name.shotcut.raw" "$out/$name.vfx.raw"; then
    echo "ok $name"
    rm -f "$out/$name.shotcut.raw" "$out/$name.vfx.raw"
  else
    echo "FAILED $name: Shotcut's project renders unlike vfx ${*:-at the start values}" >&2
    failed=1
  fi
}

for plugin in "${plugins[@]}"; do
  compare "$out/$plugin.mlt" "$plugin" "${plugin#vfx_}"
done
for t in "${typed[@]}"; do
  plugin=${t%%:*}
  compare "$out/$plugin.typed.mlt" "$plugin.typed" "${plugin#vfx_}" --set "${t#* }"
done
exit $failed
