#!/usr/bin/env bash
# Writes the harder frame-cost runs bench/runs/<Level>-aim-paused.txt from each level's
# committed run tests/runs/<Level>.txt: at a quarter, half and three quarters of the run, the
# hook is aimed in slow motion (L held with the arrows), then the game is paused with L still
# held, the camera panned, and play resumed; the run then goes on where it was cut.
#
#   bench/hard_runs.sh            rewrites every bench/runs/Level*-aim-paused.txt
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
shopt -s nullglob
for run in "$root"/tests/runs/Level*.txt; do
  name="$(basename "$run" .txt)"
  out="$root/bench/runs/$name-aim-paused.txt"
  total="$(awk '/^[ \t]*(#|$)/ { next } { total += $1 } END { print total + 0 }' "$run")"
  awk -v total="$total" -v name="$name" '
    function aim_and_pause() {
      print "60 L+UP"
      print "30 L+LEFT"
      print "1 L+START!"
      print "60 L+RIGHT+DOWN"
      print "60 L+LEFT+UP"
      print "1 L+START!"
      print "10 L"
    }
    BEGIN {
      print "# " name "'"'"'s run, written by bench/hard_runs.sh: at a quarter, half and three quarters of"
      print "# it the hook aimed in slow motion, then the pause with L held and the camera panned."
      cut[1] = int(total / 4); cut[2] = int(total / 2); cut[3] = int(3 * total / 4); next_cut = 1
    }
    /^[ \t]*(#|$)/ { next }
    {
      n = $1 + 0
      while (next_cut <= 3 && done + n > cut[next_cut]) {
        m = cut[next_cut] - done
        if (m > 0) { line = $0; sub(/^[ \t]*[0-9]+/, m, line); print line; n -= m; done += m }
        aim_and_pause()
        ++next_cut
      }
      if (n > 0) { line = $0; sub(/^[ \t]*[0-9]+/, n, line); print line; done += n }
    }' "$run" >"$out.tmp"
  mv "$out.tmp" "$out"
done
