#!/usr/bin/env bash
# The window's title beyond ASCII, as the desktop reads it: under Xvfb, xprop must find the
# same title in _NET_WM_NAME (UTF-8, what window managers of today show) and in WM_NAME
# (Latin-1 or compound text, for the older ones), in the C and the C.UTF-8 locale alike: a
# level's title with its dashes in zelto, then maps played in the window whose file names hold
# letters beyond ASCII, beyond Latin-1, or bytes that are no UTF-8 at all, with a broken save's
# error after such a name.
#
#   title_e2e.sh <zelto> <zelto-level> <work folder>
#
# ZELTO_UMD0 must name the built disc. Exits 77 (skipped) when Xvfb, xdotool, xprop or a UTF-8
# locale is missing.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: title_e2e.sh <zelto> <zelto-level> <work folder>" >&2
  exit 2
fi
zelto=$1
tool=$2
work=$3

missing=()
for program in Xvfb xdotool xprop; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ ${#missing[@]} -ne 0 ]; then
  echo "title e2e: skipped, missing ${missing[*]} (scripts/install-deps --test installs them)"
  exit 77
fi
# xprop decodes both names into its locale's encoding, which must be UTF-8 to show them whole.
utf8_locale=""
for candidate in C.UTF-8 C.utf8 en_US.UTF-8 en_US.utf8; do
  if locale -a 2>/dev/null | grep -qx "$candidate"; then
    utf8_locale=$candidate
    break
  fi
done
if [ -z "$utf8_locale" ]; then
  echo "title e2e: skipped, no UTF-8 locale (C.UTF-8 or en_US.UTF-8) for xprop to read the titles in"
  exit 77
fi
if [ -z "${ZELTO_UMD0:-}" ]; then
  echo "title e2e: ZELTO_UMD0 must name the built disc" >&2
  exit 2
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
# A fresh save, so the level has no best yet; and the disc's resources on a memory stick of the
# test's own, for the build that reads them from there.
export XDG_DATA_HOME="$work/user-data"
mkdir -p "$work/ms0/PSP/GAME/compilation"
cp -R "$ZELTO_UMD0/resources" "$work/ms0/PSP/GAME/compilation/"
export ZELTO_MS0="$work/ms0"

game_pid=""
# shellcheck source=x_session.sh
. "$(dirname "$0")/x_session.sh"
trap 'x_session_stop "$game_pid"' EXIT
trap 'exit 143' TERM INT

fail() {
  echo "title e2e: $*" >&2
  [ -s "$work/game.log" ] && { echo "--- the game's output:" >&2; cat "$work/game.log" >&2; }
  exit 1
}

# The two names as xprop reads them.
window_names() {
  LC_ALL=$utf8_locale xprop -id "$window" WM_NAME _NET_WM_NAME 2>&1 || true
}

# Waits until both names hold exactly $1, WM_NAME as type $2 (STRING, which is Latin-1, or
# COMPOUND_TEXT). With a key as $3, presses it while they do not.
wait_for_names() {
  local title=$1 type=$2 key=${3:-}
  local expected
  expected=$(printf 'WM_NAME(%s) = "%s"\n_NET_WM_NAME(UTF8_STRING) = "%s"' "$type" "$title" "$title")
  local names=""
  for _ in $(seq 100); do
    names=$(window_names)
    [ "$names" = "$expected" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended while its title should become '$title'"
    [ -n "$key" ] && xdotool key --window "$window" "$key"
    sleep 0.2
  done
  fail "$(printf 'the window'\''s names are\n%s\nexpected\n%s' "$names" "$expected")"
}

stop_game() {
  kill -TERM "$game_pid"
  local status=0
  wait "$game_pid" || status=$?
  game_pid=""
  [ "$status" -eq 0 ] || fail "the game ended with status $status after SIGTERM, expected 0"
}

x_session_start

dash=$'\xe2\x80\x94' # an em dash, as the level's title has it
# The first level's title, entered from the menu with Z, in both locales: the game's own text
# is UTF-8 whatever the locale says.
for locale in C C.UTF-8; do
  LC_ALL=$locale ZELTO_SCALE=1 "$zelto" >"$work/game.log" 2>&1 &
  game_pid=$!
  window=$(x_session_window "$game_pid")
  wait_for_names "Zelto" STRING
  wait_for_names "Zelto $dash 1. First steps $dash no best yet" COMPOUND_TEXT z
  stop_game
  echo "title e2e: in the $locale locale, the level's title with its dashes in both names"
done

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

# Maps named beyond ASCII: the file's name, the title it must give, WM_NAME's type. A name that
# is not UTF-8 (a Latin-1 é) shows U+FFFD in its place.
maps=(
  $'Clairi\xc3\xa8re \xc3\xa0 l\'\xc3\xa9t\xc3\xa9.tmj' $'Zelto 1.1 - Clairi\xc3\xa8re \xc3\xa0 l\'\xc3\xa9t\xc3\xa9.tmj' STRING
  $'\xc5\x81\xc4\x85ka \xd0\x96\xd0\xb0\xd1\x80 \xe2\x80\x94 Stra\xc3\x9fe.tmj' $'Zelto 1.1 - \xc5\x81\xc4\x85ka \xd0\x96\xd0\xb0\xd1\x80 \xe2\x80\x94 Stra\xc3\x9fe.tmj' COMPOUND_TEXT
  $'Caf\xe9.tmj' $'Zelto 1.1 - Caf\xef\xbf\xbd.tmj' COMPOUND_TEXT
)
broken=', {"id": 12, "x": 0, "y": 0, "polygon": [{"x": 0, "y": 0}, {"x": 9, "y": 0}]}'
error=": object 12: polygon has 2 points, needs at least 3; the last good map plays on"
for ((i = 0; i < ${#maps[@]}; i += 3)); do
  map="$work/${maps[i]}"
  title=${maps[i + 1]}
  type=${maps[i + 2]}
  room "" >"$map"
  # zelto-level becomes the game (the same process), so its pid is the window's.
  LC_ALL=C ZELTO_SCALE=1 "$tool" play --window "$map" >"$work/game.log" 2>&1 &
  game_pid=$!
  window=$(x_session_window "$game_pid")
  wait_for_names "$title" "$type"
  # A broken save puts its error after the name, then the next good save takes it away.
  room "$broken" >"$map"
  wait_for_names "$title$error" "$type"
  room "" >"$map.saving" && mv "$map.saving" "$map"
  wait_for_names "$title" "$type"
  stop_game
  echo "title e2e: the map '$title' in both names, as $type, with and without an error"
done
