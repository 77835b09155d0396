#!/usr/bin/env bash
# Checks that the objects of kernels' vector texts, each compiled for one
# instruction set (vfx_kernel_paths in cmake/vfx.cmake), define global symbols
# only inside that set's namespace. Anything else, such as an inline function
# of a library header emitted out of line, could be merged at link time with
# the copy the plain code calls, and the plain path would then run
# instructions the processor may not have.
#
#   check-path-objects.sh NM PATH OBJECT [PATH OBJECT]...
set -euo pipefail

if [ $# -lt 3 ] || [ $(( ($# - 1) % 2 )) -ne 0 ]; then
  echo "usage: $0 NM PATH OBJECT [PATH OBJECT]..." >&2
  exit 2
fi
nm=$1
shift
failed=0
while [ $# -gt 0 ]; do
  path=$1 object=$2
  shift 2
  [ -f "$object" ] || { echo "no such file: $object" >&2; exit 2; }
  # Defined symbols with global or weak binding: upper-case types but the
  # debugging ones (N), and the GNU unique ones (u); AddressSanitizer's
  # indicators of the text's own globals (in the sanitized tests) are no code.
  symbols=$("$nm" -C --defined-only "$object" |
            awk '$2 ~ /^[A-MO-Zu]$/ && $3 !~ /^(__odr_asan|DW\.ref)\./ { $1 = ""; $2 = ""; sub(/^  /, ""); print }')
  if [ -z "$symbols" ]; then
    echo "NOTHING:  $object defines no global symbol: not a vector text?"
    failed=1
  fi
  while IFS= read -r symbol; do
    [ -n "$symbol" ] || continue
    if [[ "$symbol" == "$path::"* || "$symbol" == "_$path::"* ]]; then
      echo "ok:       $path: $symbol"
    else
      echo "OUTSIDE:  $path: $symbol ($object)"
      failed=1
    fi
  done <<< "$symbols"
done
exit $failed
