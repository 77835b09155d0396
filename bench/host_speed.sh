#!/usr/bin/env bash
# The speed of what users run, at 1920x1080 on H.264 clips ffmpeg makes from
# testsrc2: `vfx render` end to end against ffmpeg doing the same conversions,
# the same effect (our frei0r plug-in) and the same encoder in one process;
# each heavy frei0r plug-in in ffmpeg and in melt at VFX_THREADS=1 and on more
# threads; a chain of two plug-ins in ffmpeg against the sum of each alone.
# Every row's runs are interleaved round by round and their medians compared,
# so that a ratio is measured side by side in one run.
#
#   host_speed.sh [NATIVE_BUILD_FOLDER]   (default build/native)
#
# ROUNDS (default 3), FRAMES (the light clip, default 250) and HEAVY_FRAMES
# (the heavy plug-ins' clip, default 40) in the environment change how long it
# runs. BASELINE_FREI0R, a folder of frei0r plug-ins of another build, adds
# them to the melt rows, which then measure the default against them. A host that is not installed has its table skipped with the reason.
set -euo pipefail
export LC_ALL=C

build=$(realpath "${1:-build/native}")
vfx=$build/host/vfx
frei0r=$build/frei0r
rounds=${ROUNDS:-3}
frames=${FRAMES:-250}
heavy_frames=${HEAVY_FRAMES:-40}
[ -x "$vfx" ] || { echo "no vfx in $build: build it first (make native)" >&2; exit 2; }
command -v ffmpeg > /dev/null || { echo "ffmpeg is not on PATH: no host rows"; exit 0; }

work=$build/bench/host_runs
mkdir -p "$work"
cpus=$(nproc)
# The plug-ins' thread count is set per row; a run that sets none takes the default.
unset VFX_THREADS
export FREI0R_PATH=$frei0r

# The clips, made once per size and kept.
clip() {
  local n=$1 path=$work/testsrc2_1080p_$1.mp4
  if [ ! -s "$path" ]; then
    ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=25 -frames:v "$n" -c:v libx264 \
      -pix_fmt yuv420p -y "$path.part.mp4"
    mv "$path.part.mp4" "$path"
  fi
  echo "$path"
}
light=$(clip "$frames")
heavy=$(clip "$heavy_frames")

# What vfx does to an untagged H.264 clip and an .mp4 output (its decoder's
# and encoder's arguments): BT.709 limited range to full-range bgra and back,
# libx264 at its defaults, bit-exact.
decode_filters="scale=in_color_matrix=bt709:in_range=tv:out_range=pc:flags=neighbor+accurate_rnd+full_chroma_int"
decode_filters+=",format=bgra"
encode_filters="scale=out_color_matrix=bt709:out_range=tv:flags=area+accurate_rnd+full_chroma_int"
encode_filters+=",setparams=colorspace=bt709:range=tv:color_trc=bt709:color_primaries=bt709,format=yuv420p"
encoder=(-c:v libx264 -colorspace bt709 -color_range tv -color_trc bt709 -color_primaries bt709
         -fflags +bitexact -flags:v +bitexact -vsync passthrough)

# Proportional set size (KiB) of the process `root` and all its descendants.
tree_kib() {
  local files
  files=$(ps -e -o pid=,ppid= | awk -v root="$1" '
    { children[$2] = children[$2] " " $1 }
    END {
      n = split(root, queue, " ")
      for (i = 1; i <= n; ++i) {
        printf "/proc/%s/smaps_rollup ", queue[i]
        m = split(children[queue[i]], more, " ")
        for (j = 1; j <= m; ++j) queue[++n] = more[j]
      }
    }')
  # shellcheck disable=SC2086
  # A process may end between ps and cat.
  { cat $files 2> /dev/null || true; } | awk '/^Pss:/ { sum += $2 } END { print sum + 0 }'
}

# Runs a command (after ENV=VALUE words, set for it alone) and sets
# `seconds`, and with `sample=1` `peak_mib`: the largest proportional set
# size of its process tree, sampled every 0.1 s. A failure ends the bench with
# the command's messages.
run() {
  local stamp=$work/stamp pid start stop status peak=0 kib
  rm -f "$stamp"
  (
    while [[ "${1:-}" == *=* ]]; do export "${1?}"; shift; done
    start=$EPOCHREALTIME
    status=0
    "$@" > "$work/messages" 2>&1 || status=$?
    echo "$start $EPOCHREALTIME $status" > "$stamp"
  ) &
  pid=$!
  while [ ! -s "$stamp" ]; do
    if [ "${sample:-0}" = 1 ]; then
      kib=$(tree_kib "$pid")
      [ "$kib" -gt "$peak" ] && peak=$kib
    fi
    sleep 0.1
  done
  wait "$pid"
  read -r start stop status < "$stamp"
  if [ "$status" != 0 ]; then
    echo "failed (status $status): $*" >&2
    cat "$work/messages" >&2
    exit 1
  fi
  seconds=$(awk -v a="$start" -v b="$stop" 'BEGIN { print b - a }')
  peak_mib=$(( peak / 1024 ))
}

# The checksum of each decoded frame of a video, one a line.
frame_hashes() { ffmpeg -v error -nostdin -i "$1" -map 0:v -f framemd5 - | awk -F', *' '!/^#/ { print $NF }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# A ratio of two numbers, to two places.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "—" }'; }
fps() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.1f", n / s }'; }
# Milliseconds a frame over `floor`'s seconds, to two places, not below 0.
extra_ms() { awk -v s="$1" -v f="$2" -v n="$3" 'BEGIN { v = (s - f) * 1000 / n; printf "%.2f", (v > 0 ? v : 0) }'; }
seconds() { awk -v s="$1" 'BEGIN { printf "%.2f", s }'; }
holds() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN { print (op == ">=" ? v >= g : v <= g) ? "yes" : "no" }'; }

# Times each variant of a row (name → command in the arrays `names` and
# `commands`, a command being one string of words) round by round: sets
# secs[name] (median seconds) and mib[name] (median peak MiB with sample=1).
declare -A secs mib
measure() {
  local round name
  declare -A all_s=() all_p=()
  for (( round = 0; round < rounds; ++round )); do
    for name in "${names[@]}"; do
      # shellcheck disable=SC2086
      eval "run ${commands[$name]//$'\n'/ }"
      all_s[$name]+=" $seconds"
      all_p[$name]+=" $peak_mib"
    done
  done
  for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    secs[$name]=$(median ${all_s[$name]})
    # shellcheck disable=SC2086
    mib[$name]=$(median ${all_p[$name]})
  done
}

frame_mib=$(( 1920 * 1080 * 4 / 1048576 ))
echo
echo "What users run, 1920x1080 H.264 (testsrc2), medians of $rounds interleaved rounds;" \
     "CPUs this process may use: $cpus (the machine has $(nproc --all))"

# vfx render against ffmpeg with the frei0r plug-in, each writing .mp4.
echo
echo "vfx render (decoder, module, encoder: separate processes) against ffmpeg with the same conversions, the" \
     "same effect as a frei0r plug-in and the same encoder in one process; memory: proportional set size of" \
     "the whole process tree at its peak"
echo
echo "| effect | frames | run | s | fps | fps past the start | ×ffmpeg | ×(-j 1) | ×(-j 1) past the start |" \
     "peak MiB | same frames as ffmpeg into the encoder (encoded) | goal | holds |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for effect in lighten bellsoft; do
  input=$light n=$frames
  [ "$effect" = bellsoft ] && input=$heavy n=$heavy_frames
  names=("ffmpeg + frei0r" "vfx default -j" "vfx -j 1" "vfx -j 8" "vfx one frame")
  declare -A commands=(
    ["ffmpeg + frei0r"]="ffmpeg -v error -nostdin -i '$input' -map 0:v:0
      -vf '$decode_filters,frei0r=filter_name=vfx_$effect,$encode_filters' ${encoder[*]} -y '$work/ffmpeg.mp4'"
    ["vfx default -j"]="'$vfx' render $effect -i '$input' -o '$work/vfx.mp4' -q"
    ["vfx -j 1"]="'$vfx' render $effect -i '$input' -o '$work/vfx.mp4' -q -j 1"
    ["vfx -j 8"]="'$vfx' render $effect -i '$input' -o '$work/vfx.mp4' -q -j 8"
    ["vfx one frame"]="'$vfx' render $effect -i '$input' -o '$work/one.mp4' -q -j 1 --frames 1")
  sample=1 measure
  # The same work: the same frames into the encoder (five, as raw bgra), and
  # the same encoded frames (the last run of each wrote its file).
  same=no encoded=no
  if cmp -s <("$vfx" render "$effect" -i "$input" -o - --frames 5 -j 1 -q) \
            <(ffmpeg -v error -nostdin -i "$input" -map 0:v:0 -vf "$decode_filters,frei0r=filter_name=vfx_$effect" \
                -frames:v 5 -f rawvideo -pix_fmt bgra -); then
    same=yes
  fi
  cmp -s <(frame_hashes "$work/ffmpeg.mp4") <(frame_hashes "$work/vfx.mp4") && encoded=yes
  # Past vfx's fixed start (output check, probe, first frame): the other
  # frames over the time beyond a one-frame render's.
  start=${secs[vfx one frame]}
  past() { awk -v n="$n" -v s="$1" -v f="$start" 'BEGIN { if (s > f) printf "%.1f", (n - 1) / (s - f); else print 0 }'; }
  steady_one=$(past "${secs[vfx -j 1]}")
  for name in "${names[@]}"; do
    [ "$name" = "vfx one frame" ] && continue
    goal=— ok=— steady=— steady_ratio=— by_one=—
    if [[ "$name" == vfx* ]]; then
      steady=$(past "${secs[$name]}")
      steady_ratio=$(ratio "$steady" "$steady_one")
      by_one=$(ratio "${secs[vfx -j 1]}" "${secs[$name]}")
    fi
    case "$effect|$name" in
      "lighten|vfx default -j")
        goal="≥ 0.9× ffmpeg"; ok=$(holds "$(ratio "${secs[ffmpeg + frei0r]}" "${secs[$name]}")" ">=" 0.9) ;;
      "bellsoft|vfx -j 8")
        goal="≥ 6× -j 1 past the start"; ok=$(holds "$steady_ratio" ">=" 6) ;;
    esac
    echo "| $effect | $n | $name | $(seconds "${secs[$name]}") | $(fps "$n" "${secs[$name]}") | $steady |" \
         "$(ratio "${secs[ffmpeg + frei0r]}" "${secs[$name]}") | $by_one | $steady_ratio | ${mib[$name]} |" \
         "$( [[ "$name" == vfx* ]] && echo "$same (encoded: $encoded)" || echo —) | $goal | $ok |"
  done
  one=${mib[vfx -j 1]} eight=${mib[vfx -j 8]}
  limit=$(( one + 8 * 3 * frame_mib ))
  echo "| $effect | $n | tree at -j 8 against -j 1 + 8 × 3 frames | — | — | — | — | — | — | $eight (limit $limit) | — |" \
       "≤ -j 1 + 8 × 3 frames | $( [ "$eight" -le "$limit" ] && echo yes || echo no) |"
  unset commands
done

# The heavy plug-ins in ffmpeg on the first 10 frames of a clip, decoded and
# converted to bgra as above once and looped, then dropped: the plug-in's own
# cost is its run's time over the same run without it, so that neither the
# decoder nor the single-threaded conversion bounds it. Each plug-in gets
# frames enough for about two seconds on one thread.
heavy_plugins=(bellsoft discsoft haloedge quicksoft rgbkeyer)
declare -A plugin_frames=([bellsoft]=12 [discsoft]=20 [haloedge]=40 [quicksoft]=200 [rgbkeyer]=400)
looped() {  # FRAMES FILTERS: the command of ffmpeg over the looped frames
  echo "ffmpeg -v error -nostdin -i '$heavy' -map 0:v:0 -vf '$decode_filters,loop=loop=-1:size=10:start=0$2'" \
       "-frames:v $1 -f null -"
}
echo
echo "frei0r plug-ins in ffmpeg over 10 decoded bgra frames looped, dropped (null output): ms a frame over the" \
     "same run without the plug-in, by VFX_THREADS; load average before it (other work leaves the" \
     "threads fewer CPUs): $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo
echo "| plug-in | frames | at 1 | at 8 | at $cpus | ×1 at 8 | ×1 at $cpus | goal | holds |"
echo "|---|---|---|---|---|---|---|---|---|"
names=()
declare -A commands=()
for plugin in "${heavy_plugins[@]}"; do
  n=${plugin_frames[$plugin]}
  names+=("floor $plugin")
  commands["floor $plugin"]=$(looped "$n" "")
  for threads in 1 8 "$cpus"; do
    names+=("$plugin $threads")
    commands["$plugin $threads"]="VFX_THREADS=$threads $(looped "$n" ",frei0r=filter_name=vfx_$plugin")"
  done
done
sample=0 measure
for plugin in "${heavy_plugins[@]}"; do
  n=${plugin_frames[$plugin]} floor=${secs[floor $plugin]}
  one=$(extra_ms "${secs[$plugin 1]}" "$floor" "$n")
  eight=$(extra_ms "${secs[$plugin 8]}" "$floor" "$n")
  all=$(extra_ms "${secs[$plugin $cpus]}" "$floor" "$n")
  speedup=$(ratio "$one" "$eight")
  echo "| $plugin | $n | $one | $eight | $all | $speedup | $(ratio "$one" "$all") | ≥ 5× at 8 |" \
       "$(holds "$speedup" ">=" 5) |"
done
unset commands

# The same in melt, rendering 8 frames at once (real_time=-8) from the clips,
# written as raw bgra to /dev/null; the floor is the same without a filter.
# The default is measured against one thread, or against the plug-ins of
# BASELINE_FREI0R where given.
echo
if command -v melt > /dev/null; then
  baseline=${BASELINE_FREI0R:-}
  declare -A melt_clip=([bellsoft]=$heavy [discsoft]=$heavy [haloedge]=$heavy [quicksoft]=$light [rgbkeyer]=$light)
  declare -A clip_frames=([$heavy]=$heavy_frames [$light]=$frames)
  melt_run() {  # CLIP [FILTER]
    echo "melt -quiet -profile atsc_1080p_25 '$1' ${2:+-filter frei0r.$2} -consumer avformat:/dev/null f=rawvideo" \
         "vcodec=rawvideo pix_fmt=bgra an=1 real_time=-8"
  }
  against=1
  [ -n "$baseline" ] && against=baseline
  echo "frei0r plug-ins in melt with real_time=-8 (8 frames at once), written as raw bgra to /dev/null, by" \
       "VFX_THREADS (default: unset): fps of the whole run, and ms a frame over the same run without the" \
       "filter${baseline:+; baseline: the plug-ins of $baseline, VFX_THREADS unset}"
  echo
  echo "| plug-in | frames | fps at 1 | fps default |${baseline:+ fps baseline |} ×$against at default |" \
       "ms at 1 | ms default | goal | holds |"
  echo "|---|---|---|---|---|---|---|---|---|${baseline:+---|}"
  names=("floor $heavy" "floor $light")
  declare -A commands=(["floor $heavy"]=$(melt_run "$heavy") ["floor $light"]=$(melt_run "$light"))
  for plugin in "${heavy_plugins[@]}"; do
    names+=("$plugin 1" "$plugin default")
    commands["$plugin 1"]="VFX_THREADS=1 $(melt_run "${melt_clip[$plugin]}" "vfx_$plugin")"
    commands["$plugin default"]=$(melt_run "${melt_clip[$plugin]}" "vfx_$plugin")
    if [ -n "$baseline" ]; then
      names+=("$plugin baseline")
      commands["$plugin baseline"]="FREI0R_PATH='$baseline' $(melt_run "${melt_clip[$plugin]}" "vfx_$plugin")"
    fi
  done
  sample=0 measure
  for plugin in "${heavy_plugins[@]}"; do
    clip=${melt_clip[$plugin]}
    n=${clip_frames[$clip]}
    one=$(extra_ms "${secs[$plugin 1]}" "${secs[floor $clip]}" "$n")
    all=$(extra_ms "${secs[$plugin default]}" "${secs[floor $clip]}" "$n")
    speedup=$(ratio "${secs[$plugin $against]}" "${secs[$plugin default]}")
    echo "| $plugin | $n | $(fps "$n" "${secs[$plugin 1]}") | $(fps "$n" "${secs[$plugin default]}") |" \
         "${baseline:+$(fps "$n" "${secs[$plugin baseline]:-1}") |} $speedup | $one | $all |" \
         "not slower than $against (≥ 0.9×) | $(holds "$speedup" ">=" 0.9) |"
  done
  unset commands
else
  echo "melt is not on PATH: no melt rows"
fi

# Two plug-ins one after the other in ffmpeg against each alone, over the
# looped frames as above, on one thread so that the sum is the plug-ins' own
# work.
chain_frames=300
echo
echo "A chain of two frei0r plug-ins in ffmpeg against the sum of each alone, $chain_frames looped frames," \
     "VFX_THREADS=1: ms a frame over the same run without plug-ins"
echo
echo "| chain | first alone | second alone | sum | chain | ×sum | goal | holds |"
echo "|---|---|---|---|---|---|---|---|"
for pair in "huebalance rgbkeyer" "tonecontrast rgbkeyer"; do
  read -r first second <<< "$pair"
  names=(floor first second chain)
  declare -A commands=(
    [floor]="$(looped $chain_frames "")"
    [first]="VFX_THREADS=1 $(looped $chain_frames ",frei0r=filter_name=vfx_$first")"
    [second]="VFX_THREADS=1 $(looped $chain_frames ",frei0r=filter_name=vfx_$second")"
    [chain]="VFX_THREADS=1 $(looped $chain_frames ",frei0r=filter_name=vfx_$first,frei0r=filter_name=vfx_$second")")
  sample=0 measure
  a=$(extra_ms "${secs[first]}" "${secs[floor]}" "$chain_frames")
  b=$(extra_ms "${secs[second]}" "${secs[floor]}" "$chain_frames")
  c=$(extra_ms "${secs[chain]}" "${secs[floor]}" "$chain_frames")
  sum=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a + b }')
  times=$(ratio "$c" "$sum")
  echo "| vfx_$first, vfx_$second | $a | $b | $sum | $c | $times | ≤ 1.1× sum | $(holds "$times" "<=" 1.1) |"
  unset commands
done
