# The parts the kernel checks (check-win32-kernels.sh, check-upper-state.sh)
# share, sourced by each: the arguments, the demangled name without its
# parameter list, and the comparison of what was found with the allow-list.
#
# An allow-list's entries are
#
#   kernel | function | reason
#
# kernel is the archive's name without lib and _kernel.a; function is the
# demangled name without its parameter list. An entry that matches nothing
# found fails too, so the list stays a record of what is there.

# check_arguments "$0" "$@": OBJDUMP ALLOW_LIST KERNEL_ARCHIVE..., each file there.
check_arguments() {
  local script=$1
  shift
  if [ $# -lt 3 ]; then
    echo "usage: $script OBJDUMP ALLOW_LIST KERNEL_ARCHIVE..." >&2
    exit 2
  fi
  local file
  for file in "${@:2}"; do
    [ -f "$file" ] || { echo "no such file: $file" >&2; exit 2; }
  done
}

# The kernel an archive holds: its name without lib and _kernel.a.
kernel_of() {
  local kernel
  kernel=$(basename "$1" .a)
  kernel=${kernel#lib}
  echo "${kernel%_kernel}"
}

# An awk function: a demangled name without its parameter list, up to the
# parenthesis that matches the last one (a clone suffix such as
# " [clone .cold]" is kept out).
bare_name_awk='
  function bare(name,   i, c, level) {
    sub(/ \[clone [^]]*\]$/, "", name)
    level = 0
    for (i = length(name); i > 0; --i) {
      c = substr(name, i, 1)
      if (c == ")") ++level
      else if (c == "(" && --level == 0) return substr(name, 1, i - 1)
    }
    return name
  }'

# compare_with_allow_list ALLOW_LIST FOUND: FOUND holds a line per place,
# kernel|function|what. Prints each as listed or UNLISTED, and each entry
# that matches none as STALE; returns 1 when any is unlisted or stale.
compare_with_allow_list() {
  local allow=$1 found=$2 entries failed=0 kernel function what entry
  # The entries without comments and blank lines, fields trimmed: kernel|function.
  entries=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$allow" |
            awk -F'|' '{ for (i = 1; i <= 2; ++i) { gsub(/^[ \t]+|[ \t]+$/, "", $i) } print $1 "|" $2 }')
  declare -A used=()
  while IFS='|' read -r kernel function what; do
    [ -n "$kernel" ] || continue
    if grep -qxF -- "$kernel|$function" <<< "$entries"; then
      used[$kernel|$function]=1
      echo "listed:   $kernel: $function: $what"
    else
      echo "UNLISTED: $kernel: $function: $what"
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
  return $failed
}
