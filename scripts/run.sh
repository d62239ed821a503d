#!/usr/bin/env bash
# Sets up, builds the component and runs its main job.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$KASSIMO_BUILD/lin64" -G Ninja -DKASSIMO_CACHE="$KASSIMO_CACHE"
cmake --build "$KASSIMO_BUILD/lin64" -j "${KASSIMO_JOBS:-4}"
# The main job: one emulated register through a whole working day, driven through the
# library as the platform drives it; every answer is printed, then the data folder. With a
# display the receipt window shows the day's documents; without one it stays off.
window=()
[ -n "${DISPLAY:-}" ] && window=(--window)
"$KASSIMO_BUILD/lin64/kassimo_day" "$KASSIMO_BUILD/lin64/libKassimoLin64.so" "${window[@]}"
