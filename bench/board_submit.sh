#!/usr/bin/env bash
# From submission to verified under load: RATE signed runs a second posted for SECONDS
# seconds (open loop: each at its time, however slow the answers) to zelto-board serve, with
# zelto-board verify and its VERIFIERS verifier processes draining the queue beside it; then,
# from the store's verdicts, how long each run took from its sending to its verdict (p50, p90,
# p99, max). The runs are the committed levels' runs (tests/runs), recorded by zelto-headless
# as run replays; each post is one of them under a build line of its own, so that every post
# is a new run that the verifiers play in full. Once for each store, SQLite and PostgreSQL (a
# throwaway one). Goal: p99 under 2 s at 100 a second for 60 s with 4 verifiers.
#
#   bench/board_submit.sh [--build DIR] [--store sqlite|postgresql|both] [--rate R]
#                         [--seconds S] [--verifiers V] [--serve-option OPTION]...
#
# DIR is a build with zelto-board, zelto-verify, zelto-headless and bench_board_load (default
# build/default); R 100, S 60, V 4. The server takes no limit by address (--rate-per-address
# 0: every post comes from loopback); --serve-option passes it more. With 8 processors or more
# the verifiers get processors 4-7, the server 0-1 and the load 2-3.
set -euo pipefail
source "$(dirname "$0")/board_common.sh"

stores=(sqlite postgresql)
rate=100
seconds=60
verifiers=4
serve_options=(--rate-per-address 0)
while [ $# -gt 0 ]; do
  case "$1" in
    --build) board_build="$(realpath -m "$2")"; shift 2 ;;
    --store) [ "$2" = both ] && stores=(sqlite postgresql) || stores=("$2"); shift 2 ;;
    --rate) rate="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --verifiers) verifiers="$2"; shift 2 ;;
    --serve-option) serve_options+=("$2"); shift 2 ;;
    *) echo "board_submit.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
board_check_build
board_start_work

server_cpus="" verify_cpus="" load_cpus=""
if [ "$(nproc)" -ge 8 ]; then
  server_cpus=0-1
  verify_cpus=4-$((3 + verifiers))
  load_cpus=2-3
fi

# The runs, recorded once, with zelto-verify's verdict and time for each.
mkdir -p "$board_work/runs"
for script in "$board_root"/tests/runs/Level*.txt; do
  name="$(basename "$script" .txt)"
  env ZELTO_UMD0="$board_build/disc" ZELTO_INPUT="$script" \
    ZELTO_RECORD_RUN="$board_work/runs/$name.run" "$board_build/zelto-headless" >/dev/null 2>&1 || true
done
"$board_build/zelto-verify" "$board_work"/runs/*.run >"$board_work/runs.jsonl" || true
echo "== $(grep -c '"verdict":"verified"' "$board_work/runs.jsonl") runs recorded and verified" \
  "($(cat "$board_work"/runs/*.run | wc -c) bytes)"

results=()
for kind in "${stores[@]}"; do
  board_new_store "$kind"
  board_serve "$server_cpus" "${serve_options[@]}"
  pinned=()
  [ -n "$verify_cpus" ] && pinned=(taskset -c "$verify_cpus")
  "${pinned[@]}" "$board_build/zelto-board" verify --store "$board_store" \
    --verifiers "$verifiers" >"$board_work/verify-$kind.log" 2>&1 &
  board_pids+=($!)
  pinned=()
  [ -n "$load_cpus" ] && pinned=(taskset -c "$load_cpus")
  echo "== $kind: $rate runs a second for $seconds s, $verifiers verifiers" \
    "(processors ${verify_cpus:-any})"
  "${pinned[@]}" "$board_build/bench_board_load" submit --server "http://127.0.0.1:$board_port" \
    --store "$board_store" --runs "$board_work/runs.jsonl" --rate "$rate" --seconds "$seconds" \
    | tee "$board_work/submit-$kind.txt" || true
  results+=("$kind: $(grep '^from sending' "$board_work/submit-$kind.txt" || echo 'no figure')")
  board_stop_programs
done
echo "== from submission to verified (goal: p99 under 2000 ms)"
printf '%s\n' "${results[@]}"
