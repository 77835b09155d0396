#!/usr/bin/env bash
# The Debian packages as a user installs them, on a private copy of this
# machine's root: an overlay over / in a mount namespace of its own, so that
# nothing else running here sees the installed files or dpkg's records (the
# host tests read /usr/lib/frei0r-1 and /usr/share/kdenlive). There, with the
# source and build folders hidden and no FREI0R_PATH, apt installs both
# packages; melt, GStreamer, ffmpeg and vfx must find every plug-in and module
# and give the frames that the build's own files give here; then apt removes
# them, and the overlay's upper layer, which holds every change made to the
# root, must hold nothing but dpkg's and apt's own records.
# Usage: debian_install_test.sh NATIVE_BUILD_DIR PACKAGE_DIR SOURCE_DIR VERSION
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

# In the namespace: lay out the private root, run the checks in it, then
# look at what install and removal left in it.
if [ "${1:-}" = --private-root ]; then
  work=$2 source=$3 build=$4
  layer=$work/layer root=$work/layer/root
  mkdir -p "$layer"
  mount -t tmpfs tmpfs "$layer"
  mkdir "$layer/upper" "$layer/scratch" "$root"
  mount -t overlay overlay -o "lowerdir=/,upperdir=$layer/upper,workdir=$layer/scratch" "$root"
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount --rbind /sys "$root/sys"
  mount -t tmpfs tmpfs "$root/tmp"
  # The tree and its build are out of reach of anything installed.
  for dir in "$source" "$build"; do
    if [ -d "$root$dir" ]; then mount -t tmpfs -o ro tmpfs "$root$dir"; fi
  done
  cp -r "$work/payload" "$root/tmp/vfx-install"
  chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    HOME=/tmp/vfx-install/home LANG=C.UTF-8 bash /tmp/vfx-install/debian_install_checks.sh
  # What is left besides dpkg's and apt's records, logs and caches (man-db's
  # trigger indexes the manual page) is the packages' residue; a whiteout (a character
  # device 0/0) is a file of the machine's that they took away.
  leftovers=$(cd "$layer/upper" && find . ! -type d -printf '%P\n' |
              grep -v -E '^(var/lib/dpkg/(status|status-old|available|lock|lock-frontend|triggers/.*)|var/log/.*)$' |
              grep -v -E '^(var/lib/apt/extended_states|var/cache/apt/archives/lock)$' |
              grep -v -E '^var/cache/(debconf|ldconfig|man)/' || true)
  if [ -n "$leftovers" ]; then
    echo "install and removal left these in the root:"
    echo "$leftovers"
    exit 1
  fi
  echo "removal left nothing behind"
  exit 0
fi

build=$1 packages=$2 source=$3 version=$4
log=$(cmake --build "$build" --target debian_packages 2>&1) || { echo "$log"; exit 1; }
debs=("$packages/vfx_${version}_amd64.deb" "$packages/vfx-frei0r-plugins_${version}_amd64.deb")
if [ "$(id -u)" -ne 0 ]; then
  echo "installing packages into a private root needs root"
  exit 77
fi
for program in unshare chroot dpkg melt gst-launch-1.0 gst-inspect-1.0 ffmpeg; do
  command -v "$program" >/dev/null || { echo "$program is not on PATH"; exit 77; }
done

work=$(mktemp -d /tmp/vfx-debian-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
input=$work/payload/input
mkdir -p "$input" "$work/home"
for name in a b; do
  head -c $((64 * 48 * 4 * 3)) /dev/urandom >"$input/$name.raw"
  ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s 64x48 -r 25 -i "$input/$name.raw" \
    -c:v ffv1 -pix_fmt bgra -y "$input/$name.mkv"
done
printf '%s\n' description=64x48 frame_rate_num=25 frame_rate_den=1 width=64 height=48 progressive=1 \
  sample_aspect_num=1 sample_aspect_den=1 display_aspect_num=4 display_aspect_den=3 colorspace=709 \
  >"$input/profile"

# What the build's own files give, each host pointed at them.
FREI0R_PATH=$build/frei0r GST_REGISTRY=$work/registry.bin HOME=$work/home \
  bash "$here/debian_host_runs.sh" "$input" "$work/payload/expected" "$build/host/vfx"
for frames in "$work"/payload/expected/*.raw; do
  ! cmp -s "$frames" "$input/a.raw" || { echo "$(basename "$frames"): the plug-in did not change the picture"; exit 1; }
done

cp "${debs[@]}" "$here/debian_host_runs.sh" "$here/debian_install_checks.sh" "$work/payload/"
unshare --mount --propagation private bash "$0" --private-root "$work" "$source" "$build"
