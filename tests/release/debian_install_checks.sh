#!/usr/bin/env bash
# Inside the private root, beside this script: the two packages, the hosts'
# input and what the build's own files gave (expected/). Installs the
# packages, runs the hosts on the installed files alone, and removes them.
set -euo pipefail
cd "$(dirname "$0")"
[ -z "${FREI0R_PATH:-}" ] || { echo "FREI0R_PATH is set"; exit 1; }

# As the README says: apt takes the files and checks their dependencies.
export DEBIAN_FRONTEND=noninteractive
apt-get install -y "$PWD"/vfx_*_amd64.deb "$PWD"/vfx-frei0r-plugins_*_amd64.deb >apt.log 2>&1 ||
  { cat apt.log; exit 1; }
for package in vfx vfx-frei0r-plugins; do
  [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$package")" = "ii " ] || { echo "$package is not installed"; exit 1; }
done
vfx --version | grep -qx "plug-in folder: /usr/lib/vfx/plugins" || { vfx --version; exit 1; }

bash debian_host_runs.sh input installed "$(command -v vfx)"
failed=0
for frames in expected/*.raw; do
  name=$(basename "$frames")
  cmp -s "$frames" "installed/$name" || { echo "$name: the installed files give other frames"; failed=1; }
done
diff expected/melt-services.txt installed/melt-services.txt || { echo "melt lists other plug-ins"; failed=1; }
# GStreamer lists the system's frei0r plug-ins too.
missing=$(comm -23 expected/gst-elements.txt installed/gst-elements.txt)
[ -z "$missing" ] || { echo "GStreamer does not find: $missing"; failed=1; }
diff expected/vfx-list.txt installed/vfx-list.txt || { echo "vfx lists other modules"; failed=1; }
diff -r expected/vfx-demo installed/vfx-demo >/dev/null || { echo "vfx demo gives other pictures"; failed=1; }
[ "$failed" -eq 0 ]
echo "melt, GStreamer, ffmpeg and vfx run the installed plug-ins and modules as the build's"

apt-get remove -y vfx-frei0r-plugins vfx >apt.log 2>&1 || { cat apt.log; exit 1; }
# With no configuration files, removing is purging: dpkg forgets them.
for package in vfx vfx-frei0r-plugins; do
  state=$(dpkg-query -W -f='${db:Status-Abbrev}' "$package" 2>/dev/null || true)
  [ -z "$state" ] || [ "$state" = "un " ] || { echo "$package is left as '$state'"; exit 1; }
done
