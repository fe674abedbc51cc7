#!/usr/bin/env bash
# Makes the game's two chimes from sine partials: sox synthesises them, lame encodes them.
#   Chime_InRange.mp3  an objective switched on: one short, bright strike (E6 + B6), 0.4 s
#   Chime_All.mp3      the goal opens: a strummed C major chord (C5 E5 G5 C6), 0.9 s
# The partials of the two chimes share no frequency, so a recording of both playing together
# still shows each of them (the audio kit's test looks for them).
# Needs the Debian packages sox and lame. Usage: assets/sounds/make_chimes.sh [output folder]
set -euo pipefail

out="${1:-$(dirname "$0")}"
for tool in sox lame; do
  if ! command -v "$tool" >/dev/null; then
    echo "make_chimes.sh: $tool is missing (apt-get install sox lame)" >&2
    exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One strike: the two partials ring together, come in over a few milliseconds (a quarter sine,
# so the onset does not click) and die away as the square of a straight line down to silence
# at the very end, like a struck bell; the upper partial sits a fifth above the lower.
sox -r 44100 -c 2 -n -b 16 "$work/in_range.wav" \
    synth 0.4 sine 1318.51 sine 1975.53 \
    fade q 0.004 \
    fade t 0 0.4 0.4 fade t 0 0.4 0.4 \
    remix - gain -n -6

# Four notes, each with its own envelope, strummed 30 ms apart, then mixed to one channel.
# Both chimes peak at -6 dBFS, so the two can sound together without clipping.
sox -r 44100 -c 4 -n -b 16 "$work/all.wav" \
    synth 0.81 sine 523.25 sine 659.26 sine 783.99 sine 1046.50 \
    fade q 0.006 \
    fade t 0 0.81 0.81 fade t 0 0.81 0.81 \
    delay 0 0.03 0.06 0.09 \
    remix - gain -n -6 trim 0 0.9

# Written beside the finished file and renamed, so a failed run leaves no half-made chime.
encode() {
  lame --quiet -m m -b 128 "$1" "$out/$2.tmp"
  mv "$out/$2.tmp" "$out/$2"
}
encode "$work/in_range.wav" Chime_InRange.mp3
encode "$work/all.wav" Chime_All.mp3
