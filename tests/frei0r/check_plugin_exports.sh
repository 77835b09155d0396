#!/bin/sh
# usage: check_plugin_exports.sh READELF FREI0R_DIR
# Every frei0r plug-in exports the ten f0r_ functions and nothing else, and
# needs no library beyond the C and C++ run-times (no callback.dll).
set -u
readelf=$1 dir=$2
expected="f0r_construct f0r_deinit f0r_destruct f0r_get_param_info f0r_get_param_value f0r_get_plugin_info f0r_init f0r_set_param_value f0r_update f0r_update2 "
status=0 count=0
for plugin in "$dir"/*.so; do
  [ -e "$plugin" ] || { echo "no plug-ins in $dir"; exit 1; }
  count=$((count + 1))
  exports=$("$readelf" --dyn-syms -W "$plugin" | awk '$7 != "UND" && ($5 == "GLOBAL" || $5 == "WEAK") && $8 != "" {print $8}' |
            sed 's/@.*//' | sort -u | tr '\n' ' ')
  if [ "$exports" != "$expected" ]; then
    echo "$plugin exports: $exports"
    status=1
  fi
  needed=$("$readelf" -d -W "$plugin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  for library in $needed; do
    case $library in
      libstdc++.so.*|libm.so.*|libgcc_s.so.*|libc.so.*) ;;
      *) echo "$plugin needs $library"; status=1 ;;
    esac
  done
done
echo "$count plug-ins checked"
exit $status
