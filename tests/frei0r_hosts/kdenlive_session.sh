#!/usr/bin/env bash
# Drives the real Kdenlive as a user does, under its own Xvfb and session bus:
# a clip on the timeline, then for each effect id given: the effect added to
# the clip from its D-Bus interface, a screenshot of the panel, the project
# saved by Kdenlive (kept as OUT/ID.kdenlive) and the effect undone.
#
# Usage: kdenlive_session.sh OUT CLIP STEP...
#   STEP     ID (an effect at its defaults) or ID:X,Y=TEXT (then TEXT typed
#            into the panel's value field at X, Y as a user types it)
#   OUT      folder for the projects, screenshots and logs
#   CLIP     the clip to edit, of the size of Kdenlive's first project
#            (1920 x 1080 at 25 frames a second, square pixels)
# Kdenlive finds the descriptions through XDG_DATA_DIRS and the plug-ins
# through FREI0R_PATH, both set by the caller. Every process started here is
# ended by its id on exit; the whole run is bounded by `timeout` in the caller.
set -euo pipefail

out=$1 clip=$2
shift 2
mkdir -p "$out"
out=$(cd "$out" && pwd)

home=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
export XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# A display of its own: Xvfb picks a free number and writes it on fd 4.
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$home/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
# A loaded machine can take seconds to start it.
for _ in $(seq 300); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$home/display")

eval "$(dbus-launch --sh-syntax)"
pids+=("$DBUS_SESSION_BUS_PID")

kdenlive >"$out/kdenlive.log" 2>&1 &
pids+=($!)
service=org.kde.kdenlive-$!
window=/kdenlive/MainWindow_1

call() {  # METHOD ARG...: a method of Kdenlive's main window
  gdbus call --session -d "$service" -o "$window" -m "org.kde.kdenlive.MainWindow.$1" "${@:2}" >/dev/null
}
action() {  # NAME: one of Kdenlive's actions, as its menus trigger it
  gdbus call --session -d "$service" -o "$window/actions/$1" -m org.qtproject.Qt.QAction.trigger >/dev/null
}
screenshot() {  # FILE
  ffmpeg -nostdin -v error -f x11grab -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 -y "$1"
}
wait_for() {  # TRIES COMMAND...: until the command succeeds, 0.2 s apart
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}

# Slow on a busy machine: up to three minutes.
if ! wait_for 900 gdbus introspect --session -d "$service" -o "$window"; then
  screenshot "$out/startup.png" || true
  echo "Kdenlive did not come up in three minutes (what the screen showed: $out/startup.png)" >&2
  exit 1
fi

# Saved once through the Save As dialog, typed into as a user does; from then
# on each save goes to that file. A save is also how this script sees that
# Kdenlive has done what it was asked: save_until CONDITION saves (whenever
# the project has changed since the last save) until the saved project meets
# the condition, for up to 30 s.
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
  for _ in $(seq 60); do
    rm -f "$project"
    action file_save
    wait_for 5 test -s "$project" && "$@" && return 0
    sleep 0.5
  done
  echo "Kdenlive's saved project never met: $*" >&2
  return 1
}
has_clip() { grep -q '<entry producer=' "$project"; }
has() { grep -q "<property name=\"mlt_service\">$1</property>" "$project"; }
lacks() { ! has "$1"; }
differs_from() { ! cmp -s "$project" "$1"; }

# The clip into the project bin, where it stays selected, and onto the
# timeline once Kdenlive has loaded it; each effect then goes onto the
# selected bin clip, which every use of it on the timeline renders with.
call addProjectClip "$clip"
for _ in $(seq 30); do
  sleep 1
  call addTimelineClip "$clip"
  rm -f "$project"
  action file_save
  wait_for 10 test -s "$project" && has_clip && break
done
has_clip || { echo "Kdenlive put no clip on the timeline" >&2; exit 1; }
screenshot "$out/timeline.png"
# The effect stack's tab, beside the audio mixer at the bottom right.
xdotool mousemove 1094 784 click 1

for step in "$@"; do
  id=${step%%:*}
  call addEffect "$id"
  save_until has "$id"
  sleep 1  # the panel drawn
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
  fi
  screenshot "$out/$id.png"
  cp "$project" "$out/$id.kdenlive"
  # Undone (the typed value first) for the next effect.
  [ "$step" != "$id" ] && action edit_undo
  action edit_undo
  save_until lacks "$id"
done
call exitApp || true
