#!/usr/bin/env bash
# Runs the receipt window test program under Wine on an X display and takes
# the screenshot it asks for:
#   window_test.sh <win64|win32> gui_window_tests.exe <artefact folder>
# The screenshot (PNG) and the window tree are kept in the artefact folder.
set -uo pipefail
arch=${1:?arch}
exe=${2:?program}
out=${3:?artefact folder}
root=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$out"

# A display of its own, so that no other program's window covers the one on
# the screenshot (without Xvfb, the DISPLAY given is used).
source "$root/scripts/xvfb.sh"
kassimo_xvfb_start || exit 1
trap kassimo_xvfb_stop EXIT
[ -n "${DISPLAY:-}" ] || { echo "window_test: no X display" >&2; exit 1; }
for tool in xwininfo xwd xwdtopnm pnmtopng; do
  command -v "$tool" >/dev/null || { echo "window_test: $tool is missing" >&2; exit 1; }
done

sync=$(mktemp -d "${TMPDIR:-/tmp}/kassimo-window.XXXXXX")
trap 'rm -rf "$sync"; kassimo_xvfb_stop' EXIT
export KASSIMO_WINDOW_SYNC="Z:${sync//\//\\}"

# One prefix for both programs below: the one wine-run.sh picks for the test program.
if [ -z "${KASSIMO_WINE_DIR:-}" ]; then
  dir=$(cd "$(dirname "$exe")" && pwd)
  while [ "$dir" != / ] && [ ! -f "$dir/CMakeCache.txt" ]; do dir=$(dirname "$dir"); done
  [ "$dir" = / ] || export KASSIMO_WINE_DIR=$dir
fi
# Without a window manager, Wine would wait up to two seconds on every hide for
# a manager to withdraw the window; let Wine place the windows itself.
bash "$root/scripts/wine-run.sh" "$arch" reg add 'HKCU\Software\Wine\X11 Driver' \
  /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true

bash "$root/scripts/wine-run.sh" "$arch" "$exe" &
pid=$!

failed=0
for _ in $(seq 1 900); do
  [ -f "$sync/ready" ] && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if [ -f "$sync/ready" ]; then
  read -r x y w h left top < <(tr -d '\r' <"$sync/ready")
  xwininfo -root -tree >"$out/xwininfo-$arch.txt"
  # The X server knows the window by its title, at the place and size that
  # Windows gives for the outer window.
  if ! grep -F '"Kassimo 5.0.1.2"' "$out/xwininfo-$arch.txt" | grep -q " ${w}x${h}+${left}+${top} "; then
    echo "window_test: no X window \"Kassimo 5.0.1.2\" of ${w}x${h}+${left}+${top} in the window tree" >&2
    grep -F 'Kassimo' "$out/xwininfo-$arch.txt" >&2
    failed=1
  fi
  xwd -root -silent >"$sync/shot.xwd"
  xwdtopnm "$sync/shot.xwd" >"$sync/shot.tmp" 2>/dev/null
  pnmtopng "$sync/shot.tmp" >"$out/receipt-window-$arch.png" 2>/dev/null
  echo "window_test: screenshot in $out/receipt-window-$arch.png (client area at $x,$y)"
  mv "$sync/shot.tmp" "$sync/shot.pnm"
else
  echo "window_test: the program never showed its window" >&2
  failed=1
fi

wait "$pid"
rc=$?
[ "$rc" -eq 0 ] || failed=1
exit "$failed"
