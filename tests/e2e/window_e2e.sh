#!/usr/bin/env bash
# The game in a real X window, played with real key events: under Xvfb, zelto at scale 1 shows
# the menu exactly as zelto-headless draws it, two presses of Right light the third button, Z
# enters that level, Right held for a second runs, Enter pauses and the level shows under the
# pause overlay; closing the window ends the program with status 0. Then, recording a run,
# the window is killed from another client (what xkill does): the program loses its display,
# says so and ends within seconds with a status that is not 0, and its replay is complete and
# plays back.
#
#   window_e2e.sh <zelto> <zelto-headless> <e2e_window_tool> <work folder> [memory-stick]
#
# ZELTO_UMD0 must name the built disc; with memory-stick, the programs are the build that reads
# its resources from the memory stick, and the disc's resources are copied onto one. Exits 77
# (skipped) when Xvfb, xdotool or xwd is missing.
set -euo pipefail

usage() {
  echo "usage: window_e2e.sh <zelto> <zelto-headless> <e2e_window_tool> <work folder>" \
    "[memory-stick]" >&2
  exit 2
}
if [ $# -lt 4 ] || [ $# -gt 5 ] || { [ $# -eq 5 ] && [ "$5" != memory-stick ]; }; then
  usage
fi
zelto=$1
headless=$2
tool=$3
work=$4
memory_stick=${5:-}

missing=()
for program in Xvfb xdotool xwd; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "window e2e: skipped, missing ${missing[*]} (scripts/install-deps --test installs them)"
  exit 77
fi
if [ -z "${ZELTO_UMD0:-}" ]; then
  echo "window e2e: ZELTO_UMD0 must name the built disc" >&2
  exit 2
fi

# Only the settings made here reach the two programs.
for name in $(compgen -e); do
  case $name in
    ZELTO_UMD0) ;;
    ZELTO_*) unset "$name" ;;
  esac
done
# The window is under test here, on the X server started below; not the sound device. Its
# pictures are the console's, compared with zelto-headless's, so the extras are off; and it keeps
# its save in the work folder, never in the user's.
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ZELTO_EXTRAS=0

rm -rf "$work"
mkdir -p "$work"
export XDG_DATA_HOME="$work/user-data"
if [ -n "$memory_stick" ]; then
  mkdir -p "$work/ms0/PSP/GAME/compilation"
  cp -R "$ZELTO_UMD0/resources" "$work/ms0/PSP/GAME/compilation/"
  export ZELTO_MS0="$work/ms0"
fi

# The pictures the window must show, from the headless game: frame 2 is the menu with the
# first button lit, frame 3 with the second (Right pressed), frame 5 with the third.
cat >"$work/menu.txt" <<'EOF'
2 -
1 RIGHT!
1 -
1 RIGHT!
EOF
# The same start, then the third level: running right (frame 70), then paused (frame 78). These
# pictures check the checks: the pause check must take the one and refuse the other.
cat >"$work/pause.txt" <<'EOF'
2 -
1 RIGHT!
1 -
1 RIGHT!
3 -
1 CROSS!
5 -
60 RIGHT
1 START!
3 -
EOF
headless_capture() { # <script> <frames> <folder>
  ZELTO_INPUT="$1" ZELTO_CAPTURE_FRAMES="$2" ZELTO_CAPTURE="$3" \
    "$headless" >"$work/headless.log" 2>&1 || {
    echo "window e2e: zelto-headless failed with $1:" >&2
    cat "$work/headless.log" >&2
    exit 1
  }
}
headless_capture "$work/menu.txt" 2,3,5 "$work/expected"
headless_capture "$work/pause.txt" 70,78 "$work/control"
menu_first="$work/expected/frame_000002.png"
menu_second="$work/expected/frame_000003.png"
menu_third="$work/expected/frame_000005.png"

expect_check() { # <status> <what> <tool arguments...>
  local expected=$1 what=$2
  shift 2
  local status=0
  "$tool" "$@" >"$work/check.log" 2>&1 || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "window e2e: the check of $what gave status $status, expected $expected:" >&2
    cat "$work/check.log" >&2
    exit 1
  fi
}
expect_check 0 "a paused headless level" paused "$work/control/frame_000078.png"
expect_check 1 "a running headless level" paused "$work/control/frame_000070.png"
expect_check 1 "the headless menu" paused "$menu_third"
expect_check 1 "two menu pictures" same "$menu_third" "$menu_second"
expect_check 0 "a picture with itself" same "$menu_third" "$menu_third"

zelto_pid=""
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
trap 'x_session_stop "$zelto_pid"' EXIT
trap 'exit 143' TERM INT # a timeout's signal still takes the window and the X server down

fail() {
  echo "window e2e: $*" >&2
  if [ -s "$work/zelto.log" ]; then
    echo "--- zelto's output:" >&2
    cat "$work/zelto.log" >&2
  fi
  exit 1
}

x_session_start

ZELTO_SCALE=1 "$zelto" >"$work/zelto.log" 2>&1 &
zelto_pid=$!

window=$(x_session_window "$zelto_pid")
echo "window e2e: window $window on display $DISPLAY"

shot="$work/shot.xwd"
take_shot() {
  xwd -silent -id "$window" -out "$shot" 2>"$work/xwd.log"
}

# Takes screenshots until a check passes (the game keeps its own pace, so a picture may take a
# few frames to come), or fails after the given seconds with the last check's report. A check
# gets the screenshot's path last and returns 0 when it holds, 1 when not yet, else an error.
wait_for_picture() {
  local what=$1 seconds=$2
  shift 2
  local deadline=$(($(date +%s) + seconds))
  local report=""
  local status=0
  while :; do
    kill -0 "$zelto_pid" 2>/dev/null || fail "zelto ended while waiting for $what"
    if take_shot; then
      status=0
      report=$("$@" "$shot") || status=$?
      if [ "$status" -eq 0 ]; then
        echo "window e2e: $what${report:+: $report}"
        return 0
      fi
      [ "$status" -eq 1 ] || fail "cannot check the screenshot for $what: $report"
    else
      report="xwd failed: $(cat "$work/xwd.log")"
    fi
    if [ "$(date +%s)" -ge "$deadline" ]; then
      "$tool" png "$shot" "$work/shot.png" 2>/dev/null || true
      fail "no $what within $seconds s; last: $report (the last screenshot is $work/shot.png)"
    fi
    sleep 0.1
  done
}

shows() { # <expected.png> <shot>: the window shows this picture, pixel for pixel
  "$tool" same "$2" "$1"
}

moved_on_from() { # <picture.png> <shot>: the window no longer shows this picture
  local status=0
  "$tool" same "$2" "$1" >/dev/null || status=$?
  case $status in
    0) echo "still the same picture"; return 1 ;;
    1) echo "the picture changed" ;;
    *) return 2 ;;
  esac
}

paused_level() { # <shot>: a level under the pause overlay
  "$tool" paused "$1"
}

wait_for_picture "menu, first button lit" 30 shows "$menu_first"
xdotool key --window "$window" Right
wait_for_picture "menu, second button lit" 10 shows "$menu_second"
xdotool key --window "$window" Right
wait_for_picture "menu, third button lit, pixel for pixel as headless" 10 shows "$menu_third"

xdotool key --window "$window" z
wait_for_picture "the level entered" 10 moved_on_from "$menu_third"
xdotool keydown --window "$window" Right
sleep 1
xdotool keyup --window "$window" Right
xdotool key --window "$window" Return
wait_for_picture "the level under the pause overlay" 10 paused_level

"$tool" close "$window" || fail "cannot close the window"
for _ in $(seq 100); do
  kill -0 "$zelto_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$zelto_pid" 2>/dev/null && fail "zelto still runs 10 s after its window was closed"
status=0
wait "$zelto_pid" || status=$?
zelto_pid=""
[ "$status" -eq 0 ] || fail "zelto exited with status $status after its window was closed, expected 0"
echo "window e2e: window closed, zelto exited with status 0"

# The window killed from another client takes the program's X connection with it.
replay="$work/killed.replay"
ZELTO_SCALE=1 ZELTO_RECORD="$replay" "$zelto" >"$work/zelto.log" 2>&1 &
zelto_pid=$!
window=$(x_session_window "$zelto_pid")
wait_for_picture "the recording run's menu" 30 shows "$menu_first"
xdotool windowkill "$window"
for _ in $(seq 100); do
  kill -0 "$zelto_pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$zelto_pid" 2>/dev/null && fail "zelto still runs 10 s after its window was killed"
status=0
wait "$zelto_pid" || status=$?
zelto_pid=""
[ "$status" -ne 0 ] || fail "zelto exited with status 0 after its display was lost"
grep -q "^zelto: lost the display$" "$work/zelto.log" ||
  fail "zelto did not say that it lost the display"
[ -f "$replay" ] || fail "the killed run left no replay (is there $replay.part?)"
[ ! -e "$replay.part" ] || fail "the killed run left $replay.part beside its replay"
# A replay brings its own extras setting.
env -u ZELTO_EXTRAS ZELTO_REPLAY="$replay" "$headless" >"$work/replay.log" 2>&1 ||
  fail "the killed run's replay does not play back: $(cat "$work/replay.log")"
grep -q "replay verified: " "$work/replay.log" ||
  fail "the killed run's replay was not verified: $(cat "$work/replay.log")"
echo "window e2e: window killed, zelto exited with status $status and its replay plays back"
