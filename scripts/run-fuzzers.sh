#!/usr/bin/env bash
# run-fuzzers.sh SECONDS: replays the committed regression inputs
# (fuzz/regressions/TARGET/) through every fuzz target of build/fuzz, then
# fuzzes each target for SECONDS (0: replay only), several at once. New
# inputs go to build/fuzz/corpus/TARGET/, logs to build/fuzz/logs/. Fails
# when any target reports; prints executions and coverage per target.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
seconds=${1:-60}
jobs=${JOBS:-$(nproc)}
mkdir -p "$build/logs" "$build/artifacts"

run_one() {
  local name=$1 seconds=$2 build=build/fuzz
  local regressions=fuzz/regressions/$name corpus=$build/corpus/$name log=$build/logs/$name.log
  mkdir -p "$corpus"
  local seeds=()
  [ -d "$regressions" ] && seeds=("$regressions")
  # A slow input is a fault too: no input may take more than 10 s.
  local options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "-artifact_prefix=$build/artifacts/$name-")
  if [ ${#seeds[@]} -gt 0 ]; then
    if ! "$build/$name" "${options[@]}" -runs=0 "$regressions" >"$log.replay" 2>&1; then
      echo "$name: a regression input fails (see $log.replay)"; return 1
    fi
  fi
  local replayed=0
  [ ${#seeds[@]} -gt 0 ] && replayed=$(ls "$regressions" | wc -l)
  [ "$seconds" -gt 0 ] || { echo "$name: $replayed regression inputs replayed"; return 0; }
  if ! "$build/$name" "${options[@]}" -max_total_time="$seconds" "$corpus" "${seeds[@]}" >"$log" 2>&1; then
    echo "$name: FAILED (see $log; input in $build/artifacts/)"; return 1
  fi
  local runs cov
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  echo "$name: $replayed regression inputs replayed; $runs executions in ${seconds} s, $cov"
}
export -f run_one

xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds" < "$build/fuzzers.txt"
