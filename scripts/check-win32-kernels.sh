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
# entry of the allow-list names a function and says why its places are not in
# a hot loop, or that they are known and due to go:
#
#   kernel | function | reason
#
# kernel is the archive's name without lib and _kernel.a; function is the
# demangled name without its parameter list. An entry that matches no
# function fails too, so the list stays a record of what is there.
set -euo pipefail

if [ $# -lt 3 ]; then
  echo "usage: $0 OBJDUMP ALLOW_LIST KERNEL_ARCHIVE..." >&2
  exit 2
fi
objdump=$1
allow=$2
shift 2
for archive in "$allow" "$@"; do
  [ -f "$archive" ] || { echo "no such file: $archive" >&2; exit 2; }
done

# kernel, function, what (helper or x87 mnemonic), count: one line each.
places() {
  local archive kernel
  for archive in "$@"; do
    kernel=$(basename "$archive" .a)
    kernel=${kernel#lib}
    kernel=${kernel%_kernel}
    "$objdump" -dr --no-show-raw-insn -C "$archive" | awk -v kernel="$kernel" '
      # The name without its parameter list: up to the parenthesis that
      # matches the last one.
      function bare(name,   i, c, level) {
        level = 0
        for (i = length(name); i > 0; --i) {
          c = substr(name, i, 1)
          if (c == ")") ++level
          else if (c == "(" && --level == 0) return substr(name, 1, i - 1)
        }
        return name
      }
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
      END { for (i = 1; i <= n; ++i) print order[i] "|" count[order[i]] }'
  done
}

# The allow-list without comments and blank lines, fields trimmed: kernel|function.
entries=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$allow" |
          awk -F'|' '{ for (i = 1; i <= 2; ++i) { gsub(/^[ \t]+|[ \t]+$/, "", $i) } print $1 "|" $2 }')

# Collected first, so that a failing objdump fails the check.
found=$(places "$@")

failed=0
declare -A used=()
while IFS='|' read -r kernel function what count; do
  [ -n "$kernel" ] || continue
  if grep -qxF -- "$kernel|$function" <<< "$entries"; then
    used[$kernel|$function]=1
    echo "listed:   $kernel: $function: $what x$count"
  else
    echo "UNLISTED: $kernel: $function: $what x$count"
    failed=1
  fi
done <<< "$found"

while IFS= read -r entry; do
  [ -n "$entry" ] || continue
  if [ -z "${used[$entry]:-}" ]; then
    echo "STALE:    allow-list entry '$entry' matches nothing any more: remove it"
    failed=1
  fi
done <<< "$entries"

exit $failed
