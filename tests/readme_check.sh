#!/usr/bin/env bash
# The README is the host programmer's guide, so what it lists must be what the tree holds:
#  - "## Exported interface": one bullet "- `NAME...`" per exported name, and together
#    exactly the names of the build's export list (FSULINK_API names of include/fsulink.h);
#  - "## Settings": tables whose rows begin "| `NAME`", under a "###" heading that says
#    where the setting lives. A parameter-file key must be a key the plug-in reads, a CMake
#    cache variable must be defined by the build, an environment variable must be read by
#    the library; and every key the parameter readers take, every FSULINK_ cache variable
#    and every variable the library reads from its environment must be listed;
#  - "## Status texts": bullets "- `TEXT`: ..." whose TEXT is a status text of the code.
# Usage: readme_check.sh SOURCE_DIR EXPORT_LIST
set -euo pipefail
src=$1
exports=$2
readme=$src/README.md
failures=0

fail() {
  echo "README: $*"
  failures=$((failures + 1))
}

# The lines of one "## " section of the README, code blocks left out.
section() {
  awk -v want="## $1" '
    /^```/ { fenced = !fenced; next }
    fenced { next }
    /^## / { inside = ($0 == want); next }
    inside { print }
  ' "$readme"
}

# The first code span of a line, or nothing.
# shellcheck disable=SC2016 # the backquotes are the README's, not the shell's
first_span() { sed -n 's/^[^`]*`\([^`]*\)`.*/\1/p'; }

# Names one to a line, shown on one line.
joined() { tr '\n' ' ' <<<"$1" | sed 's/ *$//'; }

for heading in "Exported interface" "Settings" "Status texts"; do
  [ -n "$(section "$heading")" ] || fail "no \"## $heading\" section"
done

# ---- Exported interface ----------------------------------------------------------------
listed=$(section "Exported interface" | grep -E '^- `' | first_span | sed 's/[ (].*//' || true)
duplicates=$(echo "$listed" | sort | uniq -d)
[ -z "$duplicates" ] || fail "exported names listed more than once: $(joined "$duplicates")"
only_listed=$(comm -23 <(echo "$listed" | sort -u) <(sort -u "$exports"))
only_exported=$(comm -13 <(echo "$listed" | sort -u) <(sort -u "$exports"))
[ -z "$only_listed" ] || fail "listed but not exported: $(joined "$only_listed")"
[ -z "$only_exported" ] || fail "exported but not listed: $(joined "$only_exported")"

# ---- Settings --------------------------------------------------------------------------
# "KIND NAME" for every row, the kind taken from the heading above the table.
rows=$(section "Settings" | awk '
  /^### / {
    kind = "unknown"
    if (index($0, "mqtt_par.set")) kind = "par"
    else if (index($0, "AC_MONITOR_PAR")) kind = "ac"
    else if (index($0, "CMake")) kind = "cmake"
    else if (index($0, "nvironment")) kind = "env"
    next
  }
  /^\| `/ {
    name = $0
    sub(/^\| `/, "", name)
    sub(/`.*/, "", name)
    print kind, name
  }')

cmake_files=("$src/CMakeLists.txt" "$src"/cmake/*.cmake)
# The parameter readers of the AC-monitor profile, and every other source.
mapfile -t ac_sources < <(ls "$src"/src/config/ac_monitor* "$src"/src/ac_monitor/*)
mapfile -t par_sources < <(find "$src/src" -type f | grep -v '/ac_monitor' | sort)

defined_cache_variable() {
  grep -qE "^[[:space:]]*(set\($1[[:space:]].*CACHE|option\($1[[:space:]])" "${cmake_files[@]}"
}

while read -r kind name; do
  [ -n "$name" ] || continue
  case $kind in
    par) grep -qF "\"$name\"" "${par_sources[@]}" ||
      fail "$name is listed as a /etc/mqtt_par.set key, but no source reads it" ;;
    ac) grep -qF "\"$name\"" "${ac_sources[@]}" ||
      fail "$name is listed as an /etc/AC_MONITOR_PAR key, but the profile's reader does not read it" ;;
    cmake) defined_cache_variable "$name" ||
      fail "$name is listed as a CMake cache variable, but the build defines none of that name" ;;
    env) grep -rqF "getenv(\"$name\")" "$src/src" ||
      fail "$name is listed as an environment variable, but the library does not read it" ;;
    *) fail "setting $name stands under a heading that names no known place (mqtt_par.set, AC_MONITOR_PAR, CMake, environment)" ;;
  esac
done <<<"$rows"

# The other way round: what the code reads must be listed.
listed_as() { awk -v k="$1" '$1 == k { print $2 }' <<<"$rows"; }
require_listed() {
  local kind=$1 what=$2
  shift 2
  local missing
  missing=$(comm -23 <(printf '%s\n' "$@" | sort -u) <(listed_as "$kind" | sort -u) | grep . || true)
  [ -z "$missing" ] || fail "$what not listed under Settings: $(joined "$missing")"
}
# Keys are read as (path, "KEY") by the readers behind both parameter files.
keys_read() {
  grep -ohE '\(path, "[A-Za-z_][A-Za-z0-9_]*"' "$@" | sed 's/.*"\(.*\)"/\1/' | sort -u
}
run_param_readers=()
for f in "$src"/src/config/*.cpp; do
  case $f in */ac_monitor*) ;; *) run_param_readers+=("$f") ;; esac
done
mapfile -t par_keys < <(keys_read "${run_param_readers[@]}")
mapfile -t ac_keys < <(keys_read "$src"/src/config/ac_monitor*.cpp)
mapfile -t cache_variables < <(grep -ohE "^[[:space:]]*(set|option)\(FSULINK_[A-Z0-9_]+[[:space:]].*" \
  "${cmake_files[@]}" | grep -E 'CACHE|option\(' | sed -E 's/^[[:space:]]*(set|option)\(([A-Z0-9_]+).*/\2/')
mapfile -t environment < <(grep -rohE 'getenv\("[A-Za-z_][A-Za-z0-9_]*"\)' "$src/src" |
  sed 's/.*"\(.*\)".*/\1/')
require_listed par "/etc/mqtt_par.set keys" "${par_keys[@]}"
require_listed ac "/etc/AC_MONITOR_PAR keys" "${ac_keys[@]}"
require_listed cmake "CMake cache variables" "${cache_variables[@]}"
require_listed env "environment variables" "${environment[@]}"

# ---- Status texts ----------------------------------------------------------------------
while IFS= read -r text; do
  [ -n "$text" ] || continue
  grep -rqF -- "$text" "$src/src" || fail "status text not found in the sources: $text"
done < <(section "Status texts" | grep -E '^- `' | first_span)

if [ "$failures" -ne 0 ]; then
  echo "$failures difference(s) between the README and the tree"
  exit 1
fi
echo "README lists $(echo "$listed" | wc -l) exported names and $(echo "$rows" | wc -l) settings, as the tree has them"
