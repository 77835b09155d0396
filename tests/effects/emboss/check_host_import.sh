#!/bin/sh
# usage: check_host_import.sh OBJDUMP MODULE [SYMBOL]
# With SYMBOL: MODULE must take SYMBOL from callback.dll when it is loaded,
# and (in win32, where imports name their library) nothing else from it.
# Without: MODULE must not need callback.dll.
set -u
objdump=$1 module=$2 symbol=${3:-}
if "$objdump" -p "$module" | grep -q 'file format pe'; then
  # The names listed under "DLL Name: callback.dll", up to the blank line.
  imports=$("$objdump" -p "$module" | awk '/DLL Name:/ {on = tolower($3) == "callback.dll"; next}
                                            on && NF == 0 {on = 0} on && $NF !~ /Bound-To/ {print $NF}')
elif "$objdump" -p "$module" | grep -q 'NEEDED *callback.dll'; then
  # ELF names no library per symbol: the library is needed and SYMBOL undefined.
  imports="callback.dll without $symbol"
  [ -n "$symbol" ] && "$objdump" -T "$module" | awk '/\*UND\*/ {print $NF}' | grep -qx "$symbol" && imports=$symbol
else
  imports=""
fi
if [ "$(echo $imports)" != "$symbol" ]; then
  echo "$module takes from callback.dll: '$(echo $imports)', expected '$symbol'"
  exit 1
fi
echo "$module: callback.dll imports '$(echo $imports)'"
