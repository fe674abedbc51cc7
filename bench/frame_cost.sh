#!/usr/bin/env bash
# The cost of every frame of the game, in instructions, with the fast painting and with the
# reference painting side by side.
#
#   bench/frame_cost.sh mips [options]   MIPS32 instructions: a static mips32r2 build run under
#                                        qemu-mipsel with our plugin bench/qemu_plugin
#   bench/frame_cost.sh x86 [options]    x86-64 instructions: valgrind --tool=callgrind
#
# Options:
#   --host DIR    host build to use (zelto-headless, zelto-headless-reference, disc/); built
#                 if missing. Default: build/frame-cost-host
#   --mips DIR    MIPS build (mips mode). Default: build/frame-cost-mips
#   --jobs N      runs measured at once. Default: 8
#   --keep DIR    keep every run's per-frame counts in DIR (one number a line)
#   --sites DIR   mips mode: where the fast build's slow operations are, one file per run in
#                 DIR (RUN.sites: address, class and count over the whole run, the first frame
#                 included, each address named by addr2line)
#   --profile N DIR   mips mode: where frame N of each run (N counts from 1, the start-up's
#                 frame; --keep's line N) spends its instructions in the fast build, one file
#                 per run in DIR (RUN.profile: instructions and function, the most first)
#   --no-build    use the --host (and --mips) programs as they are; fail if they are missing
#   --budget N    goal: the worst fast frame of every run within N instructions.
#                 Default: 1400000 for mips, none for x86
#   --paused-ratio X   x86 goal: on the paused frame, at least X times fewer instructions
#                 than the reference. Default: 8
#   --median-ratio X   x86 goal: on the median frame of a running level, at least X times
#                 fewer instructions than the reference. Default: 3
#   RUN.txt ...   input scripts to measure instead of the default workload
#
# The goals, by the run's name: a run whose name ends in "paused" is checked on its paused
# frame, the one where the reference is at its worst (the overlay over the whole buffer), both
# programs on that same frame; the menu ("menu") has no ratio goal; every other run is a level
# being played and is checked on its median frame. The budget holds for every run.
#
# Exit status: 0 when every goal is met, 1 when one is missed (each miss is named on standard
# error), 2 when nothing could be measured (a wrong command line, a missing tool, a failed
# build or run).
#
# The workload: every tests/runs/*.txt (the levels' runs) and bench/runs/*.txt (the menu, a
# paused level, the harder aim-and-pause runs of bench/hard_runs.sh), and for each level's
# run a paused variant "<Level>-paused": the run's first half, then the pause with the camera
# panned for 120 frames, then play again. A frame is
# everything the game does from the return of one vertical-blank wait to the next wait (the
# clock, the clear, the pad, update and draw, the swap, the audio step); the host's work inside
# the wait is left out. The first frame also holds the start-up and is not counted.
#
# In mips mode a second table gives each run's worst fast frame for the slow operations, counted
# by opcode in the plugin: integer divides, div.s, sqrt.s, double-precision FPU instructions and
# calls of sinf, cosf and log10f (the C library's and the game's own fmath_*); then one line of
# the figures over every run.
#
# Both builds are configured as the project's default (optimised, with link-time optimisation,
# ZELTO_LTO); to measure without it, configure the --host and --mips folders with -DZELTO_LTO=OFF
# first, the script then only builds them.
#
# Needs (scripts/install-deps --budget): g++-mipsel-linux-gnu and qemu-user for mips, valgrind
# for x86.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
if [ "$mode" != mips ] && [ "$mode" != x86 ]; then
  echo "usage: bench/frame_cost.sh mips|x86 [--host DIR] [--mips DIR] [--jobs N] [--keep DIR]" \
    "[--sites DIR] [--profile N DIR] [--no-build] [--budget N] [--paused-ratio X] [--median-ratio X] [RUN.txt ...]" >&2
  exit 2
fi
shift

host_dir="$root/build/frame-cost-host"
mips_dir="$root/build/frame-cost-mips"
jobs=8
keep=""
sites=""
profile_frame=""
profile=""
build=1
if [ "$mode" = mips ]; then budget=1400000; else budget=0; fi
paused_ratio=8
median_ratio=3
runs=()
# value OPTION VALUE PATTERN WHAT: a clear error when VALUE is missing or not WHAT.
value() {
  if [ -z "${2:-}" ] || ! [[ "$2" =~ $3 ]]; then
    echo "frame_cost.sh: $1 needs $4, got '${2:-}'" >&2
    exit 2
  fi
}
whole='^[0-9]+$'
positive='^[1-9][0-9]*$'
decimal='^[0-9]+([.][0-9]+)?$'
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host_dir="$(realpath -m "$2")"; shift 2 ;;
    --mips) mips_dir="$(realpath -m "$2")"; shift 2 ;;
    --jobs) value "$1" "${2:-}" "$positive" "a whole number from 1"; jobs="$2"; shift 2 ;;
    --keep) keep="$(realpath -m "$2")"; shift 2 ;;
    --sites) sites="$(realpath -m "$2")"; shift 2 ;;
    --profile)
      value "$1" "${2:-}" "$positive" "a frame number from 1"
      [ -n "${3:-}" ] || { echo "frame_cost.sh: --profile needs a frame and a folder" >&2; exit 2; }
      profile_frame="$2"; profile="$(realpath -m "$3")"; shift 3 ;;
    --no-build) build=0; shift ;;
    --budget) value "$1" "${2:-}" "$whole" "a whole number of instructions (0: none)"; budget="$2"; shift 2 ;;
    --paused-ratio) value "$1" "${2:-}" "$decimal" "a ratio such as 8 or 2.5"; paused_ratio="$2"; shift 2 ;;
    --median-ratio) value "$1" "${2:-}" "$decimal" "a ratio such as 8 or 2.5"; median_ratio="$2"; shift 2 ;;
    -*) echo "frame_cost.sh: unknown option $1" >&2; exit 2 ;;
    *)
      [ -f "$1" ] || { echo "frame_cost.sh: no such run: $1" >&2; exit 2; }
      runs+=("$(realpath "$1")"); shift ;;
  esac
done

need() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "frame_cost.sh: $1 is missing; scripts/install-deps --budget installs it" >&2
    exit 2
  }
}
if [ "$build" = 1 ]; then
  need cmake
  need ninja
fi
if [ "$mode" = mips ]; then
  need mipsel-linux-gnu-g++
  need qemu-mipsel
else
  need valgrind
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ------------------------------------------------------------------ builds
# missing_program FILE: fail when --no-build was given and FILE is not there.
missing_program() {
  echo "frame_cost.sh: $1 is missing; build it first, or leave out --no-build" >&2
  exit 2
}
if [ "$build" = 0 ]; then
  for program in "$host_dir/zelto-headless" "$host_dir/zelto-headless-reference"; do
    [ -x "$program" ] || missing_program "$program"
  done
  [ -d "$host_dir/disc/resources" ] || missing_program "$host_dir/disc/resources"
elif [ ! -x "$host_dir/zelto-headless" ] || [ ! -x "$host_dir/zelto-headless-reference" ] ||
   [ ! -d "$host_dir/disc/resources" ]; then
  echo "building the host programs and resources in $host_dir" >&2
  cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELTO_BUILD_SDL=OFF -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=OFF >"$work/host.log" 2>&1 ||
    { cat "$work/host.log" >&2; exit 2; }
fi
if [ "$build" = 1 ]; then
  cmake --build "$host_dir" --target zelto-headless zelto-headless-reference resources -j"$jobs" \
    >"$work/host-build.log" 2>&1 || { cat "$work/host-build.log" >&2; exit 2; }
fi
disc="$host_dir/disc"

if [ "$mode" = mips ]; then
  if [ "$build" = 0 ]; then
    for program in "$mips_dir/zelto-headless" "$mips_dir/zelto-headless-reference"; do
      [ -x "$program" ] || missing_program "$program"
    done
  elif [ ! -f "$mips_dir/build.ninja" ]; then
    echo "configuring the MIPS build in $mips_dir" >&2
    cmake -S "$root" -B "$mips_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mipsel-toolchain.cmake" -DZELTO_HEADLESS_PNG=OFF \
      -DZELTO_BUILD_SDL=OFF -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_TOOLS=OFF \
      -DZELTO_BUILD_BENCH=OFF >"$work/mips.log" 2>&1 || { cat "$work/mips.log" >&2; exit 2; }
  fi
  if [ "$build" = 1 ]; then
    cmake --build "$mips_dir" --target zelto-headless zelto-headless-reference -j"$jobs" \
      >"$work/mips-build.log" 2>&1 || { cat "$work/mips-build.log" >&2; exit 2; }
  fi
  plugin="$work/frame_insns.so"
  cc -shared -fPIC -O2 -Wall -Wextra -o "$plugin" "$root/bench/qemu_plugin/frame_insns.c" || exit 2
  fast="$mips_dir/zelto-headless"
  reference="$mips_dir/zelto-headless-reference"
else
  fast="$host_dir/zelto-headless"
  reference="$host_dir/zelto-headless-reference"
fi

# ------------------------------------------------------------------ the workload
# The first `frames` frames of a script, the run lines cut where they pass that count.
script_prefix() {
  awk -v keep="$2" '
    /^[ \t]*(#|$)/ { next }
    {
      if (done >= keep) exit
      n = $1 + 0
      if (done + n > keep) n = keep - done
      $1 = n
      print
      done += n
    }' "$1"
}

script_frames() {
  awk '/^[ \t]*(#|$)/ { next } { total += $1 } END { print total + 0 }' "$1"
}

if [ ${#runs[@]} -eq 0 ]; then
  shopt -s nullglob
  mkdir -p "$work/runs"
  for run in "$root"/tests/runs/*.txt; do
    runs+=("$run")
    name="$(basename "$run" .txt)"
    half=$(( $(script_frames "$run") / 2 ))
    {
      echo "# $name's run up to frame $half, then the pause with the camera moving"
      script_prefix "$run" "$half"
      echo "1 START!"
      echo "60 RIGHT+DOWN"
      echo "60 LEFT+UP"
      echo "1 START!"
      echo "10 -"
    } >"$work/runs/$name-paused.txt"
    runs+=("$work/runs/$name-paused.txt")
  done
  for run in "$root"/bench/runs/*.txt; do
    runs+=("$run")
  done
  shopt -u nullglob
fi
if [ ${#runs[@]} -eq 0 ]; then
  echo "frame_cost.sh: no runs to measure" >&2
  exit 2
fi

# ------------------------------------------------------------------ measuring
# The address of the wait and the instruction the frame loop resumes at after calling it. (The
# awk programs read to the end: stopping early would fail the pipeline.)
mips_markers() {
  local program="$1" wait call resume
  wait="$(mipsel-linux-gnu-nm "$program" | awk '$3 ~ /sceDisplayWaitVblankStart/ && !seen { print $1; seen = 1 }')"
  call="$(mipsel-linux-gnu-objdump -d --no-show-raw-insn "$program" |
    awk '
      /^[0-9a-f]+ <main>:/ { in_main = 1; next }
      /^[0-9a-f]+ </ { in_main = 0 }
      in_main && /<_Z25sceDisplayWaitVblankStartv>/ && !seen { sub(":", "", $1); print $1; seen = 1 }')"
  # The call and its delay slot.
  resume=""
  if [ -n "$call" ]; then resume="$(printf '%x' $((0x$call + 8)))"; fi
  if [ -z "$wait" ] || [ -z "$resume" ]; then
    echo "frame_cost.sh: cannot find the vertical-blank wait in $program" >&2
    exit 2
  fi
  # The entries of the trigonometry and logarithm functions, the calls the plugin counts: the C
  # library's and the game's own (fmath_sinf, fmath_cosf, fmath_log10f).
  local calls
  calls="$(mipsel-linux-gnu-nm "$program" |
    awk '$3 == "sinf" || $3 == "cosf" || $3 == "log10f" ||
         $3 ~ /^_Z(10fmath_sinff|10fmath_cosff|12fmath_log10ff)$/ { printf ",call=0x%s", $1 }')"
  echo "0x$wait 0x$resume ${calls:-,}"
}

if [ "$mode" = mips ]; then
  read -r fast_wait fast_resume fast_calls < <(mips_markers "$fast")
  read -r reference_wait reference_resume reference_calls < <(mips_markers "$reference")
  [ "$fast_calls" = , ] && fast_calls=""
  [ "$reference_calls" = , ] && reference_calls=""
fi

# measure RUN KIND OUT: per-frame instruction counts of one run into OUT, one a line.
measure() {
  local run="$1" kind="$2" out="$3" program scratch
  scratch="$(mktemp -d "$work/m.XXXXXX")"
  if [ "$kind" = fast ]; then program="$fast"; else program="$reference"; fi
  if [ "$mode" = mips ]; then
    local wait resume calls where=""
    if [ "$kind" = fast ]; then wait="$fast_wait"; resume="$fast_resume"; calls="$fast_calls"
    else wait="$reference_wait"; resume="$reference_resume"; calls="$reference_calls"; fi
    if [ "$kind" = fast ] && [ -n "$sites" ]; then where=",sites=$out.sites"; fi
    if [ "$kind" = fast ] && [ -n "$profile" ]; then
      where="$where,profile=$profile_frame:$out.profile"
    fi
    ZELTO_UMD0="$disc" ZELTO_INPUT="$run" \
      qemu-mipsel -plugin "$plugin,wait=$wait,resume=$resume$calls,out=$out$where" "$program" \
      >"$scratch/stdout" 2>"$scratch/stderr" ||
      { echo "frame_cost.sh: $program failed on $run:" >&2; cat "$scratch/stderr" >&2; return 1; }
  else
    ( cd "$scratch" &&
      ZELTO_UMD0="$disc" ZELTO_INPUT="$run" \
        valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" \
          --dump-before='sceDisplayWaitVblankStart*' \
          --toggle-collect='sceDisplayWaitVblankStart*' --collect-atstart=yes \
          "$program" >"$scratch/stdout" 2>"$scratch/stderr" ) ||
      { echo "frame_cost.sh: valgrind $program failed on $run:" >&2; cat "$scratch/stderr" >&2; return 1; }
    # cg.out.K holds what ran before the K-th wait: frame K (the first with the start-up).
    local count
    count="$(find "$scratch" -name 'cg.out.*' | wc -l)"
    : >"$out"
    for ((k = 1; k <= count; ++k)); do
      awk '/^summary:/ { print $2; exit }' "$scratch/cg.out.$k" >>"$out"
    done
  fi
  rm -rf "$scratch"
}
export -f measure
export mode sites profile profile_frame fast reference disc work plugin="${plugin:-}" fast_wait="${fast_wait:-}" \
  fast_resume="${fast_resume:-}" reference_wait="${reference_wait:-}" \
  reference_resume="${reference_resume:-}" fast_calls="${fast_calls:-}" \
  reference_calls="${reference_calls:-}"

mkdir -p "$work/counts"
for run in "${runs[@]}"; do
  name="$(basename "$run" .txt)"
  for kind in fast reference; do
    printf '%s\0%s\0%s\0' "$run" "$kind" "$work/counts/$name.$kind"
  done
done | xargs -0 -n 3 -P "$jobs" bash -c 'measure "$@"' measure ||
  { echo "frame_cost.sh: a run could not be measured (above)" >&2; exit 2; }

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  find "$work/counts" -type f ! -name '*.sites' ! -name '*.profile' -exec cp {} "$keep"/ \;
fi
# Each site named by its function and line, the most frequent first.
if [ -n "$sites" ] && [ "$mode" = mips ]; then
  mkdir -p "$sites"
  for file in "$work"/counts/*.fast.sites; do
    [ -f "$file" ] || continue
    name="$(basename "$file" .fast.sites)"
    sort -k3,3nr "$file" >"$work/sorted"
    cut -d' ' -f1 "$work/sorted" |
      mipsel-linux-gnu-addr2line -f -C -e "$fast" 2>/dev/null |
      paste - - >"$work/named" || true
    # addr2line gives two lines an address (without -i, which would add the inlining calls).
    awk 'NR == FNR { named[NR] = $0; next } { print $0 "\t" named[FNR] }' "$work/named" \
      "$work/sorted" >"$sites/$name.sites"
  done
fi

# A frame's blocks added up by the function they start in.
if [ -n "$profile" ] && [ "$mode" = mips ]; then
  mkdir -p "$profile"
  for file in "$work"/counts/*.fast.profile; do
    [ -f "$file" ] || continue
    name="$(basename "$file" .fast.profile)"
    cut -d' ' -f1 "$file" | mipsel-linux-gnu-addr2line -f -C -e "$fast" 2>/dev/null |
      awk 'NR % 2 == 1' >"$work/functions" || true
    awk 'NR == FNR { function_of[FNR] = $0; next }
         { spent[function_of[FNR]] += $2; total += $2 }
         END { printf "%d\tthe whole frame\n", total; for (f in spent) printf "%d\t%s\n", spent[f], f }' \
      "$work/functions" "$file" | sort -k1,1nr >"$profile/$name.profile"
  done
fi

# ------------------------------------------------------------------ the table
# stats FILE: frames median worst worst_frame, over frames 2 ... N (the first column).
stats() {
  awk 'NR > 1 { v[++n] = $1; f[n] = NR; if ($1 > worst) { worst = $1; at = NR } }
       END {
         if (n == 0) { print 0, 0, 0, 0; exit }
         # median by sorting a copy
         for (i = 1; i <= n; ++i) s[i] = v[i]
         for (i = 2; i <= n; ++i) { x = s[i]; j = i - 1; while (j > 0 && s[j] > x) { s[j + 1] = s[j]; --j } s[j + 1] = x }
         print n, s[int((n + 1) / 2)], worst, at
       }' "$1"
}

group() { # thousands separators
  printf "%'d" "$1" 2>/dev/null || printf '%d' "$1"
}

export LC_NUMERIC="$(locale -a 2>/dev/null | grep -i -m1 -E '^(en_US|C)\.utf-?8$' || echo C)"
if [ "$mode" = mips ]; then
  echo "MIPS32 instructions per frame (mips32r2, static, qemu-mipsel + bench/qemu_plugin/frame_insns.c)"
else
  echo "x86-64 instructions per frame (valgrind --tool=callgrind, Ir)"
fi
# same×: reference over fast on the frame where the reference is at its worst (in a paused run
# that is a paused frame).
printf '%-18s %6s %12s %12s %6s %12s %12s %6s %7s %7s %7s\n' run frames "fast median" "fast worst" \
  "@frame" "ref median" "ref worst" "@frame" "median×" "worst×" "same×"
overall_worst=0
overall_run=""
misses=()
unmeasured=()
# at_least A B GOAL: whether A / B >= GOAL, compared unrounded.
at_least() {
  awk -v a="$1" -v b="$2" -v goal="$3" 'BEGIN { exit !(b > 0 && a >= goal * b) }'
}
# ratio A B [DIGITS]: A / B, rounded to DIGITS decimals (default 1), or "-" without B.
ratio() {
  awk -v a="$1" -v b="$2" -v digits="${3:-1}" \
    'BEGIN { if (b > 0) printf "%.*f", digits, a / b; else print "-" }'
}
for run in "${runs[@]}"; do
  name="$(basename "$run" .txt)"
  read -r n fm fw fat < <(stats "$work/counts/$name.fast")
  read -r _ rm rw rat < <(stats "$work/counts/$name.reference")
  fs="$(awk -v at="$rat" 'NR == at { print $1 }' "$work/counts/$name.fast")"
  fs="${fs:-0}"
  ratio_m="$(ratio "$rm" "$fm")"
  ratio_w="$(ratio "$rw" "$fw")"
  ratio_s="$(ratio "$rw" "$fs")"
  printf '%-18s %6d %12s %12s %6d %12s %12s %6d %7s %7s %7s\n' "$name" "$n" "$(group "$fm")" \
    "$(group "$fw")" "$fat" "$(group "$rm")" "$(group "$rw")" "$rat" "$ratio_m" "$ratio_w" "$ratio_s"
  if [ "$n" -eq 0 ]; then
    unmeasured+=("$name")
    continue
  fi
  if [ "$fw" -gt "$overall_worst" ]; then
    overall_worst="$fw"
    overall_run="$name (frame $fat)"
  fi
  if [ "$budget" -gt 0 ] && [ "$fw" -gt "$budget" ]; then
    misses+=("$name: worst frame $(group "$fw") instructions (frame $fat), over the budget of $(group "$budget") by $(group $((fw - budget)))")
  fi
  if [ "$mode" = x86 ]; then
    case "$name" in
      *paused)
        at_least "$rw" "$fs" "$paused_ratio" ||
          misses+=("$name: the paused frame (frame $rat) takes $(ratio "$rw" "$fs" 2)× fewer instructions than the reference; the goal is at least $paused_ratio×") ;;
      menu) ;;
      *)
        at_least "$rm" "$fm" "$median_ratio" ||
          misses+=("$name: the median frame takes $(ratio "$rm" "$fm" 2)× fewer instructions than the reference; the goal is at least $median_ratio×") ;;
    esac
  fi
done
if [ ${#unmeasured[@]} -gt 0 ]; then
  echo "frame_cost.sh: no frame measured in ${unmeasured[*]} (a run needs at least two frames: the first holds the start-up)" >&2
  exit 2
fi
echo "worst fast frame: $(group "$overall_worst") in $overall_run"
if [ "$mode" = mips ]; then
  # The slow operations a count of instructions hides, the worst fast frame of each run for
  # each, counted by opcode (bench/qemu_plugin/frame_insns.c), and the issue's figures over
  # every run: the worst frame, the worst frame of a level being played, the menu.
  echo
  echo "the fast build's slow operations, the worst frame of each run"
  printf '%-18s %12s %8s %8s %8s %10s %8s %6s\n' run kind divides div.s sqrt.s \
    "sqrt+div" doubles "calls"
  for run in "${runs[@]}"; do
    name="$(basename "$run" .txt)"
    kind=running
    case "$name" in *paused) kind=paused ;; menu) kind=menu ;; esac
    awk -v name="$name" -v kind="$kind" '
      NR > 1 { for (c = 2; c <= 6; ++c) if ($c > w[c]) w[c] = $c
               if ($3 + $4 > sd) sd = $3 + $4 }
      END { printf "%-18s %12s %8d %8d %8d %10d %8d %6d\n", name, kind, w[2], w[3], w[4], sd, w[5], w[6] }' \
      "$work/counts/$name.fast"
  done | tee "$work/slow.txt"
  awk -v out="$work/summary.txt" '
    FNR == 1 { file = FILENAME; sub(/.*\//, "", file); sub(/[.]fast$/, "", file)
               kind = "running"; if (file ~ /paused$/) kind = "paused"; if (file == "menu") kind = "menu" }
    FNR > 1 {
      if ($1 > worst) worst = $1
      if (kind == "running" && $1 > running) running = $1
      if (kind == "menu" && $1 > menu) menu = $1
      if ($2 > div) div = $2
      if ($3 + $4 > sd) sd = $3 + $4
      if ($5 > dbl) dbl = $5
      if ($6 > calls) calls = $6
    }
    END {
      printf "worst frame %d; worst running frame %d; menu %d; integer divides %d; sqrt.s + div.s %d; double-precision %d; sinf/cosf/log10f calls %d\n", worst, running, menu, div, sd, dbl, calls
    }' "$work"/counts/*.fast
fi
if [ "$budget" -gt 0 ] && [ "$overall_worst" -le "$budget" ]; then
  echo "within the budget of $(group "$budget") instructions a frame"
fi
if [ "$mode" = x86 ]; then
  echo "goals: at least ${paused_ratio}× fewer instructions than the reference on the paused frame, ${median_ratio}× on a level's median frame"
fi
if [ ${#misses[@]} -gt 0 ]; then
  echo "frame budget MISSED:" >&2
  for miss in "${misses[@]}"; do
    echo "  $miss" >&2
  done
  exit 1
fi
echo "every goal met"
