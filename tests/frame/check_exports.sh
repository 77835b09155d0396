#!/bin/sh
# usage: check_exports.sh native|win32 TOOL PLUGIN_DIR
set -u
build=$1 tool=$2 dir=$3
status=0 count=0
for module in "$dir"/*.vfx; do
  [ -e "$module" ] || { echo "no modules in $dir"; exit 1; }
  count=$((count + 1))
  if [ "$build" = native ]; then
    exports=$("$tool" -D --defined-only "$module" | awk '{print $3}' | sort | tr '\n' ' ')
  else
    exports=$("$tool" -p "$module" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
              awk '/\]/ {print $NF}' | grep -v Table | sort | tr '\n' ' ')
    imports=$("$tool" -p "$module" | awk '/DLL Name:/ {print tolower($3)}' | sort -u | tr '\n' ' ')
    for dll in $imports; do
      case $dll in
        kernel32.dll|user32.dll|msvcrt.dll|callback.dll) ;;
        *) echo "$module imports $dll"; status=1 ;;
      esac
    done
  fi
  if [ "$exports" != "ENTRYPOINT " ]; then
    echo "$module exports: $exports"
    status=1
  fi
done
echo "$count modules checked"
exit $status
