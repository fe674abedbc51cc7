#!/usr/bin/env bash
# Board reads a second: zelto-board serve on 4 processors, wrk 4.1 on others, every request a
# page of a full board's top (about 7 KB of JSON), over keep-alive connections on loopback.
# The board is filled first straight through the store (bench_board_load fill: ENTRIES
# entries, one key and name each). Once for each store, SQLite and PostgreSQL (a throwaway
# one, on the server's processors). Goal: 20,000 reads a second.
#
#   bench/board_reads.sh [--build DIR] [--store sqlite|postgresql|both] [--entries N]
#                        [--seconds S] [--connections C] [--server-cpus LIST] [--wrk-cpus LIST]
#                        [--pg-cpus LIST] [--board-cache S]
#
# DIR is a build with zelto-board and bench_board_load (default build/default); N 1000, S 20,
# C 64; the server and PostgreSQL on processors 0-3 and wrk on 4-7 (taskset lists) where there
# are 8 (--pg-cpus "" lets PostgreSQL run anywhere). --board-cache is the server's (0, every
# read reaching the store; the deployment's units keep a board's answer 1 s).
set -euo pipefail
board_needs_wrk=1
source "$(dirname "$0")/board_common.sh"

stores=(sqlite postgresql)
entries=1000
seconds=20
connections=64
board_cache=0
server_cpus=""
wrk_cpus=""
if [ "$(nproc)" -ge 8 ]; then
  server_cpus=0-3
  wrk_cpus=4-7
fi
while [ $# -gt 0 ]; do
  case "$1" in
    --build) board_build="$(realpath -m "$2")"; shift 2 ;;
    --store) [ "$2" = both ] && stores=(sqlite postgresql) || stores=("$2"); shift 2 ;;
    --entries) entries="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --connections) connections="$2"; shift 2 ;;
    --server-cpus) server_cpus="$2"; shift 2 ;;
    --wrk-cpus) wrk_cpus="$2"; shift 2 ;;
    --pg-cpus) pg_cpus="$2"; shift 2 ;;
    --board-cache) board_cache="$2"; shift 2 ;;
    *) echo "board_reads.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
board_check_build
board_start_work

level="$(printf 'b%.0s' $(seq 1 64))"
board="/v1/boards/$level/1"
pinned=()
[ -n "$wrk_cpus" ] && pinned=(taskset -c "$wrk_cpus")
results=()
# PostgreSQL on the server's processors unless told otherwise: the service's 4 processors hold
# its database too.
board_pg_cpus="${pg_cpus-$server_cpus}"
for kind in "${stores[@]}"; do
  board_new_store "$kind"
  "$board_build/bench_board_load" fill --store "$board_store" --board "$level/1" \
    --entries "$entries" >/dev/null
  board_serve "$server_cpus" --board-cache "$board_cache"
  # As many entries as make about 7 KB.
  hundred="$(board_get "$board_port" "$board?count=100")"
  count=$((7000 * 100 / ${#hundred}))
  [ "$count" -gt 100 ] && count=100
  [ "$count" -lt 1 ] && count=1
  page="$(board_get "$board_port" "$board?count=$count")"
  echo "== $kind: $entries entries; reading $count of them, ${#page} bytes; $seconds s," \
    "$connections connections, the server on processors ${server_cpus:-any}," \
    "board cache ${board_cache} s"
  out="$board_work/wrk-$kind.txt"
  "${pinned[@]}" wrk --threads 4 --connections "$connections" --duration "${seconds}s" \
    --latency "http://127.0.0.1:$board_port$board?count=$count" | tee "$out"
  rate="$(awk '/^Requests\/sec:/ {print $2}' "$out")"
  p99="$(awk '$1 == "99%" {print $2}' "$out")"
  errors="$(awk '/Non-2xx|Socket errors/ {print}' "$out" | tr '\n' ' ')"
  results+=("$kind: $rate reads a second of ${#page} bytes (p99 $p99) ${errors}")
  board_stop_programs
done
echo "== board reads (goal: 20,000 a second)"
printf '%s\n' "${results[@]}"
