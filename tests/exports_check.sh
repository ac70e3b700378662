#!/usr/bin/env bash
# The library exports exactly the names of its C interface: every FSULINK_API name of
# include/fsulink.h is defined in libfsulink.so, and nothing else is exported.
set -euo pipefail
lib=$1
expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | sort -u)
want=$(sort -u "$expected")
if [ "$actual" != "$want" ]; then
  echo "exported names differ from the interface (< exported only, > declared only):"
  diff <(echo "$actual") <(echo "$want") || true
  exit 1
fi
echo "$(echo "$want" | wc -l) names exported, exactly the interface"
