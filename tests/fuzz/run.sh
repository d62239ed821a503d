#!/usr/bin/env bash
# Runs fuzz targets for a bounded time each:
#   tests/fuzz/run.sh <folder of the built targets> <seconds> [target...]
# (all targets when none is named). Each starts from its seed corpus in tests/fuzz/corpus/<target>
# (never written) and a working corpus in <folder>/work/<target>; a crash, a leak or a hang
# leaves its input in <folder>/artifacts/ and fails the run.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$1 seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in "$bin"/fuzz_*; do targets+=("${f##*/fuzz_}"); done
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The window has no display to go to in the fuzzer; it still lays every document out.
unset DISPLAY
failed=0
for t in "${targets[@]}"; do
  work=$bin/work/$t
  mkdir -p "$work" "$bin/artifacts"
  echo "[fuzz] $t for ${seconds}s"
  if ! "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=65536 \
       -print_final_stats=1 -artifact_prefix="$bin/artifacts/$t-" "$work" "$here/corpus/$t"; then
    echo "[fuzz] $t FAILED"; failed=1
  fi
done
exit $failed
