#!/usr/bin/env bash
# Runs the benchmark program once in its smoke form (every benchmark for a moment, no memory
# run) and fails when it does not start, does not end well or leaves out its figures: a measured
# ratio of the window-off call to its I/O floor and of the held window to the running one, and
# the system calls per receipt (or, where the system refuses a tracer, why they were not counted).
# Whether a figure meets its target is not judged here.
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
fi
for line in "window off / I/O floor +$number " \
            "window thread held / running +$number "; do
  grep -Eq "^$line" <<<"$output" || fail "no line matching '$line'"
done
echo "smoke run: every figure printed"
