# Sourced by the window tests: an X server of their own and the game's window on it.
#
# The sourcing script sets `work` (its scratch folder) and defines `fail MESSAGE`, which must
# exit. It calls x_session_start once, and x_session_window PID for each game it starts; on exit
# (trap 'x_session_stop "$game_pid"' EXIT) x_session_stop takes the game and the X server down.

x_session_server=""

# Starts Xvfb on a free display (it picks the number itself and writes it once it takes
# connections) and exports DISPLAY.
x_session_start() {
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  x_session_server=$!
  for _ in $(seq 200); do
    [ -s "$work/display" ] && break
    if ! kill -0 "$x_session_server" 2>/dev/null; then
      cat "$work/xvfb.log" >&2
      fail "Xvfb did not start"
    fi
    sleep 0.1
  done
  [ -s "$work/display" ] || fail "Xvfb gave no display within 20 s"
  export DISPLAY=":$(head -n 1 "$work/display")"
}

# Prints the id of the first visible window named "Zelto…" of process $1, within 30 s; fails
# when none appears.
x_session_window() {
  local window
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$1" --name '^Zelto' |
    head -n 1) || true
  [ -n "$window" ] || fail "no window of the game appeared within 30 s"
  echo "$window"
}

# Ends the programs $@ that still run (the games), then the X server.
x_session_stop() {
  local pid
  for pid in "$@" "$x_session_server"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
}
