#!/usr/bin/env bash
# Runs the benchmark program once in its smoke form (every benchmark for a moment, no memory
# run) and fails when it does not start, does not end well or leaves out its figures: a measured
# ratio of the window-off call to its I/O floor and of the held window to the running one, and
# the system calls per receipt (or, where the system refuses a tracer, why they were not counted).
# Whether a timing meets its target is not judged here; the system call counts, which do not move
# with the machine's load, are: a window-off receipt may make no more calls than writing its dump
# and its log entry by hand does (its I/O floor).
#   smoke_run.sh <kassimo_bench>
set -uo pipefail
program=$1
output=$("$program" --smoke 2>&1)
status=$?
printf '%s\n' "$output"
fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the program ended with status $status"
number='[0-9]+(\.[0-9]+)?'
if ! grep -q '^System calls per receipt: not counted' <<<"$output"; then
  for line in "System calls per receipt, window off \(100 receipts\): $number " \
              "System calls per receipt, its I/O floor: +$number "; do
    grep -Eq "^$line" <<<"$output" || fail "no line matching '$line'"
  done
  count() { grep -E "^$1" <<<"$output" | sed -E "s/^[^:]*: +([0-9.]+) .*/\1/"; }
  receipt=$(count 'System calls per receipt, window off')
  floor=$(count 'System calls per receipt, its I/O floor')
  awk -v r="$receipt" -v f="$floor" 'BEGIN { exit !(r <= f) }' ||
    fail "a window-off receipt makes $receipt system calls, more than its I/O floor's $floor"
fi
for line in "window off / I/O floor +$number " \
            "window thread held / running +$number "; do
  grep -Eq "^$line" <<<"$output" || fail "no line matching '$line'"
done
echo "smoke run: every figure printed"
