#!/usr/bin/env bash
# Sets up, builds the component and runs its main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"
bash "$here/scripts/setup.sh"
mkdir -p "$KASSIMO_BUILD"
bash "$here/scripts/build.sh" lin64 >"$KASSIMO_BUILD/run-build.log" 2>&1 || {
  tail -n 40 "$KASSIMO_BUILD/run-build.log"; echo "build failed (full log: $KASSIMO_BUILD/run-build.log)" >&2; exit 1; }
# The main job: one emulated register through a whole working day, driven through the
# library as the platform drives it; every answer is printed, then the data folder. With a
# display the receipt window shows the day's documents; without one it stays off.
window=()
[ -n "${DISPLAY:-}" ] && window=(--window)
"$KASSIMO_BUILD/lin64/kassimo_day" "$KASSIMO_BUILD/lin64/libKassimoLin64.so" "${window[@]}"
