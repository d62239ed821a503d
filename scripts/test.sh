#!/usr/bin/env bash
# Sets up, builds every deliverable and runs every test.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"
bash "$here/scripts/setup.sh"
cmake -S "$here" -B "$KASSIMO_BUILD/lin64" -G Ninja -DKASSIMO_CACHE="$KASSIMO_CACHE"
cmake --build "$KASSIMO_BUILD/lin64"
ctest --test-dir "$KASSIMO_BUILD/lin64" --output-on-failure
