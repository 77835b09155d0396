# Sourced by a script that drives an editor under X: a home of its own
# ($home, removed on exit) and a display of its own (an Xvfb of 1600 x 1000,
# DISPLAY set); every process whose id is added to `pids` is ended by that id
# on exit, the last started first. Needs $out, the folder for xvfb.log.
home=$(mktemp -d)
pids=()
x_session_cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$home"
}
trap x_session_cleanup EXIT

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share XDG_RUNTIME_DIR=$home/run
export XDG_CACHE_HOME=$home/.cache QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# Xvfb picks a free number and writes it on fd 4; a loaded machine can take
# seconds to start it.
Xvfb -displayfd 4 -screen 0 1600x1000x24 -nolisten tcp 4>"$home/display" >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$home/display" ] && break; sleep 0.1; done
export DISPLAY=:$(cat "$home/display")

screenshot() {  # FILE: the whole screen
  ffmpeg -nostdin -v error -f x11grab -video_size 1600x1000 -i "$DISPLAY" -frames:v 1 -y "$1"
}
wait_for() {  # TRIES COMMAND...: until the command succeeds, 0.2 s apart
  local tries=$1
  shift
  for _ in $(seq "$tries"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.2; done
  return 1
}
