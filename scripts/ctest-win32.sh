#!/usr/bin/env bash
# Runs the win32 tests under Wine. Wine has been seen, rarely, to crash a test
# program while starting it, before the program's own code ran. Only a failure
# of that kind is run once more: a test started through wine-run.sh whose
# output lacks GoogleTest's first line ("Running main() from ..."), i.e. the
# program never reached main. Any other failure counts at once, and so does a
# start-up crash that happens twice. Prints how many tests were retried.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}
build=build/win32
log=$build/Testing/Temporary/LastTest.log
failed_list=$build/Testing/Temporary/LastTestsFailed.log

ctest --preset win32 -j "$jobs"
status=$?
if [ $status -eq 0 ]; then
  echo "win32: 0 tests retried after a Wine start-up crash"
  exit 0
fi
[ -f "$failed_list" ] || exit $status

# The failed tests that never reached main under Wine, from ctest's log.
startup_crashes() {
  awk '
    /^[0-9]+\/[0-9]+ Testing: / { name = $3; wine = 0; started = 0; output = 0; next }
    /^Command: / { wine = index($0, "wine-run.sh") > 0; next }
    /^Output:/ { output = 1; next }
    output && /^Running main\(\) from / { started = 1 }
    /^<end of output>/ { output = 0 }
    /^Test Failed\./ { if (wine && !started) print name }
  ' "$log"
}

mapfile -t failed < <(cut -d: -f2 "$failed_list")
mapfile -t crashed < <(startup_crashes)
for test in "${failed[@]}"; do
  if ! printf '%s\n' "${crashed[@]}" | grep -qx -- "$test"; then
    echo "win32: $test failed (not a Wine start-up crash): no retry"
    exit 1
  fi
done

echo "win32: ${#crashed[@]} tests retried after a Wine start-up crash (no output from main): ${crashed[*]}"
pattern="^($(IFS='|'; echo "${crashed[*]}"))\$"
ctest --preset win32 -j "$jobs" -R "$pattern"
