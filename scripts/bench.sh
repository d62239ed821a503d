#!/usr/bin/env bash
# Builds Linux 64 and runs the benchmarks of the driver library (tests/bench), which start an X
# server of their own: scripts/bench.sh [Google Benchmark flags...]. Not part of the test command.
#   KASSIMO_SKIP_SETUP=1  skip scripts/setup.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"

if [ -z "${KASSIMO_SKIP_SETUP:-}" ]; then
  bash "$here/scripts/setup.sh"
fi
mkdir -p "$KASSIMO_BUILD"
bash "$here/scripts/build.sh" lin64 >"$KASSIMO_BUILD/bench-build.log" 2>&1 || {
  tail -n 40 "$KASSIMO_BUILD/bench-build.log"; exit 1; }
"$KASSIMO_BUILD/lin64/kassimo_bench" "$@"
