# X server for the tests (sourced). kassimo_xvfb_start starts one Xvfb on a free
# display number and exports DISPLAY; kassimo_xvfb_stop tears it down.
# Without Xvfb installed, DISPLAY is left as it is.
kassimo_xvfb_pid=""
kassimo_xvfb_start() {
  command -v Xvfb >/dev/null || { echo "[xvfb] Xvfb not installed; DISPLAY=${DISPLAY:-unset}" >&2; return 0; }
  local fifo; fifo=$(mktemp -u "${TMPDIR:-/tmp}/kassimo-xvfb.XXXXXX")
  mkfifo "$fifo"
  # -displayfd: the server picks a free display number and writes it back.
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp -noreset 9>"$fifo" >/dev/null 2>&1 &
  kassimo_xvfb_pid=$!
  local n=""
  read -r -t 30 n <"$fifo" || true
  rm -f "$fifo"
  if [ -z "$n" ]; then
    echo "[xvfb] Xvfb did not start" >&2; kassimo_xvfb_stop; return 1
  fi
  export DISPLAY=":$n"
}
kassimo_xvfb_stop() {
  if [ -n "$kassimo_xvfb_pid" ]; then
    kill "$kassimo_xvfb_pid" 2>/dev/null || true
    wait "$kassimo_xvfb_pid" 2>/dev/null || true
    kassimo_xvfb_pid=""
  fi
}
