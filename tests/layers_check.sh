#!/usr/bin/env bash
# Dependencies between the source areas point one way. Each area may use symbols defined
# by the areas below it, never by one above: an object file of an area whose undefined
# symbols are defined in a higher area fails the check. Symbols are read with nm from the
# object files, so calls through the exported C names count as much as C++ calls. Only
# plugin/ starts threads.
set -euo pipefail
objdir=$1   # .../CMakeFiles/fsulink_core.dir/src
src=$2      # the source tree's src/
# Lowest layer first; areas on one line share a layer and may use each other.
layers=(
  "platform"
  "records logging"
  "registry config network"
  "messages"
  "registration ac_monitor"
  "mqtt"
  "plugin"
)
declare -A rank
for i in "${!layers[@]}"; do
  for area in ${layers[$i]}; do rank[$area]=$i; done
done
declare -A owner
for obj in "$objdir"/*/*.o "$objdir"/*/*/*.o; do
  [ -e "$obj" ] || continue
  area=${obj#"$objdir"/}; area=${area%%/*}
  while read -r sym; do owner[$sym]=$area; done < <(nm --defined-only -g "$obj" | awk 'NF==3 && $2 ~ /[TDBRVW]/ {print $3}')
done
status=0
for obj in "$objdir"/*/*.o "$objdir"/*/*/*.o; do
  [ -e "$obj" ] || continue
  rel=${obj#"$objdir"/}; area=${rel%%/*}
  [ -n "${rank[$area]+x}" ] || { echo "unknown area: $area ($rel)"; status=1; continue; }
  while read -r sym; do
    if [ "$sym" = pthread_create ] && [ "$area" != plugin ]; then
      echo "$rel starts a thread; only plugin/ does"
      status=1
    fi
    def=${owner[$sym]-}
    [ -n "$def" ] || continue
    if [ "${rank[$def]}" -gt "${rank[$area]}" ]; then
      echo "$rel uses $(c++filt "$sym") from $def/, a higher area"
      status=1
    fi
  done < <(nm --undefined-only "$obj" | awk '{print $2}')
done
# Includes point the same way: a header-only piece of a higher area counts too.
if [ -d "$src" ]; then
  while IFS=: read -r file inc; do
    area=${file#"$src"/}; area=${area%%/*}
    used=${inc#*\"}; used=${used%%/*}
    [ -n "${rank[$used]+x}" ] && [ -n "${rank[$area]+x}" ] || continue
    if [ "${rank[$used]}" -gt "${rank[$area]}" ]; then
      echo "${file#"$src"/} includes ${inc#*#include }, from a higher area"
      status=1
    fi
  done < <(grep -rHE '^#include "[a-z_]+/' "$src" --include='*.cpp' --include='*.h')
fi
[ $status -eq 0 ] && echo "dependencies point one way"
exit $status
