#!/usr/bin/env bash
# Remakes the README's pictures of the extras from zelto-headless runs of the committed level
# runs: the menu, a level on its first visit, the pause, the ghost of a best run and the end of a
# run that beat it with its splits, a split as an objective switches on, the par ghost, the
# pointers toward objectives off screen and the menu's medals.
#
#   docs/images/make_captures.sh [build folder]     (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/default}
headless=$build/zelto-headless
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in $(compgen -e); do
  case $name in ZELTO_*) unset "$name" ;; esac
done
export ZELTO_UMD0=$build/disc ZELTO_EXTRAS=1

capture() { # <script> <frame> <picture> [more settings...]
  local script=$1 frame=$2 picture=$3
  shift 3
  env "$@" ZELTO_INPUT="$script" ZELTO_CAPTURE="$work/shots" ZELTO_CAPTURE_FRAMES="$frame" \
    "$headless" >/dev/null
  mv "$work/shots/frame_$(printf %06d "$frame").png" "docs/images/$picture"
}

# Level 6 on its first visit: its hint, the objectives on, the attack ring's edge.
capture tests/runs/Level6.txt 150 extras-level.png

# The pause, part of the way into level 3.
awk '/^#/ { next } { print; n += $1 } n >= 200 { exit }' tests/runs/Level3.txt >"$work/pause.txt"
printf '1 START!\n20 -\n' >>"$work/pause.txt"
frames=$(awk '!/^#/ { n += $1 } END { print n }' "$work/pause.txt")
capture "$work/pause.txt" "$frames" extras-pause.png

# A best of level 3 from its committed run, saved; then its ghost made 0.4 s slower, so that the
# run played again beats it and the ghost follows behind.
stick=$work/stick
mkdir -p "$stick"
ZELTO_MS0=$stick ZELTO_INPUT=tests/runs/Level3.txt "$headless" >/dev/null
save=$stick/PSP/SAVEDATA/ZELTO
awk -F, 'NR <= 2 { print; next } { printf "%.9g,%s,%s,%s\n", $1 + 0.4, $2, $3, $4 }' \
  "$save/level03-1.ghost" >"$work/ghost"
mv "$work/ghost" "$save/level03-1.ghost"
sed -i 's/best 7.31677866/best 7.71677866/' "$save/zelto.save"
# Its splits made a little slower and faster by turns, so that the splits show both colours.
awk '/^level 3 / { n = split($12, t, ","); s = ""
                   for (i = 1; i <= n; ++i) s = s (i > 1 ? "," : "") sprintf("%.9g", t[i] + (i % 2 ? 0.213 : -0.08))
                   $12 = s } { print }' "$save/zelto.save" >"$work/save"
mv "$work/save" "$save/zelto.save"
cp -R "$stick" "$work/stick2"
capture tests/runs/Level3.txt 300 extras-ghost.png ZELTO_MS0="$work/stick2"
cp -R "$stick" "$work/stick3"
capture tests/runs/Level3.txt 486 extras-new-best.png ZELTO_MS0="$work/stick3"

# The first objective's split against that best, for a moment.
cp -R "$stick" "$work/stick4"
capture tests/runs/Level3.txt 170 extras-split.png ZELTO_MS0="$work/stick4"

# The menu after that, on level 3: its best, its par and medal, its finished runs.
capture tests/runs/Level3.txt 537 extras-menu.png ZELTO_MS0="$stick"

# Level 3 with no best yet: its run races the par ghost (the committed run, in orange), here
# only holding right, with pointers at the edge toward the objectives off screen.
printf '1 -\n2 RIGHT!\n1 CROSS!\n1 -\n150 RIGHT\n' >"$work/slow.txt"
capture "$work/slow.txt" 60 extras-par-ghost.png

# The menu with bests on several levels: each button's medal, and the next medal to win.
medals=$work/medals/PSP/SAVEDATA/ZELTO
mkdir -p "$medals"
cat >"$medals/zelto.save" <<'SAVE'
zelto-save 3
serial 0
level 1 target -1 best 6.5 finished 3 run 0 splits -
level 2 target -1 best 8.4 finished 2 run 0 splits -
level 3 target -1 best 11.9 finished 1 run 0 splits -
level 4 target -1 best 12.5 finished 4 run 0 splits -
level 6 target -1 best 6.0 finished 1 run 0 splits -
SAVE
printf '1 -\n1 RIGHT!\n1 -\n' >"$work/menu.txt"
capture "$work/menu.txt" 3 extras-medals.png ZELTO_MS0="$work/medals"
echo "wrote docs/images/extras-{menu,level,pause,ghost,new-best,split,par-ghost,medals}.png"
