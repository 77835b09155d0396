#!/usr/bin/env bash
# What the install test asks of each host, run once with the build's own files
# and once with the installed packages alone: frames of a filter and a
# two-input plug-in in melt, GStreamer and ffmpeg, vfx's demo pictures, and
# what melt, GStreamer and vfx list of ours.
# Usage: debian_host_runs.sh INPUT_DIR OUT_DIR VFX
# INPUT_DIR holds a.raw, b.raw (BGRA, 64x48, 3 frames) and a.mkv, b.mkv (the
# same frames as FFV1) and the melt profile.
set -euo pipefail
in=$1 out=$2 vfx=$3
mkdir -p "$out"
raw_input=(rawvideoparse format=bgra width=64 height=48 framerate=25/1)

# melt has been seen to end at once with status 0 and no frames, or to stall,
# on a loaded machine; such a run says nothing of the plug-in and is run
# again, at most three times. Any other failure counts at once.
melt_frames() {
  local frames=$1; shift
  for attempt in 1 2 3; do
    rm -f "$frames"
    local status=0
    timeout -k 10 180 melt -quiet -profile "$in/profile" "$@" \
      -consumer "avformat:$frames" f=rawvideo vcodec=rawvideo pix_fmt=bgra an=1 real_time=-1 || status=$?
    if [ "$status" -eq 0 ] && [ -s "$frames" ]; then return 0; fi
    if [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && [ "$status" -ne 137 ]; then
      echo "melt $* failed with status $status" >&2
      return 1
    fi
    echo "melt gave no frames (status $status); running it again" >&2
  done
  return 1
}
melt_frames "$out/melt-lighten.raw" "$in/a.mkv" -filter frei0r.vfx_lighten 0=0.7
melt_frames "$out/melt-add.raw" "$in/a.mkv" -track "$in/b.mkv" -transition frei0r.vfx_add a_track=0 b_track=1 0=0.3
{ melt -query filters; melt -query transitions; } 2>/dev/null | grep -o 'frei0r\.vfx_[a-z_]*' |
  sort >"$out/melt-services.txt"

# GStreamer's frei0r mixer warns of data before its stream starts: its
# messages are shown only when it fails.
gst() { gst-launch-1.0 -q "$@" 2>"$out/gst.log" || { cat "$out/gst.log" >&2; return 1; }; }
gst filesrc location="$in/a.raw" ! "${raw_input[@]}" ! frei0r-filter-adjust-brightness brightness=0.7 \
  ! filesink location="$out/gst-lighten.raw"
gst frei0r-mixer-add-rgb name=mix strength=0.3 ! filesink location="$out/gst-add.raw" \
  filesrc location="$in/a.raw" ! "${raw_input[@]}" ! mix.sink_0 \
  filesrc location="$in/b.raw" ! "${raw_input[@]}" ! mix.sink_1
rm "$out/gst.log"
gst-inspect-1.0 frei0r | sed -n 's/^  \(frei0r-[a-z0-9-]*\): .*/\1/p' | sort >"$out/gst-elements.txt"

ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s 64x48 -i "$in/a.raw" \
  -vf frei0r=filter_name=vfx_lighten:filter_params=0.7 -f rawvideo -pix_fmt bgra -y "$out/ffmpeg-lighten.raw"

"$vfx" list >"$out/vfx-list.txt"
"$vfx" demo --out "$out/vfx-demo" >/dev/null
