# The boards' benchmarks' shared steps (bench/board_reads.sh, bench/board_submit.sh), sourced:
# the build's programs, a free loopback port, a throwaway PostgreSQL (Debian's initdb and
# pg_ctl in a temporary folder, as nobody when run as root), a server started and waited for,
# and everything stopped at the end. Loopback only.

board_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
board_build="$board_root/build/default"
board_pids=()
board_pg_data=""
board_pg_as=()
board_work=""

# Checks the build in $board_build holds the programs.
board_check_build() {
  local program
  for program in zelto-board zelto-verify zelto-headless bench_board_load; do
    if [ ! -x "$board_build/$program" ]; then
      echo "$(basename "$0"): no $program in $board_build: cmake --preset default &&" \
        "cmake --build --preset default builds it, or pass --build DIR" >&2
      exit 2
    fi
  done
  if [ ! -d "$board_build/disc/resources" ]; then
    echo "$(basename "$0"): no disc in $board_build" >&2
    exit 2
  fi
  if ! command -v wrk >/dev/null 2>&1 && [ "${board_needs_wrk:-0}" = 1 ]; then
    echo "$(basename "$0"): no wrk: scripts/install-deps --bench installs it" >&2
    exit 2
  fi
}

# A folder for this run, removed at the end with everything started in it stopped.
board_start_work() {
  board_work="$(mktemp -d /tmp/zelto-board-bench-XXXXXX)"
  chmod 755 "$board_work"
  trap board_stop_all EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
}

board_stop_all() {
  local pid
  for pid in "${board_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${board_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  board_pids=()
  board_pg_stop
  [ -n "$board_work" ] && rm -rf "$board_work"
  board_work=""
}

# A loopback port nothing listens on.
board_free_port() {
  local port
  while true; do
    port=$((20000 + RANDOM % 40000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "$port"
      return
    fi
  done
}

# Waits until something answers on the loopback port $1 (process $2 still running).
board_wait_port() {
  local i
  for i in $(seq 1 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then
      return 0
    fi
    if ! kill -0 "$2" 2>/dev/null; then
      echo "$(basename "$0"): the process on port $1 stopped" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "$(basename "$0"): nothing answers on port $1" >&2
  return 1
}

# The body of GET $2 on loopback port $1, whole (one request, then the connection closes).
board_get() {
  local response
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' "$2" >&3
  response="$(LC_ALL=C cat <&3)"
  exec 3<&-
  printf '%s' "${response#*$'\r\n\r\n'}"
}

# Starts a throwaway PostgreSQL in the work folder (on processors $board_pg_cpus, a taskset
# list, when set); sets board_pg_url.
board_pg_start() {
  local bin port
  bin="$(dirname "$(command -v initdb 2>/dev/null || ls /usr/lib/postgresql/*/bin/initdb 2>/dev/null | sort -V | tail -1)")"
  if [ ! -x "$bin/initdb" ] || [ ! -x "$bin/pg_ctl" ]; then
    echo "$(basename "$0"): no initdb and pg_ctl: scripts/install-deps --bench installs PostgreSQL" >&2
    exit 2
  fi
  board_pg_data="$board_work/pg"
  mkdir -p "$board_pg_data"
  board_pg_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody:nogroup "$board_pg_data"
    board_pg_as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
  fi
  port="$(board_free_port)"
  "${board_pg_as[@]}" "$bin/initdb" -D "$board_pg_data/data" -U postgres --auth=trust -E UTF8 \
    >"$board_pg_data/initdb.log" 2>&1 || { cat "$board_pg_data/initdb.log" >&2; exit 1; }
  local pinned=()
  [ -n "${board_pg_cpus:-}" ] && pinned=(taskset -c "$board_pg_cpus")
  "${pinned[@]}" "${board_pg_as[@]}" "$bin/pg_ctl" -D "$board_pg_data/data" -l "$board_pg_data/server.log" -w \
    -o "-p $port -k $board_pg_data -c listen_addresses=127.0.0.1 -c max_connections=200" start \
    >/dev/null || { cat "$board_pg_data/server.log" >&2; exit 1; }
  board_pg_bin="$bin"
  board_pg_url="postgresql://postgres@127.0.0.1:$port/postgres"
}

board_pg_stop() {
  if [ -n "$board_pg_data" ] && [ -f "$board_pg_data/data/postmaster.pid" ]; then
    "${board_pg_as[@]}" "$board_pg_bin/pg_ctl" -D "$board_pg_data/data" -m fast -w stop \
      >/dev/null 2>&1 || true
  fi
  board_pg_data=""
}

# A fresh store of kind $1 (sqlite or postgresql) in the work folder: sets board_store.
board_new_store() {
  case "$1" in
    sqlite) board_store="sqlite:$board_work/board-$RANDOM.sqlite" ;;
    postgresql)
      board_pg_stop
      board_pg_start
      board_store="$board_pg_url"
      ;;
    *) echo "$(basename "$0"): the stores are sqlite and postgresql, not '$1'" >&2; exit 2 ;;
  esac
}

# Starts zelto-board serve on the store, on processors $1 (taskset's list, or "" for any),
# more options after; sets board_port, waits until it answers.
board_serve() {
  local cpus=$1 pinned=()
  shift
  [ -n "$cpus" ] && pinned=(taskset -c "$cpus")
  board_port="$(board_free_port)"
  "${pinned[@]}" "$board_build/zelto-board" serve --store "$board_store" \
    --listen "127.0.0.1:$board_port" "$@" >"$board_work/serve-$board_port.log" 2>&1 &
  board_pids+=($!)
  board_wait_port "$board_port" "$!" || { cat "$board_work/serve-$board_port.log" >&2; exit 1; }
}

# Stops the servers and verifiers started so far (before the next store).
board_stop_programs() {
  local pid
  for pid in "${board_pids[@]}"; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${board_pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  board_pids=()
}
