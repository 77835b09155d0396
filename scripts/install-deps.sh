#!/usr/bin/env bash
# Installs the Debian packages both builds need. Idempotent and quick when
# everything is present; uses sudo when not run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  googletest libgtest-dev libbenchmark-dev
  libopencv-dev  # the native benchmark's peers only; no module links it
  libstb-dev nlohmann-json3-dev libcli11-dev
  libspng-dev zlib1g-dev libz-mingw-w64-dev  # the PNG decoder; its source for the cross build is below
  g++-mingw-w64-i686 binutils-mingw-w64-i686 mingw-w64-i686-dev
  wine wine32:i386
  ffmpeg parallel
  slurm-wlm munge  # the Slurm recipe test starts a one-node cluster of its own
  frei0r-plugins-dev melt libxml2-utils
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-bad  # gst-launch-1.0, rawvideoparse, frei0r
  clang-14 libclang-rt-14-dev
  chromium  # the demo page test opens the page in it, headless
  unzip  # the Windows archive's test unpacks it as a user does
  dpkg-dev file help2man lintian python3-debian  # the Debian packages of make package, and their check
  # The host tests drive the real editors under their own X server.
  kdenlive shotcut xvfb xdotool dbus-x11 jq
)

# libspng's source package, of the very version installed natively: the cross
# build and the fuzz targets compile it (host/cli/spng.cmake). apt checks its
# files against the archive's signed index.
spng_source=/usr/local/src/vfx/libspng

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && [ -f "$spng_source/spng/spng.c" ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  echo "installing: ${missing[*]}" >&2
  "${sudo[@]}" apt-get update -qq
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$spng_source/spng/spng.c" ]; then
  if ! apt-get source --print-uris libspng >/dev/null 2>&1; then
    # Source entries beside the machine's own binary ones: the source comes
    # from the archive apt already uses, signed by the same keys.
    awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[ \t]*deb[ \t]*(\n|$)/ {
           sub(/Types:[ \t]*deb[ \t]*/, "Types: deb-src"); print }' \
      /etc/apt/sources.list.d/*.sources 2>/dev/null |
      "${sudo[@]}" tee /etc/apt/sources.list.d/vfx-debian-sources.sources >/dev/null
    { cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null || true; } | sed -n 's/^deb /deb-src /p' |
      "${sudo[@]}" tee /etc/apt/sources.list.d/vfx-debian-sources.list >/dev/null
    "${sudo[@]}" apt-get update -qq
  fi
  version=$(dpkg-query -W -f='${Version}' libspng-dev)
  download=$(mktemp -d)
  (cd "$download" && apt-get source -qq --download-only "libspng=$version" >/dev/null 2>&1)
  "${sudo[@]}" mkdir -p "$spng_source"
  "${sudo[@]}" tar -xzf "$download"/libspng_*.orig.tar.gz -C "$spng_source" --strip-components=1
  rm -rf "$download"
fi
