#!/usr/bin/env bash
# Replay verification, version 1 (FNV-1a frame hashes) beside version 2 (XXH3-64): every
# committed run is recorded once in each version, then each replay is played back by
# zelto-headless (ZELTO_REPLAY), the two versions in turn, and the whole time of each
# playback process is taken, start-up and level checks included: wall time and processor
# time. The best of REPEAT rounds counts. Prints frames a second for both and the speed-up;
# fails when the wall time's is under GOAL.
#
#   bench/replay_verify.sh [--build DIR] [--repeat N] [--goal X] [RUN.txt ...]
#
# DIR is a build with zelto-headless and disc/ (default build/default); the runs default to
# every tests/runs/*.txt and bench/runs/*.txt; N defaults to 5, X to 10.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/default"
repeat=5
goal=10
runs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$(realpath -m "$2")"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --goal) goal="$2"; shift 2 ;;
    -*) echo "replay_verify.sh: unknown option $1" >&2; exit 2 ;;
    *) runs+=("$(realpath "$1")"); shift ;;
  esac
done
if [ ! -x "$build/zelto-headless" ] || [ ! -d "$build/disc/resources" ]; then
  echo "replay_verify.sh: no build in $build; cmake --preset default && cmake --build" \
    "--preset default makes one, or pass --build" >&2
  exit 2
fi
if [ ${#runs[@]} -eq 0 ]; then
  shopt -s nullglob
  runs=("$root"/tests/runs/*.txt "$root"/bench/runs/*.txt)
  shopt -u nullglob
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for name in $(env | sed -n 's/^\(ZELTO_[A-Z0-9_]*\)=.*/\1/p'); do
  unset "$name"
done
export ZELTO_UMD0="$build/disc"
headless="$build/zelto-headless"

# Records every run in both versions; counts the frames.
frames=0
names=()
for run in "${runs[@]}"; do
  name="$(basename "$run" .txt)"
  names+=("$name")
  for version in 1 2; do
    ZELTO_INPUT="$run" ZELTO_RECORD="$work/$name.v$version.replay" ZELTO_RECORD_VERSION=$version \
      "$headless" 2>"$work/record.err" ||
      { echo "replay_verify.sh: recording $run failed:" >&2; cat "$work/record.err" >&2; exit 1; }
  done
  n=$(sed -n 's/.*replay recorded: \([0-9]*\) frames.*/\1/p' "$work/record.err")
  frames=$((frames + n))
done

# One playback: appends "<round> <version> <real> <user> <sys>" (seconds) to the results.
play() {
  local TIMEFORMAT='%3R %3U %3S'
  { time ZELTO_REPLAY="$work/$2.v$3.replay" "$headless" 2>"$work/play.err"; } 2>"$work/time.txt" ||
    { echo "replay_verify.sh: $2 (version $3) did not verify:" >&2; cat "$work/play.err" >&2; exit 1; }
  grep -q "replay verified" "$work/play.err" ||
    { echo "replay_verify.sh: $2 (version $3): no verification reported" >&2; exit 1; }
  echo "$1 $3 $(cat "$work/time.txt")" >>"$work/results.txt"
}

: >"$work/results.txt"
for ((round = 1; round <= repeat; ++round)); do
  for name in "${names[@]}"; do
    play "$round" "$name" 1
    play "$round" "$name" 2
  done
done

# Per version, the best round by wall time and by processor time (user + system), which the
# machine's other load changes less.
awk -v frames="$frames" -v runs="${#names[@]}" -v goal="$goal" -v repeat="$repeat" '
  { wall[$1, $2] += $3; cpu[$1, $2] += $4 + $5 }
  END {
    for (v = 1; v <= 2; ++v) {
      for (r = 1; r <= repeat; ++r) {
        if (r == 1 || wall[r, v] < best_wall[v]) best_wall[v] = wall[r, v]
        if (r == 1 || cpu[r, v] < best_cpu[v]) best_cpu[v] = cpu[r, v]
      }
    }
    printf "%d replays, %d frames; best of %d rounds; each playback is a whole zelto-headless run\n",
           runs, frames, repeat
    printf "%-24s %10s %12s %12s %12s\n", "format", "wall (s)", "frames/s", "cpu (s)", "frames/s"
    name[1] = "version 1 (FNV-1a 64)"
    name[2] = "version 2 (XXH3-64)"
    for (v = 1; v <= 2; ++v) {
      printf "%-24s %10.3f %12.0f %12.3f %12.0f\n", name[v], best_wall[v],
             frames / best_wall[v], best_cpu[v], frames / best_cpu[v]
    }
    wall_speedup = best_wall[1] / best_wall[2]
    cpu_speedup = best_cpu[1] / best_cpu[2]
    printf "speed-up: %.1fx by wall time, %.1fx by processor time (goal: at least %gx by wall time)\n",
           wall_speedup, cpu_speedup, goal
    exit wall_speedup >= goal ? 0 : 1
  }' "$work/results.txt"
