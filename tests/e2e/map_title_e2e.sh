#!/usr/bin/env bash
# A map played in the real window: under Xvfb, `zelto-level play --window` names the map in the
# window's title; a save that no longer compiles puts its error there while the last good map
# plays on; the next good save takes it away; SIGTERM ends the game with status 0.
#
#   map_title_e2e.sh <zelto-level> <work folder>
#
# ZELTO_UMD0 must name the built disc. Exits 77 (skipped) when Xvfb or xdotool is missing.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: map_title_e2e.sh <zelto-level> <work folder>" >&2
  exit 2
fi
tool=$1
work=$2

missing=()
for program in Xvfb xdotool; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "map title e2e: skipped, missing ${missing[*]} (scripts/install-deps --test installs them)"
  exit 77
fi
for name in $(compgen -e); do
  case $name in
    ZELTO_UMD0) ;;
    ZELTO_*) unset "$name" ;;
  esac
done
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

rm -rf "$work"
mkdir -p "$work"
map="$work/Room.tmj"
room() {
  cat <<EOT
{"type": "map", "orientation": "orthogonal", "tilewidth": 16, "tileheight": 16,
 "layers": [{"type": "objectgroup", "name": "level", "objects": [
  {"id": 1, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 640, "y": 0}, {"x": 640, "y": 320}, {"x": 0, "y": 320}],
   "properties": [{"name": "solid_inside", "type": "bool", "value": true}]},
  {"id": 2, "type": "spawn", "point": true, "x": 100, "y": 250},
  {"id": 4, "type": "goal", "x": 560, "y": 260, "width": 32, "height": 60}$1]}]}
EOT
}
room "" >"$map"

game_pid=""
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
trap 'x_session_stop "$game_pid"' EXIT
trap 'exit 143' TERM INT

fail() {
  echo "map title e2e: $*" >&2
  [ -s "$work/game.log" ] && { echo "--- the game's output:" >&2; cat "$work/game.log" >&2; }
  exit 1
}

x_session_start

# zelto-level becomes the game (the same process), so its pid is the window's.
ZELTO_SCALE=1 "$tool" play --window "$map" >"$work/game.log" 2>&1 &
game_pid=$!
window=$(x_session_window "$game_pid")

# Waits until the window's title is exactly $1.
wait_for_title() {
  local title=""
  for _ in $(seq 100); do
    title=$(xdotool getwindowname "$window" 2>/dev/null || true)
    [ "$title" = "$1" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while its title should become '$1'"
    sleep 0.1
  done
  fail "the window's title is '$title', expected '$1'"
}

wait_for_title "Zelto 1.1 - Room.tmj"
room ', {"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]}' >"$map"
wait_for_title "Zelto 1.1 - Room.tmj: object 12: polygon has 2 points, needs at least 3; the last good map plays on"
room "" >"$map.saving" && mv "$map.saving" "$map"
wait_for_title "Zelto 1.1 - Room.tmj"

kill -TERM "$game_pid"
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq 0 ] || fail "the game ended with status $status after SIGTERM, expected 0"
grep -q "Room.tmj: object 12: polygon has 2 points, needs at least 3" "$work/game.log" ||
  fail "the broken save's error is not on standard error"
echo "map title e2e: the title named the map, the broken save's error, then the map again"
