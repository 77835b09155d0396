#!/usr/bin/env bash
# Each filter plug-in added in the real Kdenlive at its defaults, and each
# two-input plug-in added as a composition of one clip over another, in a
# project Kdenlive saves and melt renders, gives vfx's frames at the effect's
# start values byte for byte; a value typed into a panel arrives as that
# native value. The screenshots of each panel stay in OUT (compositions in
# OUT/compositions).
#
# Usage: kdenlive_test.sh OUT VFX DESCRIPTIONS: DESCRIPTIONS/kdenlive/effects
# and DESCRIPTIONS/kdenlive/transitions hold the descriptions, and with
# FREI0R_PATH lead Kdenlive to the plug-ins. Exit 77: skipped.
set -euo pipefail

out=$1 vfx=$2 descriptions=$3
export XDG_DATA_DIRS=$descriptions:/usr/share
plugins=() compositions=()
for xml in "$descriptions"/kdenlive/effects/*.xml; do plugins+=("$(basename "$xml" .xml)"); done
for xml in "$descriptions"/kdenlive/transitions/*.xml; do compositions+=("$(basename "$xml" .xml)"); done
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
# A composition's lower clip is its relief or map (sourceA), the upper one its
# texture (sourceB): moving patterns under still colour bars.
ffmpeg -nostdin -v error -f lavfi -i "testsrc2=size=${width}x${height}:rate=25,format=bgra" -frames:v 25 \
  -c:v ffv1 -pix_fmt bgra -y "$out/clip.mkv"
ffmpeg -nostdin -v error -f lavfi -i "smptehdbars=size=${width}x${height}:rate=25,format=bgra" -frames:v 25 \
  -c:v ffv1 -pix_fmt bgra -y "$out/texture.mkv"
# vfx renders a picture at the effect's start values, as Kdenlive has them:
# each frame compared is a picture of each clip.
for clip in clip texture; do
  ffmpeg -nostdin -v error -i "$out/$clip.mkv" -frames:v $frames -pix_fmt bgra -y "$out/${clip}_%d.png"
done

# Contrast, shown 0 to 200 for its native −100 to 100, typed as 130 into its
# field, arrives as +30; the emboss light's column, shown 0 to 300 for −150
# to 150, typed as 210, arrives as +60. Kdenlive saves the share of the
# range a typed value makes with six significant digits: 210 is 0.7 exactly,
# while 200 would be saved as 0.666667 and arrive as 50.0001.
# A Kdenlive that does not come up on a loaded machine says nothing of the
# plug-ins: that session runs once more.
session() {  # SECONDS ARG...: kdenlive_session.sh ARG... within SECONDS
  local limit=$1 status=0
  shift
  timeout "$limit" "$here/kdenlive_session.sh" "$@" || status=$?
  [ $status -ne 75 ] && return $status
  echo "Kdenlive did not come up; its session runs once more" >&2
  timeout "$limit" "$here/kdenlive_session.sh" "$@"
}
ids=()
for plugin in "${plugins[@]}"; do ids+=("frei0r.$plugin"); done
session 480 "$out" "$out/clip.mkv" "${ids[@]}" "frei0r.vfx_tonecontrast:1290,704=130"
ids=()
for plugin in "${compositions[@]}"; do ids+=("frei0r.$plugin"); done
session 300 "$out/compositions" "$out/clip.mkv" --over "$out/texture.mkv" "${ids[@]}" "frei0r.vfx_emboss:1279,637=210"

# Renders OUT/NAME.kdenlive.raw from a saved project and OUT/NAME.vfx.raw by
# vfx from the same clips (with --set arguments), and compares them.
failed=0
compare() {  # PROJECT NAME EFFECT CLIPS [--set ...]: CLIPS the inputs' names, comma-separated
  local project=$1 name=$2 effect=$3 clip k inputs
  IFS=, read -ra clips <<<"$4"
  shift 4
  melt -quiet "$project" out=$((frames - 1)) -consumer "avformat:$out/$name.kdenlive.raw" f=rawvideo \
    vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1 >/dev/null 2>&1
  for k in $(seq $frames); do
    inputs=()
    for clip in "${clips[@]}"; do inputs+=(-i "$out/${clip}_$k.png"); done
    "$vfx" render "$effect" "${inputs[@]}" "$@" -o - -q
  done >"$out/$name.vfx.raw"
  if cmp -s "$out/$name.kdenlive.raw" "$out/$name.vfx.raw"; then
    echo "ok $name"
    rm -f "$out/$name.kdenlive.raw" "$out/$name.vfx.raw"
  else
    echo "FAILED $name: Kdenlive's render differs from vfx ${*:-at the start values}" >&2
    failed=1
  fi
}

saved() {  # PROJECT PLUGIN: the project holds the plug-in
  grep -q "<property name=\"mlt_service\">frei0r.$2</property>" "$1" && return 0
  echo "FAILED $2: the project Kdenlive saved holds no frei0r.$2" >&2
  failed=1
  return 1
}
# The effect by its name in the descriptions, which vfx takes as well.
name_of() { sed -n 's:.*<name>\(.*\)</name>.*:\1:p' "$1" | head -1; }

for plugin in "${plugins[@]}"; do
  project=$out/frei0r.$plugin.kdenlive
  saved "$project" "$plugin" && compare "$project" "$plugin" "${plugin#vfx_}" clip
done
for plugin in "${compositions[@]}"; do
  project=$out/compositions/frei0r.$plugin.kdenlive
  saved "$project" "$plugin" &&
    compare "$project" "$plugin" "$(name_of "$descriptions/kdenlive/transitions/$plugin.xml")" clip,texture
done
compare "$out/frei0r.vfx_tonecontrast-typed.kdenlive" typed_contrast tonecontrast clip --set Contrast=30
compare "$out/compositions/frei0r.vfx_emboss-typed.kdenlive" typed_emboss_light emboss clip,texture \
  --set "Light Source X Position=60"
exit $failed
