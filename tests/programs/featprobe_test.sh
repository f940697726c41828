#!/bin/sh
# featprobe's eight lines must match the processor flags that the kernel lists
# in /proc/cpuinfo, in the program's order.
# Usage: featprobe_test.sh PATH_TO_FEATPROBE [CPUINFO_FILE]
set -u
program=$1
cpuinfo=${2:-/proc/cpuinfo}
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

flags=$(grep -m 1 '^flags' "$cpuinfo" | sed 's/^[^:]*://')
if [ -z "$flags" ]; then
  echo "FAIL: no flags line in $cpuinfo"
  exit 1
fi
echo "processor flags: $flags"

# $1: the flag in /proc/cpuinfo, $2: the feature's name in featprobe's line.
expect() {
  case " $flags " in
    *" $1 "*) echo "$2 detected" ;;
    *) echo "$2 not detected" ;;
  esac
}

{
  expect tsc RDTSC
  expect mmx MMX
  expect mmxext "MMX Ext"
  expect 3dnow 3DNow
  expect 3dnowext "3DNow Ext"
  expect sse SSE
  expect sse2 SSE2
  echo "AltiVec not detected"
} >"$work/expected"

"$program" >"$work/out"
status=$?
failed=0
echo "-- expected:"
cat "$work/expected"
echo "-- featprobe printed (exit status $status):"
cat "$work/out"
if [ "$status" -ne 0 ]; then
  echo "FAIL: featprobe exited with $status, expected 0"
  failed=1
fi
if ! cmp -s "$work/expected" "$work/out"; then
  echo "FAIL: featprobe's lines differ from the processor flags:"
  diff "$work/expected" "$work/out"
  failed=1
fi

if [ "$failed" -ne 0 ]; then
  echo "featprobe test FAILED"
  exit 1
fi
echo "featprobe test passed"
