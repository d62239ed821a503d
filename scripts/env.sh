# Shared settings of the project's scripts (sourced, not run).
KASSIMO_ROOT=${KASSIMO_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
KASSIMO_CACHE=${KASSIMO_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kassimo-deps}
KASSIMO_BUILD=${KASSIMO_BUILD:-$KASSIMO_ROOT/build}
export KASSIMO_ROOT KASSIMO_CACHE KASSIMO_BUILD
