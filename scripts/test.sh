#!/usr/bin/env bash
# Sets up, builds and runs every test: scripts/test.sh [flavour...]
# Flavours: lin64 lin32 win64 win32 lin64-asan lin64-tsan fuzz (default: all seven).
# lin64-tsan builds and runs the tests of threads only (GUI thread, timer, platform threads: the
# suites tests/CMakeLists.txt names); fuzz runs
# each fuzz target for KASSIMO_FUZZ_SECONDS (default 20). Linux builds run
# their tests natively, Windows builds under Wine. The flavours build two at a time,
# then test one after the other; each one's output goes to
# $KASSIMO_BUILD/<flavour>/{build,test}.log and the tail of a failing log is printed. Ends with one line per flavour and a last
# line "N passed, M failed, K skipped" (CTest tests over all flavours; a flavour that fails to
# build counts as one failure). On a machine whose kernel runs no 32-bit programs, Linux 32
# and Windows 32 run their tests under qemu-user (scripts/setup.sh registers it; 32-bit Wine
# gets the library scripts/preload/trapno_fix.c preloaded), which their lines say. Should even
# that fail (no qemu-user registered, or 32-bit Wine not starting: the Windows 32 prefix cannot
# be made), the flavour is built but its tests are skipped: it counts as one skipped, with the
# reason on its line and in the last line. A test that skips itself (one that needs root to mount
# a file system, say) is named on its flavour's line with the reason it gave, and counts as one
# skipped, named again in the last line. A Windows flavour's line also counts the test programs
# that scripts/wine-run.sh ran once more because Wine itself failed them before their first test
# or after their last, and the first of them follow it; Wine dying in the middle of a program's
# tests fails, and the line names the test that was running.
# Exit status 0 only when nothing failed.
#   KASSIMO_SKIP_SETUP=1  skip scripts/setup.sh
#   KASSIMO_JOBS=N        compile jobs of each build, two builds at a time (default 4;
#                         under CI one per core)
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/scripts/env.sh"
source "$here/scripts/xvfb.sh"

all=(lin64 lin32 win64 win32 lin64-asan lin64-tsan fuzz)
flavours=("$@")
[ ${#flavours[@]} -gt 0 ] || flavours=("${all[@]}")
for f in "${flavours[@]}"; do
  case " ${all[*]} " in *" $f "*) ;; *) echo "usage: $0 [${all[*]}]" >&2; exit 2 ;; esac
done

if [ -z "${KASSIMO_SKIP_SETUP:-}" ]; then
  bash "$here/scripts/setup.sh" machine || { echo "set-up failed"; echo "0 passed, 1 failed, 0 skipped"; exit 1; }
fi

# Which flavours' tests this machine can run (see kassimo_i386_mode in scripts/env.sh).
i386=$(kassimo_i386_mode)
declare -A skip note
export KASSIMO_WINE32_PRELOAD=""
case "$i386" in
  native) ;;
  emulated)
    note[lin32]=" under qemu-user" note[win32]=" under qemu-user"
    KASSIMO_WINE32_PRELOAD=$(kassimo_wine32_preload) ||
      skip[win32]="this machine runs no 32-bit programs and the library that 32-bit Wine needs under qemu-user could not be built" ;;
  none)
    skip[lin32]="this machine runs no 32-bit programs and qemu-user is not registered for them"
    skip[win32]="this machine runs no 32-bit programs" ;;
esac

cores=$(nproc 2>/dev/null || echo 4)
if [ "${CI:-}" = true ]; then total=${KASSIMO_JOBS:-$cores}; else total=${KASSIMO_JOBS:-4}; fi
# Two flavours build at a time, each with every job: the configure and link steps of one
# overlap the compiles of the other, and the last flavour left still has every job. The
# costliest start first, so that none is left building alone for long.
lanes=2
order=()
for f in lin64-asan lin64-tsan win64 win32 lin32 lin64 fuzz; do
  case " ${flavours[*]} " in *" $f "*) order+=("$f") ;; esac
done
# Tests that time things want idle cores: at most half of them run tests at once.
tjobs=$(( cores / 2 )); [ "$tjobs" -ge 2 ] || tjobs=2; [ "$tjobs" -le "$total" ] || tjobs=$total
export KASSIMO_JOBS=$total

# One X server and one set of Wine prefixes for the whole run.
mkdir -p "$KASSIMO_BUILD"
run_dir=$(mktemp -d "$KASSIMO_BUILD/.run.XXXXXX")
export KASSIMO_WINE_DIR=$run_dir/wine
cleanup() {
  for a in win64 win32; do
    [ -d "$KASSIMO_WINE_DIR/wineprefix-$a" ] && WINEPREFIX=$KASSIMO_WINE_DIR/wineprefix-$a /usr/lib/wine/wineserver64 -k 2>/dev/null
  done
  kassimo_xvfb_stop
  rm -rf "$run_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
kassimo_xvfb_start || true
# Background jobs note their exit status in <run>/<name>.rc as they end, and are waited for by
# that file: the shell's own record of a child that has ended goes as soon as a later child of
# the shell gets the same process id, and on a busy machine the ids come round within minutes.
job() { # name command [args...]: runs the command in the background
  local name=$1; shift
  { "$@"; echo $? >"$run_dir/$name.rc.new"; mv "$run_dir/$name.rc.new" "$run_dir/$name.rc"; } &
}
job_ended() { [ -f "$run_dir/$1.rc" ]; }
job_status() { # name: waits for the job to end and returns its exit status
  while ! job_ended "$1"; do sleep 1; done
  return "$(cat "$run_dir/$1.rc")"
}
# The Debian 11 root that lin64 and lin32 build in is made (the first time) while the other
# flavours build: making it mostly waits for the mirror and the disk.
root_job=""
case " ${flavours[*]} " in
  *" lin64 "*|*" lin32 "*)
    if [ -z "${KASSIMO_SKIP_SETUP:-}" ]; then
      job root bash "$here/scripts/setup.sh" debian11 >"$KASSIMO_BUILD/setup-debian11.log" 2>&1; root_job=root
    fi ;;
esac
# Waits for the root once, before the first build that needs it.
wait_for_root() {
  [ -n "$root_job" ] || return 0
  if ! job_status "$root_job"; then
    echo "[test] the set-up of the Debian 11 root failed; last lines of $KASSIMO_BUILD/setup-debian11.log:"
    tail -n 20 "$KASSIMO_BUILD/setup-debian11.log"
  fi
  root_job=""
  if bash "$here/scripts/debian11.sh" usable; then
    echo "[test] lin64 and lin32 build in the Debian 11 root ($KASSIMO_DEBIAN11_ROOT)"
  else
    echo "[test] WARNING: no usable Debian 11 root: lin64 and lin32 build with this machine's compiler, for its glibc"
  fi
}
echo "[test] flavours: ${flavours[*]} (DISPLAY=${DISPLAY:-unset}, $lanes at a time with $total compile jobs each, then $tjobs test jobs)"

# Windows prefixes take a while to make: start them while the builds run.
prepared=()
for f in "${flavours[@]}"; do
  [ -z "${skip[$f]:-}" ] || continue
  case "$f" in win64|win32) job "prefix-$f" "$here/scripts/wine-run.sh" "$f" --prepare >/dev/null 2>&1; prepared+=("$f") ;; esac
done

build_flavour() { # flavour; writes <run>/<flavour>.status
  local f=$1 dir=$KASSIMO_BUILD/$1 t0=$SECONDS
  mkdir -p "$dir"
  if bash "$here/scripts/build.sh" "$f" >"$dir/build.log" 2>&1; then
    echo "built $((SECONDS - t0))" >"$run_dir/$f.status"; echo "[test] $f built in $((SECONDS - t0))s"
  else
    echo "build-failed $((SECONDS - t0))" >"$run_dir/$f.status"; echo "[test] $f failed to build"
  fi
}
test_flavour() { # flavour; appends the exit status and the time to its status
  local f=$1 dir=$KASSIMO_BUILD/$1 t0=$SECONDS env=()
  [ "$f" = lin64-asan ] && env=(ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
  [ "$f" = lin64-tsan ] && env=(TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp)
  env "${env[@]}" ctest --test-dir "$dir" --output-on-failure --no-tests=error -j "$tjobs" >"$dir/test.log" 2>&1
  local rc=$?
  echo "[test] $f tested in $((SECONDS - t0))s"
  sed -i "s/\$/ $rc $((SECONDS - t0))/" "$run_dir/$f.status"
}

# The builds run $lanes at a time; the tests run one flavour after the other once every
# build is done, so that no compiler competes with tests that time things.
start=$SECONDS
started=()
building() { local f c=0; for f in "${started[@]}"; do job_ended "build-$f" || c=$((c + 1)); done; echo "$c"; }
for f in "${order[@]}"; do
  while [ "$(building)" -ge "$lanes" ]; do sleep 1; done
  case "$f" in lin64|lin32) wait_for_root ;; esac
  job "build-$f" build_flavour "$f"; started+=("$f")
done
for f in "${started[@]}"; do job_status "build-$f"; done
for f in "${prepared[@]}"; do
  job_status "prefix-$f" && continue
  # Under qemu-user 32-bit Wine may not start at all: nothing of that flavour can run then.
  [ "$f" = win32 ] && [ "$i386" = emulated ] &&
    skip[win32]="this machine runs no 32-bit programs and 32-bit Wine does not start under qemu-user (its prefix could not be made)"
done
for f in "${flavours[@]}"; do
  grep -q '^built ' "$run_dir/$f.status" || continue
  if [ -n "${skip[$f]:-}" ]; then
    echo "[test] $f: tests skipped: ${skip[$f]}"; sed -i 's/$/ skipped/' "$run_dir/$f.status"
  else
    test_flavour "$f"
  fi
done

# The first failures of a test log, a line each: where, and what was expected there; or where
# Wine died in the middle of a program's tests, as scripts/wine-run.sh says.
failure_lines() {
  awk 'function flush() { if (left > 0) print substr(line, 1, 300); left = 0 }
       /: Failure$/ || /^wine-run: Wine died / {
         flush(); if (n++ == 3) exit
         if (/^wine-run: /) { print substr($0, 1, 300); next }
         at = $0; sub(/^.*\/tests\//, "tests/", at); line = at; left = 3; next
       }
       left > 0 { gsub(/^ +| +$/, ""); if ($0 != "") line = line " " $0; if (--left == 0) print substr(line, 1, 300) }
       END { flush() }' "$1"
}

# The runs that wine-run.sh made once more for a flavour: sets retries to ", N Wine runs
# retried" (empty for none) and retried_lines to the first of them, a line each.
retried() {
  local file=$KASSIMO_WINE_DIR/wine-retries-$1 n
  retries="" retried_lines=()
  [ -s "$file" ] || return 0
  n=$(wc -l <"$file")
  retries=", $n Wine run$([ "$n" -eq 1 ] || echo s) retried"
  mapfile -t retried_lines < <(head -n 3 "$file" | cut -c 1-300 | sed 's/^/  retried: /')
}

# The tests of a flavour that skipped themselves (CTest's "(Skipped)"), a line each: the name, a
# tab and the reason its output gave ("skipped: <reason>" of a script, the line under GoogleTest's
# "Skipped").
skipped_tests() { # build folder
  local names log=$1/Testing/Temporary/LastTest.log
  names=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$1/test.log")
  [ -n "$names" ] || return 0
  [ -f "$log" ] || log=/dev/null
  awk -v names="$names" '
    BEGIN { n = split(names, list, "\n"); for (i = 1; i <= n; i++) wanted[list[i]] = 1 }
    /^[0-9]+\/[0-9]+ Test: / { name = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", name); reason = ""; under = 0; next }
    !(name in wanted) { next }
    /^<end of output>$/ { why[name] = reason; next }
    reason != "" { next }
    under { reason = $0; under = 0; next }
    /^skipped: / { reason = substr($0, 10); next }
    /: Skipped$/ { under = 1 }
    END { for (i = 1; i <= n; i++) print list[i] "\t" (why[list[i]] == "" ? "no reason given" : substr(why[list[i]], 1, 200)) }' "$log"
}

passed=0 failed=0 skipped=0 summary=() reasons=()
for f in "${flavours[@]}"; do
  dir=$KASSIMO_BUILD/$f
  # built <build s> <ctest status> <test s>, or build-failed <s>
  read -r what b a c <"$run_dir/$f.status" 2>/dev/null || what=lost
  if [ "$what" != built ]; then
    echo; echo "==== $f: build failed; last lines of $dir/build.log"; tail -n 40 "$dir/build.log"
    failed=$((failed + 1)); summary+=("$f: BUILD FAILED (${b:-?}s) - see $dir/build.log"); continue
  fi
  if [ "$a" = skipped ]; then
    skipped=$((skipped + 1)); reasons+=("$f: ${skip[$f]}")
    summary+=("$f: SKIPPED tests: ${skip[$f]} (built in ${b}s)"); continue
  fi
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$dir/test.log" | tail -n1)
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    fl=${BASH_REMATCH[1]} tot=${BASH_REMATCH[2]}
  else
    fl=1 tot=1 # ctest found no tests or stopped early
  fi
  [ "$a" -eq 0 ] || [ "$fl" -gt 0 ] || fl=1
  # CTest counts its skipped tests among the passed ones.
  mapfile -t skips < <(skipped_tests "$dir")
  sk=${#skips[@]}
  passed=$((passed + tot - fl - sk)); failed=$((failed + fl)); skipped=$((skipped + sk))
  retried "$f"
  counts="$((tot - fl - sk))/$tot passed"
  [ "$fl" -eq 0 ] || counts+=", $fl failed"
  skipped_line="" names=""
  for t in "${skips[@]}"; do
    skipped_line+="${skipped_line:+; }${t%%$'\t'*} (${t#*$'\t'})" names+="${names:+, }${t%%$'\t'*}"
  done
  if [ "$sk" -gt 0 ]; then
    counts+=", $sk skipped" skipped_line="; skipped: $skipped_line"
    reasons+=("$f: $names")
  fi
  if [ "$fl" -gt 0 ]; then
    echo; echo "==== $f: tests failed; last lines of $dir/test.log"; tail -n 60 "$dir/test.log"
    summary+=("$f: FAILED $counts${note[$f]:-}$retries (build ${b}s, tests ${c}s) - see $dir/test.log$skipped_line")
    while IFS= read -r l; do summary+=("  $l"); done < <(failure_lines "$dir/test.log")
  else
    summary+=("$f: ok $counts${note[$f]:-}$retries (build ${b}s, tests ${c}s)$skipped_line")
  fi
  summary+=("${retried_lines[@]}")
done
echo
echo "[test] done in $((SECONDS - start))s"
printf '%s\n' "${summary[@]}"
last="$passed passed, $failed failed, $skipped skipped"
if [ ${#reasons[@]} -gt 0 ]; then printf -v joined '%s; ' "${reasons[@]}"; last+=" (${joined%; })"; fi
echo "$last"
[ "$failed" -eq 0 ]
