#!/usr/bin/env bash
# The Debian packages as Debian's own checker sees them: lintian finds no
# error and no warning, each copyright file is machine-readable, and each
# package declares what it runs on (ffmpeg for vfx, the shared libraries
# dpkg-shlibdeps found).
# Usage: debian_lintian_test.sh NATIVE_BUILD_DIR PACKAGE_DIR VERSION
set -euo pipefail
build=$1 packages=$2 version=$3
log=$(cmake --build "$build" --target debian_packages 2>&1) || { echo "$log"; exit 1; }
command -v lintian >/dev/null || { echo "lintian is not on PATH"; exit 77; }
vfx=$packages/vfx_${version}_amd64.deb plugins=$packages/vfx-frei0r-plugins_${version}_amd64.deb

status=0
report=$(lintian --fail-on error,warning --display-info "$vfx" "$plugins" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "lintian finds errors or warnings"; exit 1; }

# lintian reads a binary package's copyright file only as text: each must
# parse as the machine-readable format, strictly.
for deb in "$vfx" "$plugins"; do
  package=$(dpkg-deb -f "$deb" Package)
  dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$package/copyright" |
    /usr/bin/python3 -c 'import sys, debian.copyright as c; c.Copyright(sys.stdin, strict=True)' ||
    { echo "$package's copyright file is not machine-readable"; exit 1; }
done

depends_on() {  # PACKAGE_FILE DEPENDENCY...
  local depends names
  depends=$(dpkg-deb -f "$1" Depends)
  names=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }')
  for dependency in "${@:2}"; do
    grep -qxF "$dependency" <<<"$names" ||
      { echo "$(basename "$1") does not depend on $dependency: $depends"; exit 1; }
  done
}
depends_on "$vfx" ffmpeg libspng0 libstdc++6 libc6
depends_on "$plugins" libstdc++6 libc6
echo "lintian: no errors, no warnings; copyright files machine-readable; dependencies declared"
