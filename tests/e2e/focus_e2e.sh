#!/usr/bin/env bash
# The window losing the player's focus, under Xvfb with the extras on: another window taking the
# focus leaves the menu as it is, pauses a level being played (its clock stops: the picture
# stands still) and leaves a paused level paused; Enter resumes it. Two fullscreen toggles and
# the opening of an audio device that is not there cost the run no clock jump. The run's replay
# plays back verified. With ZELTO_PAUSE_ON_BLUR=0 the level runs on while the focus is away.
#
#   focus_e2e.sh <zelto> <zelto-headless> <e2e_window_tool> <work folder>
#
# ZELTO_UMD0 must name the built disc. Exits 77 (skipped) when Xvfb, xdotool or xwd is missing.
set -euo pipefail

if [ $# -ne 4 ]; then
  echo "usage: focus_e2e.sh <zelto> <zelto-headless> <e2e_window_tool> <work folder>" >&2
  exit 2
fi
zelto=$1
headless=$2
tool=$3
work=$4

missing=()
for program in Xvfb xdotool xwd; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "focus e2e: skipped, missing ${missing[*]} (scripts/install-deps --test installs them)"
  exit 77
fi
if [ -z "${ZELTO_UMD0:-}" ]; then
  echo "focus e2e: ZELTO_UMD0 must name the built disc" >&2
  exit 2
fi

for name in $(compgen -e); do
  case $name in
    ZELTO_UMD0) ;;
    ZELTO_*) unset "$name" ;;
  esac
done
# An audio device that cannot be opened, as on a machine without a sound card: SDL tries it,
# gives up and the game falls back on the silent driver, all before its first frame.
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=alsa AUDIODEV=zelto-no-such-device ZELTO_EXTRAS=1

rm -rf "$work"
mkdir -p "$work"
export XDG_DATA_HOME="$work/user-data"

cat >"$work/menu.txt" <<'EOF'
2 -
EOF
ZELTO_INPUT="$work/menu.txt" ZELTO_CAPTURE_FRAMES=2 ZELTO_CAPTURE="$work/expected" \
  "$headless" >"$work/headless.log" 2>&1 || {
  echo "focus e2e: zelto-headless failed:" >&2
  cat "$work/headless.log" >&2
  exit 1
}
menu="$work/expected/frame_000002.png"

zelto_pid=""
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
trap 'x_session_stop "$zelto_pid"' EXIT
trap 'exit 143' TERM INT

fail() {
  echo "focus e2e: $*" >&2
  if [ -s "$work/zelto.log" ]; then
    echo "--- zelto's output:" >&2
    cat "$work/zelto.log" >&2
  fi
  exit 1
}

x_session_start

window=""
take_shot() { # <out.png>
  xwd -silent -id "$window" -out "$work/shot.xwd" 2>"$work/xwd.log" ||
    fail "xwd failed: $(cat "$work/xwd.log")"
  "$tool" png "$work/shot.xwd" "$1" || fail "cannot convert the screenshot"
}

# Whether the window's picture changes over half a second: a level being played changes at
# every frame (its clock counts in the corner), a paused one stands still.
picture_moves() { # <what>: 0 when it moves, 1 when it stands still
  sleep 0.3 # the frames of a key just sent
  take_shot "$work/before.png"
  sleep 0.5
  take_shot "$work/after.png"
  local status=0
  "$tool" same "$work/after.png" "$work/before.png" >/dev/null || status=$?
  case $status in
    0) return 1 ;;
    1) return 0 ;;
    *) fail "cannot compare the pictures of $1" ;;
  esac
}
expect_moving() { # <what>
  picture_moves "$1" || fail "$1: the picture stands still (the last one is $work/after.png)"
  echo "focus e2e: $1: the level runs"
}
expect_still() { # <what>
  picture_moves "$1" && fail "$1: the picture moves (the last one is $work/after.png)"
  echo "focus e2e: $1: it stands still"
}

wait_for_menu() {
  for _ in $(seq 300); do
    take_shot "$work/menu_shot.png"
    "$tool" same "$work/menu_shot.png" "$menu" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  fail "no menu within 30 s (the last screenshot is $work/menu_shot.png)"
}

# Takes the focus from the game for $1 seconds, in the background; waits until it is taken.
focus_away() {
  "$tool" focus-away "$1" &
  away_pid=$!
  sleep 0.3
}
focus_back() {
  wait "$away_pid" || fail "e2e_window_tool focus-away failed"
  xdotool windowfocus --sync "$window"
}

start_game() { # <log> [settings...]
  local log=$1
  shift
  env ZELTO_SCALE=1 "$@" "$zelto" >"$log" 2>&1 &
  zelto_pid=$!
  window=$(x_session_window "$zelto_pid")
  xdotool windowfocus --sync "$window"
  wait_for_menu
}

enter_level() {
  xdotool key --window "$window" z
  sleep 0.5
  xdotool keydown --window "$window" Right
  sleep 0.5
  xdotool keyup --window "$window" Right
  expect_moving "the level entered"
}

quit_game() { # <what>
  xdotool key --window "$window" Escape
  local status=0
  for _ in $(seq 100); do
    kill -0 "$zelto_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$zelto_pid" || status=$?
  zelto_pid=""
  [ "$status" -eq 0 ] || fail "$1: zelto exited with status $status"
}

replay="$work/focus.replay"
start_game "$work/zelto.log" ZELTO_RECORD="$replay"
focus_away 1
take_shot "$work/menu_away.png"
focus_back
"$tool" same "$work/menu_away.png" "$menu" >/dev/null ||
  fail "the menu changed when the focus went away (see $work/menu_away.png)"
echo "focus e2e: the focus away from the menu leaves it as it was"

enter_level
focus_away 2
expect_still "the level while another window has the focus"
focus_back
expect_still "the level once the focus is back"
xdotool key --window "$window" Return
expect_moving "Enter after the focus came back"
# Fullscreen and back while the level runs (without a window manager the window keeps the
# screen's size, the picture in its middle: the checks below only ask whether it moves).
xdotool key --window "$window" F11
sleep 0.5
xdotool key --window "$window" F11
sleep 0.5
xdotool key --window "$window" Return
expect_still "the level paused with Enter"
focus_away 1
focus_back
expect_still "the paused level after the focus went away and back"
quit_game "the recorded run"

if grep -q "clock jumps" "$work/zelto.log"; then
  fail "the window's clock jumped: $(grep "clock jumps" "$work/zelto.log")"
fi
echo "focus e2e: two fullscreen toggles and no audio device, and no clock jump"
env -u ZELTO_EXTRAS ZELTO_REPLAY="$replay" "$headless" >"$work/replay.log" 2>&1 ||
  fail "the run's replay does not play back: $(cat "$work/replay.log")"
grep -q "replay verified: " "$work/replay.log" ||
  fail "the run's replay was not verified: $(cat "$work/replay.log")"
echo "focus e2e: the run's replay plays back verified"
# START as the pad gave it, in the replay's latch reads (L<make>/<held>/<broke>, hex): the two
# Enters and the one press of the focus's loss in the level; none in the menu, none over the
# paused level.
starts=0
for read in $(grep -o 'L[0-9a-f]*/[0-9a-f]*/[0-9a-f]*' "$replay"); do
  make=${read#L}
  make=${make%%/*}
  if (((16#$make & 8) != 0)); then
    starts=$((starts + 1))
  fi
done
[ "$starts" -eq 3 ] || fail "the replay holds $starts START presses, expected 3"
echo "focus e2e: the replay holds the one START of the focus's loss and the two Enters"

start_game "$work/zelto_off.log" ZELTO_PAUSE_ON_BLUR=0
enter_level
focus_away 2
expect_moving "the level while another window has the focus, ZELTO_PAUSE_ON_BLUR=0"
focus_back
quit_game "the run with ZELTO_PAUSE_ON_BLUR=0"
