#!/usr/bin/env bash
# The Debian packages of the native build, one per install COMPONENT:
#   vfx                 component vfx: /usr/bin/vfx, /usr/lib/vfx/{host,plugins}
#   vfx-frei0r-plugins  component frei0r: /usr/lib/frei0r-1 (where melt, GStreamer and ffmpeg look)
#                       and the hosts' descriptions under /usr/share
# Each is staged with cmake --install, stripped and given the permissions
# Debian's helpers give, its documents, its shared-library dependencies from
# dpkg-shlibdeps and its control file from dpkg-gencontrol, then built by
# dpkg-deb into OUT_DIR as PACKAGE_VERSION_amd64.deb.
# Usage: debian_packages.sh NATIVE_BUILD_DIR DEBIAN_DIR OUT_DIR SOURCE_DIR
# (DEBIAN_DIR holds debian/control, debian/changelog and copyright.PACKAGE.)
set -euo pipefail
build=$1 work=$2 out=$3 source=$4
packages=(vfx:vfx vfx-frei0r-plugins:frei0r)

cd "$work"
mkdir -p "$out"
# Every installed file belongs to a package: a rule left without a COMPONENT
# would be missing from both.
rm -rf unassigned
DESTDIR="$work/unassigned" cmake --install "$build" --component Unspecified --prefix /usr >/dev/null
if [ -d unassigned ] && [ -n "$(find unassigned ! -type d)" ]; then
  echo "install rules without a COMPONENT (in no package):" >&2
  find unassigned ! -type d -printf '  /%P\n' >&2
  exit 1
fi

# The release day of debian/changelog dates every file, so that one release's
# packages are alike whenever they are built.
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -S Timestamp)
export SOURCE_DATE_EPOCH

for entry in "${packages[@]}"; do
  package=${entry%%:*} component=${entry#*:}
  root=debian/$package
  rm -rf "$root" "debian/$package.substvars"
  DESTDIR="$work/$root" cmake --install "$build" --component "$component" --prefix /usr >/dev/null

  # As dh_strip and dh_fixperms leave them: shared objects without symbols
  # beyond the dynamic ones and not executable, programs stripped of debugging.
  elves=()
  while IFS= read -r -d '' file; do
    case $(file -b "$file") in
      *"ELF 64-bit LSB shared object"*)
        strip --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
        chmod 0644 "$file"
        elves+=("$file") ;;
      *"ELF 64-bit LSB pie executable"* | *"ELF 64-bit LSB executable"*)
        strip --remove-section=.comment --remove-section=.note "$file"
        chmod 0755 "$file"
        elves+=("$file") ;;
      *) chmod 0644 "$file" ;;
    esac
  done < <(find "$root" -type f -print0)
  find "$root" -type d -exec chmod 0755 {} +

  doc=$root/usr/share/doc/$package
  mkdir -p "$doc"
  install -m 0644 "copyright.$package" "$doc/copyright"
  gzip -9n <debian/changelog >"$doc/changelog.gz"
  gzip -9n <"$source/CHANGELOG.md" >"$doc/CHANGELOG.md.gz"
  chmod 0644 "$doc"/*.gz
  if [ -e "$root/usr/bin/vfx" ]; then
    # The manual page is vfx's own help, as the program prints it.
    mkdir -p "$root/usr/share/man/man1"
    help2man --no-info --no-discard-stderr --version-string="$(dpkg-parsechangelog -l debian/changelog -S Version)" \
      --name="list, describe and render the vfx video-effect modules" "$build/host/vfx" |
      gzip -9n >"$root/usr/share/man/man1/vfx.1.gz"
    chmod 0644 "$root/usr/share/man/man1/vfx.1.gz"
    find "$root/usr/share/man" -type d -exec chmod 0755 {} +
  fi

  # The modules find callback.dll through their run path ($ORIGIN/../host),
  # inside this very package; DEBIAN/ marks the package's root for
  # dpkg-shlibdeps, whose note that callback.dll has no versioned name is
  # true and left out.
  mkdir -p "$root/DEBIAN"
  dpkg-shlibdeps -T"debian/$package.substvars" -l"$root/usr/lib/vfx/host" "${elves[@]}" 2>&1 |
    { grep -v "can't extract name and version from library name 'callback.dll'" || true; } >&2
  dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -fdebian/files
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | LC_ALL=C sort -z | xargs -0 md5sum) \
    >"$root/DEBIAN/md5sums"
  chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group -Zxz --build "$root" "$out" >/dev/null
done
rm -f debian/files
ls "$out"/*.deb
