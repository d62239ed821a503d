#!/usr/bin/env bash
# Configures and builds one flavour into $KASSIMO_BUILD/<flavour>:
#   scripts/build.sh <lin64|lin32|win64|win32|lin64-asan> [extra CMake arguments...]
# lin64, lin32, win64 and win32 build the deliverable of that name and the tests;
# lin64-asan builds Linux 64 with AddressSanitizer and UndefinedBehaviorSanitizer;
# lin64-tsan with ThreadSanitizer (its tests: the threads of the GUI, the timer and the locks);
# fuzz builds the fuzz targets of tests/fuzz with clang and libFuzzer.
# KASSIMO_JOBS sets the number of parallel compile jobs (default 4).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"

flavour=${1:-}
shift || true
args=()
debian11=
toolchain=
case "$flavour" in
  lin64|lin32)
    # The deliverables are built in the Debian 11 root (scripts/debian11.sh); without it, on
    # this machine's own compiler, and then they need this machine's glibc.
    if bash "$here/scripts/debian11.sh" usable; then
      debian11=1; toolchain=$here/cmake/toolchains/debian11-$flavour.cmake
    else
      echo "WARNING: the Debian 11 root is missing or this user cannot enter it (see scripts/setup.sh):" >&2
      echo "WARNING: $flavour is built with this machine's compiler and will not load on older Linux systems" >&2
      [ "$flavour" = lin64 ] || toolchain=$here/cmake/toolchains/$flavour.cmake
    fi ;;
  win64|win32) toolchain=$here/cmake/toolchains/$flavour.cmake ;;
  lin64-asan) args+=(-DKASSIMO_SANITIZE=ON) ;;
  lin64-tsan) args+=(-DKASSIMO_TSAN=ON) ;;
  fuzz) args+=(-DKASSIMO_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 <lin64|lin32|win64|win32|lin64-asan|lin64-tsan|fuzz> [cmake args...]" >&2; exit 2 ;;
esac

if command -v ccache >/dev/null; then
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths below the source tree are hashed relative to it, so that every
  # worktree and clone of the project shares the same cache entries.
  export CCACHE_BASEDIR=$KASSIMO_ROOT CCACHE_NOHASHDIR=true
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}
  # The test programs include precompiled headers; these let ccache keep their objects too.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
  # The root's compiler sees the root's headers, not this machine's: ccache hashes what the
  # compiler's preprocessor gives, and the compiler by its version and date (asked once here,
  # as each call into the root costs a little) and by the script that runs it there.
  if [ -n "$debian11" ]; then
    export CCACHE_NODIRECT=1
    CCACHE_COMPILERCHECK="string:$(bash "$here/scripts/debian11.sh" run sh -c 'gcc -dumpfullversion; ld --version | head -n1; stat -c %Y /usr/bin/gcc-10') $(sha1sum <"$here/scripts/debian11.sh")"
    export CCACHE_COMPILERCHECK=${CCACHE_COMPILERCHECK//$'\n'/ }
  fi
fi

dir=$KASSIMO_BUILD/$flavour
# A build folder configured for another compiler (the Debian 11 root made or lost since) is
# configured anew: CMake keeps the compiler a folder was first configured with.
stamp=$dir/kassimo-toolchain.txt
if [ -f "$dir/CMakeCache.txt" ] && [ "$(cat "$stamp" 2>/dev/null)" != "toolchain=$toolchain" ]; then
  echo "[build] $flavour: its compiler changed, configuring $dir anew"
  rm -rf "$dir/CMakeCache.txt" "$dir/CMakeFiles"
fi
mkdir -p "$dir" && echo "toolchain=$toolchain" >"$stamp"
[ -z "$toolchain" ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
# In the Debian 11 root's namespace, entered once for the whole build: the root's compiler then
# starts for each file without a namespace of its own.
enter=()
[ -z "$debian11" ] || enter=(bash "$here/scripts/debian11.sh" enter)
"${enter[@]}" cmake -S "$KASSIMO_ROOT" -B "$dir" -G Ninja -DKASSIMO_CACHE="$KASSIMO_CACHE" "${args[@]}" "$@"
"${enter[@]}" cmake --build "$dir" -j "${KASSIMO_JOBS:-4}"
