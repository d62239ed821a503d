#!/usr/bin/env bash
# What scripts/wine-run.sh runs once more and what it fails, with stand-ins for Wine's loader and
# server: a run ended before the program's first test began or after its last test had passed
# runs again (and is noted); a death between two tests, or after a failing one, fails and names
# where; a program that said something and failed keeps its failure; a listing run again is
# passed on once.
#   wine_run_test.sh <wine-run.sh>
set -uo pipefail
runner=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kassimo-wine-run-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
ulimit -c 0
mkdir -p "$work/wineprefix-win64"
touch "$work/wineprefix-win64/.kassimo-ready"
# The server is already running: the runner starts none.
printf '#!/bin/sh\nexit 1\n' >"$work/server"
# The loader plays the program: its first run as $FIRST says, every later one passes.
cat >"$work/loader" <<'LOADER'
#!/usr/bin/env bash
echo x >>"$COUNT"
passing() { printf '[ RUN      ] Planted.First\n[       OK ] Planted.First (0 ms)\n[ RUN      ] Planted.Second\n[       OK ] Planted.Second (0 ms)\n[  PASSED  ] 2 tests.\n'; }
listing() { printf 'Planted.\n  First\n  Second\n'; }
if [ "$(wc -l <"$COUNT")" -gt 1 ]; then
  case "$FIRST" in list-*) listing ;; *) passing ;; esac
  exit 0
fi
case "$FIRST" in
  silent-1) sleep 0.2; exit 1 ;;  # as long as the loader was seen to take on two busy cores
  said-1) echo "Running main() from gtest_main.cc"; exit 1 ;;
  signal-before) echo "Running main() from gtest_main.cc" ;;
  signal-between) printf '[ RUN      ] Planted.First\n[       OK ] Planted.First (0 ms)\n' ;;
  signal-during) printf '[ RUN      ] Planted.First\n[       OK ] Planted.First (0 ms)\n[ RUN      ] Planted.Second\n' ;;
  signal-after-passing) passing ;;
  signal-after-failing) printf '[ RUN      ] Planted.First\n[  FAILED  ] Planted.First (0 ms)\n[  PASSED  ] 0 tests.\n[  FAILED  ] 1 test, listed below:\n' ;;
  list-signal) listing ;;
  passing) passing; exit 0 ;;
esac
kill -SEGV $$
LOADER
chmod +x "$work/server" "$work/loader"

failed=0
# first run | runner's status | runs | retry noted | what the runner must say on its error output
cases=(
  "passing|0|1|no|"
  "silent-1|0|2|yes|Wine ended with status 1 before the program wrote a line; running program.exe once more"
  "said-1|1|1|no|program.exe ended with status 1"
  "signal-before|0|2|yes|signal 11 before the first test began; running program.exe once more"
  "signal-after-passing|0|2|yes|signal 11 after the last test had passed; running program.exe once more"
  "signal-during|139|1|no|Wine died (signal 11) while the test Planted.Second was running, in program.exe; not run again"
  "signal-between|139|1|no|Wine died (signal 11) after the test Planted.First had ended, before the end of the tests"
  "signal-after-failing|139|1|no|Wine died (signal 11) after the tests had ended, some of them failing"
  "list-signal|0|2|yes|signal 11 before the first test began"
)
for row in "${cases[@]}"; do
  IFS='|' read -r first want_status want_runs want_note want_said <<<"$row"
  : >"$work/count"; rm -f "$work/retries"
  args=(--gtest_filter=Planted.*)
  [[ $first != list-* ]] || args=(--gtest_list_tests)
  FIRST=$first COUNT=$work/count KASSIMO_WINE_DIR=$work KASSIMO_WINE_RETRIES=$work/retries \
    KASSIMO_WINE_LOADER=$work/loader KASSIMO_WINE_SERVER=$work/server \
    bash "$runner" win64 program.exe "${args[@]}" >"$work/out" 2>"$work/err"
  status=$? runs=$(wc -l <"$work/count") note=no
  [ ! -s "$work/retries" ] || note=yes
  problems=()
  [ "$status" = "$want_status" ] || problems+=("status $status, not $want_status")
  [ "$runs" = "$want_runs" ] || problems+=("$runs runs, not $want_runs")
  [ "$note" = "$want_note" ] || problems+=("retry noted: $note, not $want_note")
  [ -z "$want_said" ] || grep -qF -- "$want_said" "$work/err" || problems+=("no \"$want_said\"")
  if [[ $first == list-* ]] && [ "$(grep -c '^  First$' "$work/out")" != 1 ]; then
    problems+=("the listing was passed on $(grep -c '^  First$' "$work/out") times, not once")
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "ok: $first"
  else
    failed=1
    echo "FAIL: $first: $(printf '%s; ' "${problems[@]}")"
    sed 's/^/  said: /' "$work/err"
  fi
done
exit $failed
