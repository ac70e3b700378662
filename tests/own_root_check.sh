#!/usr/bin/env bash
# A test binary and a benchmark run by hand, without FSULINK_ROOT, work under a root of
# their own and remove it at the end, so neither ever writes the plug-in's real files
# (/tmp/mqtt_run.log and the rest). Each runs with TMPDIR at a fresh directory of this
# check's, never the real /tmp: the test binary's case sees its root there and the run
# log under it; each program leaves the directory changed (a root was made in it) and
# empty (the root was removed); and one that cannot make its root refuses to run.
#
#   own_root_check.sh WORK_PARENT TEST_BINARY [BENCH_BINARY]
# FSULINK_EMULATOR: the words that run a program of the tree (qemu-arm for armhf).
set -euo pipefail
parent=$1
test_bin=$2
bench_bin=${3:-}
read -r -a emulator <<<"${FSULINK_EMULATOR:-}"
[ -z "${FSULINK_ROOT+x}" ] || { echo "FSULINK_ROOT is set: run this with it unset"; exit 1; }
work=$(mktemp -d "$parent/own-root-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
status=0

# Runs the program with TMPDIR at a new directory named for it, then checks what it left.
run_in_own_tmpdir() {
  local name=$1
  shift
  local dir=$work/$name
  mkdir "$dir"
  touch -d @0 "$dir"
  if ! TMPDIR=$dir "${emulator[@]}" "$@" >"$work/$name.out" 2>&1; then
    echo "$name failed:"
    tail -30 "$work/$name.out"
    status=1
    return
  fi
  if [ "$(stat -c %Y "$dir")" -eq 0 ]; then
    echo "$name made no root in its TMPDIR"
    status=1
  fi
  if [ -n "$(ls -A "$dir")" ]; then
    echo "$name left its root behind: $(ls -A "$dir")"
    status=1
  fi
}

run_in_own_tmpdir test "$test_bin" --gtest_filter='OwnRoot.*'
grep -q '\[  PASSED  \] 1 test' "$work/test.out" || { echo "the own-root case did not run"; status=1; }
if [ -n "$bench_bin" ]; then
  run_in_own_tmpdir bench "$bench_bin" --benchmark_min_time=0.01
fi

# No directory to make a root in (TMPDIR names a file): no run, rather than one that
# writes the real files.
touch "$work/not-a-directory"
for bin in "$test_bin" $bench_bin; do
  if TMPDIR=$work/not-a-directory "${emulator[@]}" "$bin" >"$work/refused.out" 2>&1; then
    echo "$(basename "$bin") ran without a root of its own"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "test binary and benchmark keep to roots of their own"
exit "$status"
