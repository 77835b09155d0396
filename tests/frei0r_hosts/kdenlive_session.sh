#!/usr/bin/env bash
# Drives the real Kdenlive as a user does, under its own Xvfb and session bus.
# Effects: a clip on the timeline, then for each effect id given: the effect
# added to the clip from its D-Bus interface, a screenshot of the panel, the
# project saved by Kdenlive (kept as OUT/ID.kdenlive) and the effect undone.
# Compositions (--over): the clip on track V1 and a second one above it on
# V2, each dragged from the project bin, then for each composition id: the
# composition found by its name in the compositions list and dragged onto the
# upper clip (it composites that clip over V1's), its panel opened, a
# screenshot, the project saved and the composition undone.
#
# Usage: kdenlive_session.sh OUT CLIP [--over UPPER] STEP...
#   STEP     ID (at its defaults) or ID:X,Y=TEXT (then TEXT typed into the
#            panel's value field at X, Y of the window as a user types it;
#            kept as OUT/ID-typed.kdenlive and OUT/ID-typed.png)
#   OUT      folder for the projects, screenshots and logs
#   CLIP     the clip to edit, of the size of Kdenlive's first project
#            (1920 x 1080 at 25 frames a second, square pixels); with --over
#            the lower clip, sourceA of a composition, and UPPER its sourceB
# Kdenlive finds the descriptions through XDG_DATA_DIRS and the plug-ins
# through FREI0R_PATH, both set by the caller. Every process started here is
# ended by its id on exit; the whole run is bounded by `timeout` in the caller.
# Exit 75: Kdenlive did not come up, which says nothing of the plug-ins.
#
# Screen positions are those of Kdenlive's first window, pinned at the top
# left at the size it takes on the 1600 x 1000 screen, so they hold on any
# screen at least that large.
set -euo pipefail

out=$1 clip=$2 upper=
shift 2
if [ "${1:-}" = --over ]; then
  upper=$2
  shift 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x_session.sh
source "$here/x_session.sh"
mkdir -p "$XDG_CONFIG_HOME"

eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

kdenlive >"$out/kdenlive.log" 2>&1 &
pids+=($!)
kdenlive_pid=$!
service=org.kde.kdenlive-$!
window=/kdenlive/MainWindow_1

call() {  # METHOD ARG...: a method of Kdenlive's main window
  gdbus call --session -d "$service" -o "$window" -m "org.kde.kdenlive.MainWindow.$1" "${@:2}" >/dev/null
}
action() {  # NAME: one of Kdenlive's actions, as its menus trigger it
  gdbus call --session -d "$service" -o "$window/actions/$1" -m org.qtproject.Qt.QAction.trigger >/dev/null
}

# Slow on a busy machine: up to three minutes.
if ! wait_for 900 gdbus introspect --session -d "$service" -o "$window"; then
  screenshot "$out/startup.png" || true
  echo "Kdenlive did not come up in three minutes (what the screen showed: $out/startup.png;" \
    "Kdenlive $(kill -0 "$kdenlive_pid" 2>/dev/null && echo still runs || echo has ended)). Its last words:" >&2
  tail -n 15 "$out/kdenlive.log" >&2
  exit 75
fi
main_window=$(xdotool search --sync --onlyvisible --pid "$kdenlive_pid" --name 'Kdenlive$' | head -1)
xdotool windowmove "$main_window" 0 0 windowsize "$main_window" 1333 833

# Saved once through the Save As dialog, typed into as a user does; from then
# on each save goes to that file. A save is also how this script sees that
# Kdenlive has done what it was asked: save_until CONDITION saves until the
# saved project meets the condition, for up to 30 s (SAVES saves, each
# awaited for up to a second).
project=$out/project.kdenlive
action file_save_as &
dialog=$!
xdotool search --sync --onlyvisible --name "^Save As" >/dev/null
sleep 0.5
xdotool type --delay 10 "$project"
xdotool key Return
wait "$dialog"
wait_for 100 test -s "$project" || { echo "Kdenlive did not save $project" >&2; exit 1; }
save_until() {
  for _ in $(seq "${saves:-60}"); do
    rm -f "$project"
    action file_save
    wait_for 5 test -s "$project" && "$@" && return 0
    sleep 0.5
  done
  echo "Kdenlive's saved project never met: $*" >&2
  return 1
}
has() { grep -q "<property name=\"mlt_service\">$1</property>" "$project"; }
lacks() { ! has "$1"; }
differs_from() { ! cmp -s "$project" "$1"; }

# Clips on the timeline's tracks (the project bin holds entries too).
timeline_clips() {
  awk '/<playlist id="main_bin"/ { bin = 1 } /<\/playlist>/ { bin = 0 } /<entry producer=/ && !bin { n++ }
       END { print n + 0 }' "$project"
}
has_clips() { [ "$(timeline_clips)" -ge "$1" ]; }
drag() {  # X1 Y1 X2 Y2: pressed, moved there in steps as a hand moves, released
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  for k in 1 2 3 4 5 6 7 8; do
    xdotool mousemove $(($1 + ($3 - $1) * k / 8)) $(($2 + ($4 - $2) * k / 8))
    sleep 0.1
  done
  sleep 0.3
  xdotool mouseup 1
}
# A drag repeated, up to three times, until the saved project meets the
# condition: a busy Kdenlive may not yet take a clip it is still loading.
drag_until() {  # X1 Y1 X2 Y2 CONDITION...
  for _ in 1 2 3; do
    drag "$1" "$2" "$3" "$4"
    saves=10 save_until "${@:5}" 2>/dev/null && return 0
  done
  save_until "${@:5}"
}
# Where things are in the window. The tracks' left end is at x 170; a drop
# at 175 lands on frame 0 at the timeline's zoom below.
effect_stack_tab=(1094 784) compositions_tab=(122 465) bin_tab=(37 465)
bin_rows=(100 147) compositions_search=(207 76) first_composition=(58 100)
track_start=175 v2=628 v2_compositions=647 v1=702 composition_on_timeline=(460 647)

call addProjectClip "$clip"
if [ -z "$upper" ]; then
  # The clip into the project bin, where it stays selected, and onto the
  # timeline once Kdenlive has loaded it; each effect then goes onto the
  # selected bin clip, which every use of it on the timeline renders with.
  for _ in $(seq 30); do
    sleep 1
    call addTimelineClip "$clip"
    rm -f "$project"
    action file_save
    wait_for 10 test -s "$project" && has_clips 1 && break
  done
  has_clips 1 || { echo "Kdenlive put no clip on the timeline" >&2; exit 1; }
else
  # Both clips dragged from the bin (its rows in the order added) to frame 0
  # of their tracks, seen a frame wide at this zoom.
  call addProjectClip "$upper"
  for _ in $(seq 10); do action view_zoom_in; done
  xdotool mousemove "${bin_tab[@]}" click 1
  save_until grep -q "$(basename "$upper")" "$project"
  drag_until 129 "${bin_rows[0]}" "$track_start" "$v1" has_clips 1
  drag_until 129 "${bin_rows[1]}" "$track_start" "$v2" has_clips 2
fi
screenshot "$out/timeline.png"

for step in "$@"; do
  id=${step%%:*}
  if [ -z "$upper" ]; then
    call addEffect "$id"
  else
    # Found by the name it has in the list, as a user looks for it.
    description=
    IFS=: read -ra data_dirs <<<"$XDG_DATA_DIRS"
    for dir in "${data_dirs[@]}"; do
      [ -f "$dir/kdenlive/transitions/${id#frei0r.}.xml" ] && description=$dir/kdenlive/transitions/${id#frei0r.}.xml
      [ -n "$description" ] && break
    done
    [ -n "$description" ] || { echo "no description of $id in XDG_DATA_DIRS" >&2; exit 1; }
    name=$(sed -n 's:.*<name>\(.*\)</name>.*:\1:p' "$description" | head -1)
    xdotool mousemove "${compositions_tab[@]}" click 1
    sleep 0.3
    xdotool mousemove "${compositions_search[@]}" click 1
    xdotool key ctrl+a
    xdotool type --delay 10 "$name"
    sleep 0.5
    drag_until "${first_composition[@]}" "$track_start" "$v2_compositions" has "$id"
  fi
  save_until has "$id"
  if [ -n "$upper" ]; then
    # Its panel, opened by selecting it on the timeline.
    xdotool mousemove "${composition_on_timeline[@]}" click 1
  fi
  xdotool mousemove "${effect_stack_tab[@]}" click 1
  sleep 1  # the panel drawn
  kept=$id
  if [ "$step" != "$id" ]; then
    # ID:X,Y=TEXT: the value field at X, Y clicked, TEXT typed over it.
    cp "$project" "$out/before-typing.kdenlive"
    field=${step#*:}
    x=${field%%,*} y=${field#*,}
    y=${y%%=*}
    xdotool mousemove "$x" "$y" click 1
    sleep 0.5
    xdotool key ctrl+a
    xdotool type --delay 20 "${field#*=}"
    xdotool key Return
    save_until differs_from "$out/before-typing.kdenlive"
    rm -f "$out/before-typing.kdenlive"
    kept=$id-typed
  fi
  screenshot "$out/$kept.png"
  cp "$project" "$out/$kept.kdenlive"
  # Undone (the typed value first) for the next step.
  [ "$step" != "$id" ] && action edit_undo
  action edit_undo
  save_until lacks "$id"
done
call exitApp || true
