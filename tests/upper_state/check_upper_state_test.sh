#!/usr/bin/env bash
# check-upper-state.sh on a small archive of hand-written functions
# (dirty_exits.s): it must name every Dirty* function and nothing else, fail
# while any is unlisted, pass once all are listed, and fail on a stale entry.
#
#   check_upper_state_test.sh CHECK OBJDUMP CXX AR FIXTURE
set -euo pipefail
check=$1 objdump=$2 cxx=$3 ar=$4 fixture=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$cxx" -c -x assembler "$fixture" -o "$work/dirty_exits.o"
"$ar" rcs "$work/libfixture_kernel.a" "$work/dirty_exits.o"
failed=0
fail() { echo "FAIL: $*"; failed=1; }

expected=$(grep -oE '^(Dirty[A-Za-z]+|_Z9WideStageRKDv8_f):' "$fixture" | tr -d : |
           sed 's/_Z9WideStageRKDv8_f/WideStage/' | sort -u)

echo "# nothing listed" > "$work/empty.allow"
status=0
out=$(bash "$check" "$objdump" "$work/empty.allow" "$work/libfixture_kernel.a") || status=$?
echo "$out"
[ "$status" -eq 1 ] || fail "unlisted faults gave status $status, not 1"
named=$(sed -n 's/^UNLISTED: fixture: \([^:]*\): .*/\1/p' <<< "$out" | sort -u)
[ "$named" = "$expected" ] || fail "named: $(echo $named); expected: $(echo $expected)"
grep -q "^UNLISTED: fixture: DirtyTailJump: upper state dirty: jumps to NarrowerPass at " <<< "$out" ||
  fail "the tail jump is not named with its target"
grep -q "^UNLISTED: fixture: DirtyPltCall: upper state dirty: calls memcpy at " <<< "$out" ||
  fail "the PLT call is not named with its target"

# Every fault listed: passes, each one shown as listed.
sed 's/^/fixture | /; s/$/ | the test fixture/' <<< "$expected" > "$work/all.allow"
status=0
out=$(bash "$check" "$objdump" "$work/all.allow" "$work/libfixture_kernel.a") || status=$?
[ "$status" -eq 0 ] || { echo "$out"; fail "every fault listed gave status $status, not 0"; }
grep -q '^UNLISTED' <<< "$out" && fail "a listed fault is shown as unlisted"

# An entry that matches nothing fails the check.
echo "fixture | CleanReturn | clears already" >> "$work/all.allow"
status=0
out=$(bash "$check" "$objdump" "$work/all.allow" "$work/libfixture_kernel.a") || status=$?
[ "$status" -eq 1 ] || fail "a stale entry gave status $status, not 1"
grep -q "^STALE:    allow-list entry 'fixture|CleanReturn'" <<< "$out" || fail "the stale entry is not named"

exit $failed
