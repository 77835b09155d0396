#!/usr/bin/env bash
# Lists the functions of the 32-bit kernel code that call the 64-bit division
# helpers of libgcc (__divdi3, __udivdi3, __moddi3, __umoddi3, __divmoddi4,
# __udivmoddi4) or convert integers through x87 (fild, fist, fistp, fisttp),
# and fails on any function the allow-list does not account for.
#
#   check-win32-kernels.sh OBJDUMP ALLOW_LIST KERNEL_ARCHIVE...
#
# Whether a place is in a hot loop is judged per function, by a person: the
# compiler inlines a kernel's set-up and its pixel loops into one function,
# lays cold blocks out after a loop and jumps back into it (so address ranges
# closed by backward jumps are no measure of loop nesting), and a loop's trip
# count (256 table entries or every Pixel) is not in the code at all. Each
# entry of the allow-list (kernel | function | reason, as kernel-allow-list.sh
# says) names a function and says why its places are not in a hot loop, or
# that they are known and due to go.
set -euo pipefail
source "$(dirname "$0")/kernel-allow-list.sh"

check_arguments "$0" "$@"
objdump=$1
allow=$2
shift 2

# kernel|function|what (helper or x87 mnemonic) xCOUNT: one line each.
places() {
  local archive
  for archive in "$@"; do
    "$objdump" -dr --no-show-raw-insn -C "$archive" | awk -v kernel="$(kernel_of "$archive")" "$bare_name_awk"'
      function place(what,   key) {
        key = kernel "|" fn "|" what
        if (!(key in count)) order[++n] = key
        ++count[key]
      }
      /^[0-9a-f]+ <.*>:$/ { fn = bare(substr($0, index($0, "<") + 1, length($0) - index($0, "<") - 2)); next }
      # A relocation line: a call (or tail jump) to a helper is the
      # instruction before it.
      /^\t\t\t[0-9a-f]+: / {
        if (lastCall && $NF ~ /^_*(u?divdi3|u?moddi3|u?divmoddi4)$/) {
          sub(/^_*/, "__", $NF)
          place($NF)
        }
        next
      }
      /^ *[0-9a-f]+:\t/ {
        split($0, part, "\t")
        split(part[2], word, " ")
        lastCall = word[1] == "call" || word[1] == "jmp"
        if (word[1] ~ /^f(ild|ist|istp|isttp)[lsq]?[lq]?$/) place(word[1])
      }
      END { for (i = 1; i <= n; ++i) print order[i] " x" count[order[i]] }'
  done
}

# Collected first, so that a failing objdump fails the check.
found=$(places "$@")
compare_with_allow_list "$allow" "$found"
