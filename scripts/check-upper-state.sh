#!/usr/bin/env bash
# Lists the functions of the kernel archives that leave the upper halves of
# the vector registers dirty (after using a ymm or zmm register) when they
# return, jump to other code or call out, and fails on any the allow-list does
# not account for. Legacy SSE code that runs while that state is dirty pays
# for it on every instruction (or on a state transition), which made a kernel
# run after another up to four times slower.
#
#   check-upper-state.sh OBJDUMP ALLOW_LIST KERNEL_ARCHIVE...
#
# Each function's own code is followed along its jumps: it starts clean (as
# its caller leaves it), a ymm or zmm operand dirties it and vzeroupper or
# vzeroall clears it. With the state dirty,
#   - a return, a jump out of the function (a tail call, also through a
#     register, or to a section of cold code) and a call are faults, unless
#     the code called or jumped to is a function of these archives that
#     clears the state itself: it runs no legacy SSE before it clears, and
#     clears on every way out (the same rule, applied with the state dirty on
#     entry);
#   - a legacy SSE instruction (an xmm operand without a VEX mnemonic) is a
#     fault.
# A call returns with the state clean: every function called obeys this rule
# or the ABI's. Calls through the PLT or a register reach code not in these
# archives, so they are faults when dirty. A function that takes a 256- or
# 512-bit vector by value (its parameter list says so) is part of its
# callers' vector code: it may return with the state dirty, calls and jumps to
# it are no faults, and the state is dirty after them.
#
# The allow-list's entries (kernel | function | reason) are as
# kernel-allow-list.sh says.
set -euo pipefail
source "$(dirname "$0")/kernel-allow-list.sh"

check_arguments "$0" "$@"
objdump=$1
allow=$2
shift 2

# Every archive's disassembly, each after a line naming its kernel.
disassembly() {
  local archive
  for archive in "$@"; do
    echo "@kernel $(kernel_of "$archive")"
    "$objdump" -dr --no-show-raw-insn -C "$archive" || exit 3
  done
}

# One line per fault: kernel|function|upper state dirty: what at ADDRESS.
# The last line counts the functions that use ymm or zmm registers: "#wide N".
faults() {
  disassembly "$@" | awk "$bare_name_awk"'
    # Whether the parameter list of `name` holds a vector of 32 or 64 bytes by
    # value (passed in ymm or zmm registers).
    function takesWide(name,   list) {
      list = substr(name, length(bare(name)) + 1)
      return list ~ /(char|bool) __vector\((32|64)\)[,)]/ || list ~ /short __vector\((16|32)\)[,)]/ ||
             list ~ /(int|float) __vector\((8|16)\)[,)]/ || list ~ /(long|double) __vector\((4|8)\)[,)]/
    }
    function startFunction(name) {
      ++nf
      fname[nf] = name
      fwideArgs[nf] = takesWide(name)
      fkernel[nf] = kernel
      first[nf] = ni + 1
      last[nf] = ni
      byName[name] = nf
    }
    /^@kernel / { kernel = $2; next }
    /^[0-9a-f]+ <.*>:$/ {
      startFunction(substr($0, index($0, "<") + 1, length($0) - index($0, "<") - 2))
      next
    }
    # A relocation names what the instruction before it reaches.
    /^\t\t\t[0-9a-f]+: [A-Za-z0-9_]+\t/ {
      if (ni > 0 && kind[ni] != "") {
        name = $0
        sub(/^\t\t\t[0-9a-f]+: [A-Za-z0-9_]+\t/, "", name)
        sub(/[-+]0x[0-9a-f]+$/, "", name)
        reloc[ni] = name
      }
      next
    }
    /^ *[0-9a-f]+:\t/ && nf > 0 {
      split($0, part, "\t")
      sub(/:$/, "", part[1])
      gsub(/ /, "", part[1])
      text = part[2]
      # Prefixes that do not change what the instruction is.
      while (text ~ /^(rep|repz|repnz|notrack|bnd|ds|cs) /) sub(/^[a-z]+ /, "", text)
      mnemonic = text
      sub(/ .*/, "", mnemonic)
      ++ni
      last[nf] = ni
      addr[ni] = part[1]
      where[nf, part[1]] = ni
      wide[ni] = text ~ /%[yz]mm/
      if (wide[ni]) fwide[nf] = 1
      legacy[ni] = text ~ /%xmm/ && mnemonic !~ /^v/
      kind[ni] = ""
      if (mnemonic ~ /^vzero(upper|all)$/) kind[ni] = "clear"
      else if (mnemonic ~ /^ret/) kind[ni] = "ret"
      else if (mnemonic ~ /^(ud2|hlt)$/) kind[ni] = "stop"
      else if (mnemonic ~ /^call/) kind[ni] = "call"
      else if (mnemonic ~ /^jmp/) kind[ni] = "jmp"
      else if (mnemonic ~ /^(j[a-z]+|loop[a-z]*)$/) kind[ni] = "jcc"
      target[ni] = ""
      direct[ni] = ""
      if (kind[ni] ~ /^(call|jmp|jcc)$/) {
        operand = text
        sub(/^[^ ]+ +/, "", operand)
        if (operand ~ /^\*/) {
          direct[ni] = "indirect"
        } else {
          direct[ni] = operand
          sub(/ .*/, "", direct[ni])
          if (index(operand, "<") > 0) {
            target[ni] = substr(operand, index(operand, "<") + 1)
            sub(/>$/, "", target[ni])
            sub(/\+0x[0-9a-f]+$/, "", target[ni])
          }
        }
      }
      owner[ni] = nf
      reloc[ni] = ""
    }
    # Where instruction i goes other than on to the next one: an index of its
    # own function, or "" for code outside it.
    function inside(i,   f, a) {
      if (kind[i] == "call" || reloc[i] != "" || direct[i] == "indirect" || direct[i] == "") return ""
      f = owner[i]
      a = direct[i]
      return ((f, a) in where) ? where[f, a] : ""
    }
    function outsideName(i) {
      if (direct[i] == "indirect") return "through a register"
      return reloc[i] != "" ? reloc[i] : target[i]
    }
    # Whether the outside code instruction i reaches clears the state itself.
    function clearing(i,   name) {
      name = outsideName(i)
      return (name in byName) && clears[byName[name]]
    }
    # Whether the outside code instruction i reaches takes wide vectors.
    function widePart(i,   name) {
      name = outsideName(i)
      return (name in byName) && fwideArgs[byName[name]]
    }
    function fault(f, i, what) {
      found[f, i] = what
    }
    # Follows function f from its entry in state `entry` (0 clean, 1 dirty);
    # returns the number of faults, recorded in found[] when `record`.
    function follow(f, entry, record,   i, s, n, out, j, pending, count, what, stack, top) {
      for (i = first[f]; i <= last[f]; ++i) state[i] = -1
      if (first[f] > last[f]) return 0
      count = 0
      top = 0
      state[first[f]] = entry
      stack[++top] = first[f]
      while (top > 0) {
        i = stack[top--]
        s = state[i]
        what = ""
        if (s == 1 && legacy[i]) what = "legacy SSE at " addr[i]
        if (s == 1 && kind[i] == "ret" && !fwideArgs[f]) what = "returns at " addr[i]
        if (s == 1 && kind[i] ~ /^(call|jmp|jcc)$/ && inside(i) == "" && !clearing(i) && !widePart(i))
          what = (kind[i] == "call" ? "calls " : "jumps to ") outsideName(i) " at " addr[i]
        if (what != "" && !((f, i) in seen)) {
          seen[f, i] = 1
          ++count
          if (record) fault(f, i, what)
        }
        out = s
        if (kind[i] == "clear") out = 0
        else if (wide[i]) out = 1
        else if (kind[i] == "call") out = widePart(i)
        # Successors: the next instruction unless control never falls
        # through, and a jump inside the function.
        if (kind[i] == "jmp" || kind[i] == "jcc") {
          j = inside(i)
          if (j != "" && state[j] < out) { state[j] = out; stack[++top] = j }
        }
        if (kind[i] != "ret" && kind[i] != "jmp" && kind[i] != "stop" && i < last[f]) {
          j = i + 1
          if (state[j] < out) { state[j] = out; stack[++top] = j }
        }
      }
      return count
    }
    END {
      # Which functions clear a dirty state themselves: grown until nothing
      # changes, as one that calls another may clear only once that one does.
      do {
        changed = 0
        for (f = 1; f <= nf; ++f) {
          if (clears[f]) continue
          delete seen
          if (follow(f, 1, 0) == 0) { clears[f] = 1; changed = 1 }
        }
      } while (changed)
      delete seen
      widecount = 0
      for (f = 1; f <= nf; ++f) {
        if (fwide[f]) ++widecount
        follow(f, 0, 1)
      }
      for (key in found) {
        split(key, k, SUBSEP)
        print fkernel[k[1]] "|" bare(fname[k[1]]) "|upper state dirty: " found[key]
      }
      print "#wide " widecount
    }' | sort -u
}

# Collected first, so that a failing objdump fails the check.
found=$(faults "$@")
echo "$(sed -n 's/^#wide //p' <<< "$found") functions use ymm or zmm registers"
compare_with_allow_list "$allow" "$(grep -v '^#wide ' <<< "$found" || true)"
