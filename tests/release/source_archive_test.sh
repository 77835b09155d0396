#!/usr/bin/env bash
# The source archive as a user builds it: packed by the build's source_archive
# target (git archive of HEAD), unpacked into a folder of its own, configured
# with the native preset and one module built there. A whole build of it is
# what make test already does for the tree it comes from, so only this much
# runs here: the archive is complete enough for CMake to generate every
# target, and one module compiles and links from it alone.
# Usage: source_archive_test.sh NATIVE_BUILD_DIR ARCHIVE VERSION
set -euo pipefail
build=$1 archive=$2 version=$3

cmake --build "$build" --target source_archive >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tar -xzf "$archive" -C "$work"
root=$work/$(basename "$archive" .tar.gz)
for file in LICENSE CHANGELOG.md README.md Makefile CMakePresets.json scripts/install-deps.sh; do
  [ -f "$root/$file" ] || { echo "the archive lacks $file"; exit 1; }
done
[ ! -e "$root/build" ] || { echo "the archive carries a build folder"; exit 1; }
# git archive stamps the commit into the tree, so that vfx --version can tell it.
! grep -q 'Format' "$root/cmake/release/source-commit.txt" ||
  { echo "source-commit.txt was not stamped"; exit 1; }

cd "$root"
cmake --preset native >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
grep -q "#define VFX_VERSION_STRING \"$version\"" build/native/generated/version/vfx_version.h
cmake --build --preset native --target lighten -j "${JOBS:-4}" >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log"; exit 1; }
[ -f build/native/plugins/lighten.vfx ] || { echo "lighten.vfx was not built"; exit 1; }
echo "the source archive configures and builds lighten.vfx"
