#!/usr/bin/env bash
# Runs a Windows program under Wine: wine-run.sh <win64|win32> program.exe [args...]
# The exit status is the program's own. CMake uses it as the emulator of the
# Windows builds, so ctest runs their test programs through it.
# "wine-run.sh <arch> --prepare" only readies the prefix and starts a Wine server
# that runs until "wineserver -k" (the test command does this once per run).
#
# Prefix: wineprefix-<arch> in $KASSIMO_WINE_DIR when set (the test command makes a
# fresh folder per run, shared by all tests of that run), otherwise in the
# program's build folder. It is created once, under a lock, so that tests started
# in parallel don't all boot it. A program run once more (see the end) is noted by a line in
# wine-retries-<arch> in the same folder, which the test command counts, or in
# $KASSIMO_WINE_RETRIES when set.
# KASSIMO_WINE_LOADER and KASSIMO_WINE_SERVER name stand-ins for Wine's loader and server (the
# test of this script's own decisions, tests/support/wine_run_test.sh, uses them).
set -euo pipefail
arch=${1:?usage: wine-run.sh <win64|win32> program [args...]}
shift
prog=${1:?usage: wine-run.sh <win64|win32> program [args...]}
shift

case "$arch" in
  win64) wine=${KASSIMO_WINE_LOADER:-/usr/lib/wine/wine64} ;;
  win32) wine=${KASSIMO_WINE_LOADER:-/usr/lib/wine/wine} ;;
  *) echo "wine-run: unknown arch '$arch'" >&2; exit 2 ;;
esac
# Where 32-bit programs run under qemu-user, 32-bit Wine needs the trap numbers that qemu
# leaves out of its fault handlers' context (scripts/preload/trapno_fix.c). The test command
# finds the library once and passes it in KASSIMO_WINE32_PRELOAD (empty: none needed).
if [ "$arch" = win32 ]; then
  if [ -z "${KASSIMO_WINE32_PRELOAD+set}" ]; then
    source "$(dirname "$0")/env.sh"
    KASSIMO_WINE32_PRELOAD=""
    if [ "$(kassimo_i386_mode)" = emulated ]; then
      KASSIMO_WINE32_PRELOAD=$(kassimo_wine32_preload) ||
        { echo "wine-run: could not build the 32-bit Wine preload library" >&2; exit 2; }
    fi
  fi
  [ -z "$KASSIMO_WINE32_PRELOAD" ] || export LD_PRELOAD="$KASSIMO_WINE32_PRELOAD${LD_PRELOAD:+:$LD_PRELOAD}"
fi
server=${KASSIMO_WINE_SERVER:-/usr/lib/wine/wineserver64}
[ -x "$server" ] || server=/usr/lib/wine/wineserver32
[ -x "$wine" ] && [ -x "$server" ] || { echo "wine-run: no Wine for $arch (run scripts/setup.sh)" >&2; exit 2; }

if [ -n "${KASSIMO_WINE_DIR:-}" ]; then
  dir=$KASSIMO_WINE_DIR
elif [ "$prog" = --prepare ]; then
  dir=$PWD
else
  # The build folder is the nearest parent holding CMakeCache.txt.
  dir=$(cd "$(dirname "$prog")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" != / ] || dir=${TMPDIR:-/tmp}/kassimo-wine-$(id -u)
fi
prefix=$dir/wineprefix-$arch
export WINEPREFIX=$prefix WINEARCH=$arch WINEDEBUG=${WINEDEBUG:--all}
# No dialogs offering to install Mono or Gecko.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

mkdir -p "$dir"
exec 8>"$prefix.lock"
flock 8
if [ ! -f "$prefix/.kassimo-ready" ]; then
  rm -rf "$prefix"
  # Booting without a display is quicker and never shows a window.
  env -u DISPLAY "$wine" wineboot --init </dev/null >/dev/null 2>&1 8>&- || true
  # The test display has no window manager: Wine's X11 driver must not wait for one (it
  # waits two seconds for every managed window it hides).
  env -u DISPLAY "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
    </dev/null >/dev/null 2>&1 8>&- || true
  "$server" --wait </dev/null >/dev/null 2>&1 8>&- || true
  [ -f "$prefix/system.reg" ] || { echo "wine-run: could not create $prefix" >&2; exit 2; }
  grep -q '"Managed"="N"' "$prefix/user.reg" || { echo "wine-run: could not configure $prefix" >&2; exit 2; }
  touch "$prefix/.kassimo-ready"
fi
# Wine's server and its service processes (started by the first program of a
# session) would inherit that program's output and keep ctest waiting on it until
# they exit. Start them apart, with no open files: a server that stays while
# programs keep coming (or until killed, when preparing), then the services.
if [ "$prog" = --prepare ]; then linger=""; else linger=${KASSIMO_WINESERVER_LINGER:-30}; fi
if "$server" -p$linger </dev/null >/dev/null 2>&1 8>&-; then
  "$wine" wineboot </dev/null >/dev/null 2>&1 8>&- || true
fi
exec 8>&-

[ "$prog" != --prepare ] || exit 0
# A Windows program that crashes ends with its exception code (a page fault gives 5); a Unix
# signal comes from Wine itself, or from a thread of the program that Wine could not see through
# its end (a thread given up at exit and a library kept loaded for it can crash the process as it
# is torn down). Wine has been seen to die of a signal (SIGSEGV, about once in a few hundred runs
# with a display) while a finished program was torn down. Where in the program's run it died tells
# a crash that must fail from one that may be run again: the program's standard output goes on
# to the caller as it comes and is kept, and GoogleTest's lines in it ("[ RUN      ]" as a test
# begins, "[       OK ]", "[  FAILED  ]" or "[  SKIPPED ]" as it ends, "[  PASSED  ]" in the
# summary after the last) say where. Wine dying of a signal before the first test began (a
# program that runs no test, such as a listing of the tests, has none), or after the last test
# had passed and the summary said so, runs the program once more, saying so and noting it. In
# between, the run fails, naming the test that was running.
# Wine's loader has also been seen to give up with status 1 and not a word (once in some
# thousands of runs, on loaded machines; a test of 0.2 s in all on two busy cores): a status 1
# with nothing on the program's standard output ended before the program's first test began
# (GoogleTest writes and flushes a line as each test begins, and the C library flushes what is
# left at exit), and the program is run once more, saying so.
# Any other failure is reported with its status, so that one without output still says how it
# ended.
# A listing of the tests (CTest's discovery of a program's cases) is passed on only once the
# program has ended, that of the last run alone: a listing run again would be read twice.
output=$(mktemp "${TMPDIR:-/tmp}/kassimo-wine-run.XXXXXX")
trap 'rm -f "$output"' EXIT
listing=""
case " $* " in *" --gtest_list_tests "*) listing=1 ;; esac
run() { # runs the program once; sets status
  status=0
  if [ -n "$listing" ]; then
    "$wine" "$prog" "${args[@]}" >"$output" || status=$?
  else
    "$wine" "$prog" "${args[@]}" | tee "$output" || status=${PIPESTATUS[0]}
  fi
}
# Where the run was, from the output kept: "again <where>" when it may be run once more,
# "fail <where>" when not.
where_it_ended() {
  awk '{ sub(/\r$/, "") }
    /^\[ RUN      \] / { began = 1; running = substr($0, 14); next }
    /^\[       OK \] |^\[  SKIPPED \] |^\[  FAILED  \] / {
      if ($0 ~ /^\[  FAILED  \] /) failed = 1
      if (running != "") { ended = running; running = "" }
      next
    }
    /^\[  PASSED  \] / { summary = 1 }
    END {
      if (!began) print "again before the first test began"
      else if (running != "") print "fail while the test " running " was running"
      else if (failed) print "fail after the tests had ended, some of them failing"
      else if (summary) print "again after the last test had passed"
      else print "fail after the test " ended " had ended, before the end of the tests"
    }' "$output"
}
again() { # why; runs the program once more, saying so and noting it
  echo "wine-run: $1; running $(basename "$prog") once more" >&2
  echo "$(basename "$prog") ${args[*]}: $1" >>"${KASSIMO_WINE_RETRIES:-$dir/wine-retries-$arch}"
  run
}
args=("$@")
run
signalled() { [ "$status" -gt 128 ] && [ "$status" -lt 160 ]; }
if signalled; then
  read -r verdict where < <(where_it_ended)
  [ "$verdict" != again ] || again "Wine itself ended with signal $((status - 128)) $where"
elif [ "$status" -eq 1 ] && [ ! -s "$output" ]; then
  again "Wine ended with status 1 before the program wrote a line"
fi
if signalled; then
  read -r verdict where < <(where_it_ended)
  echo "wine-run: Wine died (signal $((status - 128))) $where, in $(basename "$prog"); not run again" >&2
fi
[ -z "$listing" ] || cat "$output"
[ "$status" -eq 0 ] || echo "wine-run: $(basename "$prog") ended with status $status" >&2
exit "$status"
