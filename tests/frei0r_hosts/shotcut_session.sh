#!/usr/bin/env bash
# Drives the real Shotcut as a user does, under its own Xvfb: the clip opened,
# the filter panel's list searched for the collection (a screenshot of it),
# then for each step the filter searched by name in that list and added, its
# panel shot, the project saved by Shotcut (kept as OUT/PLUGIN.mlt, or
# OUT/PLUGIN.typed.mlt after typing) and the filter removed again.
#
# Usage: shotcut_session.sh OUT CLIP FILTERS STEP...
#   STEP     PLUGIN (a filter at its defaults) or PLUGIN:X,Y=TEXT (then TEXT
#            typed into the panel's value field at X, Y as a user types it)
#   FILTERS  the build's filter folders (PLUGIN/meta.qml, PLUGIN/ui.qml)
# Shotcut's MLT finds the plug-ins through FREI0R_PATH, set by the caller.
# Every process started here is ended by its id on exit; the whole run is
# bounded by `timeout` in the caller, each step by its own wait.
set -euo pipefail

out=$1 clip=$2 filters=$3
shift 3
mkdir -p "$out"
out=$(cd "$out" && pwd) filters=$(cd "$filters" && pwd)

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"

# Shotcut reads filter folders from share/shotcut/qml/filters beside its own
# program only (no user folder, no variable): a copy of the program in a folder
# of its own, whose share/shotcut links Shotcut's files and the build's filters.
program=$(readlink -f "$(command -v shotcut)")
share=$(dirname "$program")/../share/shotcut
app=$home/app
mkdir -p "$app/bin" "$app/share/shotcut/qml/filters"
cp "$program" "$app/bin/shotcut"
for item in "$share"/*; do [ "${item##*/}" = qml ] || ln -s "$item" "$app/share/shotcut/"; done
for item in "$share"/qml/*; do [ "${item##*/}" = filters ] || ln -s "$item" "$app/share/shotcut/qml/"; done
for item in "$share"/qml/filters/* "$filters"/*; do ln -s "$item" "$app/share/shotcut/qml/filters/"; done

"$app/bin/shotcut" --appdata "$home/appdata" --noupgrade "$clip" >"$out/shotcut.log" 2>&1 &
pids+=($!)

click() { xdotool mousemove "$1" "$2" click 1; }

# Slow on a busy machine: up to two minutes. Without a window manager the
# window keeps its first size, so it is made as large as the screen, where
# the places clicked below are.
window_up() { xdotool search --onlyvisible --name " - Shotcut\$"; }
if ! wait_for 600 window_up; then
  screenshot "$out/startup.png" || true
  echo "Shotcut did not come up in two minutes (what the screen showed: $out/startup.png)" >&2
  exit 1
fi
window=$(window_up | head -1)
sleep 2
xdotool windowsize "$window" 1600 1000
wait_for 50 sh -c "xdotool getwindowgeometry $window | grep -q 1600x1000"
sleep 2

# The Filters button of the toolbar, then the panel's + (its list of filters)
# and a click into the list's search field: a key typed anywhere else is one
# of Shotcut's shortcuts.
click 795 52
sleep 1
open_list() {
  click 21 288
  sleep 1
  click 288 147
  xdotool key ctrl+a
}
open_list
xdotool type --delay 10 "open video effects"
sleep 1
xdotool key Down  # the first highlighted: its icon and keywords shown below the list
sleep 1
screenshot "$out/filter-list.png"
xdotool key Escape
sleep 0.5

# Saved once through the Save dialog, typed into as a user does; from then on
# Ctrl+S saves to that file, and only when the project changed. A save is also
# how this script sees that Shotcut has done what it was asked: save_until
# CONDITION saves until the saved project meets the condition, for up to 30 s.
project=$out/project.mlt
saved=false
save() {
  rm -f "$project"
  xdotool key ctrl+s
  if ! $saved; then
    wait_for 100 xdotool search --onlyvisible --name "^Save" || { echo "Shotcut showed no Save dialog" >&2; return 1; }
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 10 "$project"
    xdotool key Return
    saved=true
  fi
  wait_for 10 test -s "$project"
}
save_until() {
  for _ in $(seq 30); do
    save && "$@" && return 0
    sleep 0.5
  done
  echo "Shotcut's saved project never met: $*" >&2
  return 1
}
# The filter's every parameter set (its panel sets them all when it is added).
has_parameters() {  # PLUGIN COUNT
  local numbered
  numbered=$(sed -n "/<property name=\"mlt_service\">frei0r.$1</,/<\/filter>/p" "$project" |
    grep -c '<property name="[0-9]*">' || true)
  [ "$numbered" -eq "$2" ]
}
lacks() { ! grep -q "<property name=\"mlt_service\">frei0r.$1</property>" "$project"; }
differs_from() { ! cmp -s "$project" "$1"; }

for step in "$@"; do
  plugin=${step%%:*}
  count=$(melt -query "filter=frei0r.$plugin" 2>/dev/null | grep -c '^  - identifier:' || true)
  # Searched by its plug-in name (among its keywords), which only it matches.
  open_list
  xdotool type --delay 10 "$plugin"
  sleep 1
  click 144 206
  save_until has_parameters "$plugin" "$count"
  sleep 1  # the panel drawn
  if [ "$step" != "$plugin" ]; then
    # PLUGIN:X,Y=TEXT: the value field at X, Y clicked, TEXT typed over it.
    cp "$project" "$out/before-typing.mlt"
    field=${step#*:}
    x=${field%%,*} y=${field#*,}
    y=${y%%=*}
    click "$x" "$y"
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 20 -- "${field#*=}"
    xdotool key Return
    save_until differs_from "$out/before-typing.mlt"
    rm -f "$out/before-typing.mlt"
  fi
  name=$plugin
  [ "$step" = "$plugin" ] || name=$plugin.typed
  screenshot "$out/$name.png"
  cp "$project" "$out/$name.mlt"
  # The panel's − removes the selected filter, the one just added.
  click 51 288
  save_until lacks "$plugin"
done
