#!/usr/bin/env bash
# A committed run played in the window on a loaded machine shows the frames zelto-headless
# shows: zelto under SDL's dummy drivers, fed the run by ZELTO_INPUT, shares one CPU with a
# busy loop for the whole run, and every frame's hash must equal the headless run's. Exits 77
# (skipped) when the machine stalls the window too long to compare, twice.
#
#   steady_under_load.sh <zelto> <zelto-headless> <disc folder> <run> <work folder> <index>
#
# index (0, 1, ...) picks the CPU among those this process may use, so that runs started side
# by side load different CPUs.
set -euo pipefail

if [ $# -ne 6 ]; then
  echo "usage: steady_under_load.sh <zelto> <zelto-headless> <disc> <run> <work> <index>" >&2
  exit 2
fi
zelto=$1
headless=$2
disc=$3
run=$4
work=$5
index=$6

rm -rf "$work"
mkdir -p "$work"
for name in $(env | sed -n 's/^\(ZELTO_[A-Z0-9_]*\)=.*/\1/p'); do
  unset "$name"
done
# The extras on in both, as the window has them by default: their frames are compared too.
export ZELTO_UMD0=$disc ZELTO_INPUT=$run ZELTO_EXTRAS=1

# The headless run ends with the run's script; its frame count ends the window's.
ZELTO_FRAME_HASHES=$work/headless.hashes "$headless" >"$work/headless.out" 2>&1 || {
  echo "zelto-headless failed on $run:" >&2
  cat "$work/headless.out" >&2
  exit 1
}
frames=$(($(wc -l <"$work/headless.hashes") - 1))

# The CPUs allowed, e.g. "0-3,8,10-11", one by one.
cpus=()
allowed=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/self/status)
IFS=, read -ra ranges <<<"$allowed"
for range in "${ranges[@]}"; do
  first=${range%-*}
  last=${range#*-}
  for ((cpu = first; cpu <= last; ++cpu)); do
    cpus+=("$cpu")
  done
done
pin=()
if command -v taskset >/dev/null 2>&1 && [ ${#cpus[@]} -gt 0 ]; then
  pin=(taskset -c "${cpus[$((index % ${#cpus[@]}))]}")
fi

"${pin[@]}" bash -c 'while :; do :; done' &
hog=$!
trap 'kill "$hog" 2>/dev/null || true' EXIT

# A host that stalls the window for more than 4 blanks (67 ms) makes the console's clock jump,
# as it must, and zelto says so: those frames are not a steady run's. The run is tried once
# more; a machine that stalls it again is too loaded to compare on, and the test is skipped.
for attempt in 1 2; do
  status=0
  # A memory stick of its own, empty, each time: a save from an earlier try would bring targets.
  rm -rf "$work/stick"
  mkdir -p "$work/stick"
  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ZELTO_SCALE=1 ZELTO_FRAMES=$frames \
    ZELTO_MS0=$work/stick ZELTO_FRAME_HASHES=$work/window.hashes "${pin[@]}" "$zelto" \
    >"$work/window.out" 2>&1 ||
    status=$?
  if [ "$status" -ne 0 ]; then
    echo "zelto ended with status $status on $run:" >&2
    cat "$work/window.out" >&2
    exit 1
  fi
  stalls=$(grep -c "blanks behind the 60 Hz schedule" "$work/window.out" || true)
  [ "$stalls" -eq 0 ] && break
  echo "attempt $attempt: the host stalled the window more than 4 blanks $stalls times:" >&2
  grep "blanks behind" "$work/window.out" >&2
done
if [ "$stalls" -ne 0 ]; then
  echo "$run: skipped, the machine is too loaded to keep the window within 4 blanks" >&2
  exit 77
fi

if ! cmp -s "$work/headless.hashes" "$work/window.hashes"; then
  # Name the first frame that differs; line 1 is the file's version.
  line=$(cmp "$work/headless.hashes" "$work/window.hashes" 2>&1 |
    sed -n 's/.* line \([0-9]*\).*/\1/p' || true)
  echo "$run: the window's frames differ from zelto-headless's from frame $((${line:-2} - 1))" \
    "(of $frames):" >&2
  echo "  headless: $(sed -n "${line:-2}p" "$work/headless.hashes")" >&2
  echo "  window:   $(sed -n "${line:-2}p" "$work/window.hashes")" >&2
  cat "$work/window.out" >&2
  exit 1
fi
echo "$run: $frames frames, the same in the window under load as headless"
