#!/usr/bin/env bash
# Runs the benchmark program once in its smoke form (every benchmark for a moment, no memory
# run) and fails when it does not start, does not end well or leaves out its figures: a measured
# ratio of the window-off call to its I/O floor and of the held window to the running one, and
# the system calls per receipt and of its I/O floor. Whether a timing meets its target is not
# judged here; the system calls of a window-off receipt, which do not move with the machine's
# load, are: they must be as many as pinned below. Where the system refuses a tracer (a container
# without ptrace), nothing is counted, and the run, all else well, ends as skipped (status 77),
# saying why.
#   smoke_run.sh <kassimo_bench>
set -uo pipefail
# The system calls of one window-off receipt: openat, write and close for its dump (a new file);
# openat, fstat, write and close for its log entry. A change that makes a receipt make more of
# them, or fewer, changes this figure in the same commit (and the README's), saying why.
receipt_calls=7
program=$1
output=$("$program" --smoke 2>&1)
status=$?
printf '%s\n' "$output"
fail() { echo "FAILED: $*" >&2; exit 1; }
[ "$status" -eq 0 ] || fail "the program ended with status $status"
number='[0-9]+(\.[0-9]+)?'
not_counted=$(sed -n 's/^System calls per receipt: not counted (\(.*\))$/\1/p' <<<"$output")
if [ -z "$not_counted" ]; then
  for line in "System calls per receipt, window off \(100 receipts\): $number " \
              "System calls per receipt, its I/O floor: +$number "; do
    grep -Eq "^$line" <<<"$output" || fail "no line matching '$line'"
  done
  calls=$(grep -E '^System calls per receipt, window off' <<<"$output" | sed -E 's/^[^:]*: +//')
  awk -v counted="${calls%% *}" -v pinned="$receipt_calls" 'BEGIN { exit !(counted + 0 == pinned + 0) }' ||
    fail "a window-off receipt makes ${calls%% *} system calls ${calls#* }, where $receipt_calls are pinned" \
      "(in $0): a change that makes a receipt make more calls, or fewer, pins the new figure"
fi
for line in "window off / I/O floor +$number " \
            "window thread held / running +$number "; do
  grep -Eq "^$line" <<<"$output" || fail "no line matching '$line'"
done
echo "smoke run: every figure printed"
if [ -n "$not_counted" ]; then
  echo "skipped: the system calls per receipt were not counted ($not_counted)"
  exit 77
fi
