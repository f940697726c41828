#!/bin/sh
# widthcheck prints one exact line, or nothing with -q, and exits 0 on this
# platform, where every type has its size.
# Usage: widthcheck_test.sh PATH_TO_WIDTHCHECK
set -u
program=$1
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
failed=0

# $1: case name, $2: file with the expected output; the rest: the arguments.
check() {
  name=$1
  expected=$2
  shift 2
  "$program" "$@" >"$work/out" 2>"$work/err"
  status=$?
  echo "== widthcheck $name: exit status $status (expected 0)"
  echo "-- expected standard output:"
  cat "$expected"
  echo "-- actual standard output:"
  cat "$work/out"
  if [ "$status" -ne 0 ]; then
    echo "FAIL: widthcheck $name exited with $status"
    failed=1
  fi
  if ! cmp -s "$expected" "$work/out"; then
    echo "FAIL: widthcheck $name: standard output differs"
    failed=1
  fi
  if [ -s "$work/err" ]; then
    echo "FAIL: widthcheck $name wrote to standard error:"
    cat "$work/err"
    failed=1
  fi
}

printf 'All data types are the expected size.\n' >"$work/verbose"
: >"$work/quiet"
check "without arguments" "$work/verbose"
check "-q" "$work/quiet" -q

if [ "$failed" -ne 0 ]; then
  echo "widthcheck test FAILED"
  exit 1
fi
echo "widthcheck test passed"
