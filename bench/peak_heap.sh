#!/usr/bin/env bash
# Peak heap of a headless run of every level (valgrind massif): the largest heap, counting
# the allocator's own overhead, at any moment of the run, from start-up to the end.
#
#   bench/peak_heap.sh [--host DIR] [RUN.txt ...]
#
# DIR is a host build with zelto-headless and disc/ (default build/frame-cost-host, as for
# bench/frame_cost.sh); the runs default to every tests/runs/*.txt and bench/runs/*.txt.
# Needs valgrind (scripts/install-deps --budget).
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
host_dir="$root/build/frame-cost-host"
runs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host_dir="$(realpath -m "$2")"; shift 2 ;;
    -*) echo "peak_heap.sh: unknown option $1" >&2; exit 2 ;;
    *) runs+=("$(realpath "$1")"); shift ;;
  esac
done
command -v valgrind >/dev/null 2>&1 ||
  { echo "peak_heap.sh: valgrind is missing; scripts/install-deps --budget installs it" >&2; exit 2; }
if [ ! -x "$host_dir/zelto-headless" ] || [ ! -d "$host_dir/disc/resources" ]; then
  echo "peak_heap.sh: no host build in $host_dir; bench/frame_cost.sh x86 makes one, or pass --host" >&2
  exit 2
fi
if [ ${#runs[@]} -eq 0 ]; then
  shopt -s nullglob
  runs=("$root"/tests/runs/*.txt "$root"/bench/runs/*.txt)
  shopt -u nullglob
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
limit=$((4 * 1024 * 1024))
printf '%-14s %14s %s\n' run "peak heap (B)" "under 4 MiB"
worst=0
for run in "${runs[@]}"; do
  name="$(basename "$run" .txt)"
  ZELTO_UMD0="$host_dir/disc" ZELTO_INPUT="$run" \
    valgrind --tool=massif --massif-out-file="$work/$name.massif" "$host_dir/zelto-headless" \
    >"$work/$name.out" 2>"$work/$name.err" ||
    { echo "peak_heap.sh: the run $run failed:" >&2; cat "$work/$name.err" >&2; exit 1; }
  peak="$(awk -F= '/^mem_heap_B=/ { heap = $2 } /^mem_heap_extra_B=/ { total = heap + $2; if (total > peak) peak = total }
                   END { print peak + 0 }' "$work/$name.massif")"
  verdict=yes
  if [ "$peak" -ge "$limit" ]; then verdict=NO; fi
  printf '%-14s %14d %s\n' "$name" "$peak" "$verdict"
  if [ "$peak" -gt "$worst" ]; then worst="$peak"; fi
done
echo "largest peak: $worst bytes ($(awk -v b="$worst" 'BEGIN { printf "%.2f", b / 1048576 }') MiB)"
