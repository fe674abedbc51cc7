#!/usr/bin/env bash
# Searches the committed runs for the game's most expensive frames: at every STRIDE-th frame of
# every level's run (tests/runs/Level*.txt) the game is paused, then, from the same moment, the
# hook is aimed in slow motion round the whole circle and paused at every eighth step of the
# crosshair, and every frame after the moment is counted with the fast painting.
#
#   bench/worst_frames.sh mips [options]   MIPS32 instructions (qemu-mipsel, bench/qemu_plugin)
#   bench/worst_frames.sh x86 [options]    x86-64 instructions (valgrind --tool=callgrind)
#
# Options:
#   --stride N    a moment every N frames of each run, from frame N. Default: 10
#   --runs A,B    the levels' runs to search, by name (Level11,Level8). Default: every one
#   --host DIR, --mips DIR, --no-build   the builds, as for bench/frame_cost.sh
#   --jobs N      moments measured at once. Default: 6
#   --top N       the worst moments listed, each a moment of its own. Default: 10
#   --write N DIR write the worst moment of each of the N worst runs as a bench run into DIR
#                 (see below)
#   --budget N    exit 1 when a frame takes more than N instructions. Default: 600000 for mips,
#                 none for x86
#
# A moment is a run's first K frames (K = N, 2N, ... below the run's end), then:
#
#   1 START!        the pause (its first frame draws nothing)
#   3 -             the paused frames: the first in each of the two buffers, then one more
#   1 START!        play again
#   1 L, 1 L+START!, 3 L, 1 L+START!          aimed where the crosshair is, paused, resumed
#   then 11 times: 8 L+LEFT, 1 L+START!, 3 L, 1 L+START!
#                                             the crosshair steered round the circle in steps
#                                             of 8 frames (0.6 radians), paused at each
#
# The table gives, per run, the worst frame after any moment with its moment (K), its frame in
# the moment's script (from 1, the start-up's frame) and what that frame is (pause: a paused
# frame after play; aim A: a paused frame after A frames of aiming; play: a frame of play or
# aiming). Then the worst moments over every run. A moment written with --write is its run's
# first K frames and the action up to the worst frame's pause, then 3 paused frames and 10
# frames of play: bench/runs/<Level>-at<K>-paused.txt or <Level>-at<K>-aim<A>-paused.txt,
# whose names ending in "paused" give them bench/frame_cost.sh's paused goal.
#
# Cost: the moments of a run of F frames at stride N play about F * F / (2 N) + 190 * F / N
# frames; over the fourteen runs at stride 10 that is about 450,000 frames, 4 minutes of
# processor time in mips mode and an hour in x86 mode.
#
# Exit status: 0 when every frame is within the budget (or none is set), 1 when one is not,
# 2 when nothing could be measured.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
mode="${1:-}"
if [ "$mode" != mips ] && [ "$mode" != x86 ]; then
  echo "usage: bench/worst_frames.sh mips|x86 [--stride N] [--runs A,B] [--host DIR] [--mips DIR]" \
    "[--no-build] [--jobs N] [--top N] [--write N DIR] [--budget N]" >&2
  exit 2
fi
shift

host_dir="$root/build/frame-cost-host"
mips_dir="$root/build/frame-cost-mips"
stride=10
only=""
jobs=6
top=10
write_count=0
write_dir=""
build=1
if [ "$mode" = mips ]; then budget=600000; else budget=0; fi
value() {
  if [ -z "${2:-}" ] || ! [[ "$2" =~ $3 ]]; then
    echo "worst_frames.sh: $1 needs $4, got '${2:-}'" >&2
    exit 2
  fi
}
positive='^[1-9][0-9]*$'
whole='^[0-9]+$'
while [ $# -gt 0 ]; do
  case "$1" in
    --stride) value "$1" "${2:-}" "$positive" "a whole number from 1"; stride="$2"; shift 2 ;;
    --runs) value "$1" "${2:-}" '^[A-Za-z0-9_,-]+$' "run names separated by commas"; only="$2"; shift 2 ;;
    --host) host_dir="$(realpath -m "$2")"; shift 2 ;;
    --mips) mips_dir="$(realpath -m "$2")"; shift 2 ;;
    --no-build) build=0; shift ;;
    --jobs) value "$1" "${2:-}" "$positive" "a whole number from 1"; jobs="$2"; shift 2 ;;
    --top) value "$1" "${2:-}" "$positive" "a whole number from 1"; top="$2"; shift 2 ;;
    --write)
      value "$1" "${2:-}" "$positive" "a count and a folder"
      [ -n "${3:-}" ] || { echo "worst_frames.sh: --write needs a count and a folder" >&2; exit 2; }
      write_count="$2"; write_dir="$(realpath -m "$3")"; shift 3 ;;
    --budget) value "$1" "${2:-}" "$whole" "a whole number of instructions (0: none)"; budget="$2"; shift 2 ;;
    *) echo "worst_frames.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done

need() {
  command -v "$1" >/dev/null 2>&1 || {
    echo "worst_frames.sh: $1 is missing; scripts/install-deps --budget installs it" >&2
    exit 2
  }
}
if [ "$mode" = mips ]; then
  need mipsel-linux-gnu-g++
  need qemu-mipsel
  need cc
else
  need valgrind
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# ------------------------------------------------------------------ builds
# Built as bench/frame_cost.sh builds them (the same folders by default), the fast program only.
if [ "$build" = 1 ]; then
  need cmake
  need ninja
  if [ ! -f "$host_dir/build.ninja" ]; then
    echo "configuring the host build in $host_dir" >&2
    cmake -S "$root" -B "$host_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZELTO_BUILD_SDL=OFF -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_BENCH=OFF >"$work/host.log" 2>&1 ||
      { cat "$work/host.log" >&2; exit 2; }
  fi
  cmake --build "$host_dir" --target zelto-headless resources -j"$jobs" >"$work/host-build.log" 2>&1 ||
    { cat "$work/host-build.log" >&2; exit 2; }
  if [ "$mode" = mips ]; then
    if [ ! -f "$mips_dir/build.ninja" ]; then
      echo "configuring the MIPS build in $mips_dir" >&2
      cmake -S "$root" -B "$mips_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mipsel-toolchain.cmake" -DZELTO_HEADLESS_PNG=OFF \
        -DZELTO_BUILD_SDL=OFF -DZELTO_BUILD_TESTS=OFF -DZELTO_BUILD_TOOLS=OFF \
        -DZELTO_BUILD_BENCH=OFF >"$work/mips.log" 2>&1 || { cat "$work/mips.log" >&2; exit 2; }
    fi
    cmake --build "$mips_dir" --target zelto-headless -j"$jobs" >"$work/mips-build.log" 2>&1 ||
      { cat "$work/mips-build.log" >&2; exit 2; }
  fi
fi
disc="$host_dir/disc"
[ -d "$disc/resources" ] || { echo "worst_frames.sh: $disc/resources is missing" >&2; exit 2; }
if [ "$mode" = mips ]; then
  program="$mips_dir/zelto-headless"
else
  program="$host_dir/zelto-headless"
fi
[ -x "$program" ] || { echo "worst_frames.sh: $program is missing" >&2; exit 2; }

plugin_args=""
if [ "$mode" = mips ]; then
  cc -shared -fPIC -O2 -Wall -Wextra -o "$work/frame_insns.so" "$root/bench/qemu_plugin/frame_insns.c" ||
    exit 2
  wait_at="$(mipsel-linux-gnu-nm "$program" | awk '$3 ~ /sceDisplayWaitVblankStart/ && !seen { print $1; seen = 1 }')"
  call_at="$(mipsel-linux-gnu-objdump -d --no-show-raw-insn "$program" |
    awk '
      /^[0-9a-f]+ <main>:/ { in_main = 1; next }
      /^[0-9a-f]+ </ { in_main = 0 }
      in_main && /<_Z25sceDisplayWaitVblankStartv>/ && !seen { sub(":", "", $1); print $1; seen = 1 }')"
  if [ -z "$wait_at" ] || [ -z "$call_at" ]; then
    echo "worst_frames.sh: cannot find the vertical-blank wait in $program" >&2
    exit 2
  fi
  # The frame loop resumes past the call and its delay slot.
  plugin_args="$work/frame_insns.so,wait=0x$wait_at,resume=0x$(printf '%x' $((0x$call_at + 8)))"
fi

# ------------------------------------------------------------------ the moments
# The first KEEP frames of a script, the run lines cut where they pass that count.
script_prefix() {
  awk -v keep="$2" '
    /^[ \t]*(#|$)/ { next }
    {
      if (done >= keep) exit
      n = $1 + 0
      if (done + n > keep) n = keep - done
      line = $0; sub(/^[ \t]*[0-9]+/, n, line); print line
      done += n
    }' "$1"
}
script_frames() {
  awk '/^[ \t]*(#|$)/ { next } { total += $1 } END { print total + 0 }' "$1"
}

# The action after a moment, one "frames input label" a line: the labels name what each frame
# is (a paused frame's label says what came before the pause).
action() {
  echo "1 START! skipped"
  echo "3 - pause"
  echo "1 START! skipped"
  local aimed=1 step
  echo "1 L play"
  echo "1 L+START! skipped"
  echo "3 L aim$aimed"
  echo "1 L+START! skipped"
  for ((step = 1; step <= 11; ++step)); do
    aimed=$((aimed + 8))
    echo "8 L+LEFT play"
    echo "1 L+START! skipped"
    echo "3 L aim$aimed"
    echo "1 L+START! skipped"
  done
}
action >"$work/action"

shopt -s nullglob
levels=()
for run in "$root"/tests/runs/Level*.txt; do
  name="$(basename "$run" .txt)"
  if [ -n "$only" ] && [[ ",$only," != *",$name,"* ]]; then
    continue
  fi
  levels+=("$run")
done
shopt -u nullglob
if [ ${#levels[@]} -eq 0 ]; then
  echo "worst_frames.sh: no level run to search${only:+ among $only}" >&2
  exit 2
fi

mkdir -p "$work/moments" "$work/counts"
: >"$work/list"
for run in "${levels[@]}"; do
  name="$(basename "$run" .txt)"
  total="$(script_frames "$run")"
  for ((k = stride; k < total; k += stride)); do
    {
      script_prefix "$run" "$k"
      awk '{ print $1, $2 }' "$work/action"
    } >"$work/moments/$name.$k.txt"
    printf '%s %s\n' "$name" "$k" >>"$work/list"
  done
done
echo "$(wc -l <"$work/list") moments, every $stride frames of ${#levels[@]} runs ($mode)" >&2

# ------------------------------------------------------------------ measuring
# measure NAME K: the moment's per-frame counts, one a line (the instructions first).
measure() {
  local name="$1" k="$2" script="$work/moments/$1.$2.txt" out="$work/counts/$1.$2"
  local scratch
  scratch="$(mktemp -d "$work/m.XXXXXX")"
  if [ "$mode" = mips ]; then
    ZELTO_UMD0="$disc" ZELTO_INPUT="$script" qemu-mipsel -plugin "$plugin_args,out=$out" "$program" \
      >"$scratch/stdout" 2>"$scratch/stderr" ||
      { echo "worst_frames.sh: $program failed on $name at $k:" >&2; cat "$scratch/stderr" >&2; return 1; }
  else
    ( cd "$scratch" &&
      ZELTO_UMD0="$disc" ZELTO_INPUT="$script" \
        valgrind --tool=callgrind --callgrind-out-file="$scratch/cg.out" \
          --dump-before='sceDisplayWaitVblankStart*' \
          --toggle-collect='sceDisplayWaitVblankStart*' --collect-atstart=yes \
          "$program" >"$scratch/stdout" 2>"$scratch/stderr" ) ||
      { echo "worst_frames.sh: valgrind $program failed on $name at $k:" >&2; cat "$scratch/stderr" >&2; return 1; }
    local count f
    count="$(find "$scratch" -name 'cg.out.*' | wc -l)"
    : >"$out"
    for ((f = 1; f <= count; ++f)); do
      awk '/^summary:/ { print $2; exit }' "$scratch/cg.out.$f" >>"$out"
    done
  fi
  rm -rf "$scratch"
}
export -f measure
export mode work disc program plugin_args

tr '\n' '\0' <"$work/list" | xargs -0 -n 1 -P "$jobs" bash -c 'measure $1' measure ||
  { echo "worst_frames.sh: a moment could not be measured (above)" >&2; exit 2; }

# ------------------------------------------------------------------ the worst frames
# One line a moment: run K worst frame label, over the frames after the moment (frame K + 1
# on), the label the action's line of that frame.
awk '{ for (i = 0; i < $1; ++i) print $3 }' "$work/action" >"$work/labels"
while read -r name k; do
  awk -v k="$k" -v name="$name" '
    NR == FNR { label[NR] = $1; n = NR; next }
    FNR > k && $1 > worst { worst = $1; at = FNR }
    END {
      if (at == 0) exit 1
      printf "%s %d %d %d %s\n", name, k, worst, at, (at - k <= n) ? label[at - k] : "after"
    }' "$work/labels" "$work/counts/$name.$k"
done <"$work/list" >"$work/worst" ||
  { echo "worst_frames.sh: a moment gave no frame after it" >&2; exit 2; }

group() {
  printf "%'d" "$1" 2>/dev/null || printf '%d' "$1"
}
export LC_NUMERIC="$(locale -a 2>/dev/null | grep -i -m1 -E '^(en_US|C)\.utf-?8$' || echo C)"
if [ "$mode" = mips ]; then
  echo "MIPS32 instructions (qemu-mipsel + bench/qemu_plugin), every $stride frames"
else
  echo "x86-64 instructions (callgrind, Ir), every $stride frames"
fi
printf '%-10s %8s %12s %7s %7s %8s\n' run moments worst moment frame what
for run in "${levels[@]}"; do
  name="$(basename "$run" .txt)"
  awk -v name="$name" '$1 == name { ++n; if ($3 > w) { w = $3; line = $0 } }
       END { split(line, f, " "); printf "%s %d %d %d %d %s\n", name, n, f[3], f[2], f[4], f[5] }' \
    "$work/worst" |
    while read -r n count w k at what; do
      printf '%-10s %8d %12s %7d %7d %8s\n' "$n" "$count" "$(group "$w")" "$k" "$at" "$what"
    done
done
echo
echo "the $top worst moments"
sort -k3,3nr "$work/worst" >"$work/sorted"
head -n "$top" "$work/sorted" >"$work/top"
while read -r name k w at what; do
  printf '%-10s %12s  at frame %4d, %-6s (frame %d of the moment)\n' "$name" "$(group "$w")" "$k" \
    "$what" "$at"
done <"$work/top"

# ------------------------------------------------------------------ the bench runs
if [ "$write_count" -gt 0 ]; then
  mkdir -p "$write_dir"
  # The worst moment of each run, the N worst runs'.
  awk '!seen[$1]++' "$work/sorted" >"$work/distinct"
  head -n "$write_count" "$work/distinct" | while read -r name k w at what; do
    case "$what" in
      pause) file="$name-at$k-paused.txt"; upto=$(( $(awk '$3 == "pause" { print NR; exit }' "$work/action") - 1 )) ;;
      aim*) file="$name-at$k-$what-paused.txt"
            upto=$(( $(awk -v w="$what" '$3 == w { print NR; exit }' "$work/action") - 1 )) ;;
      *) echo "worst_frames.sh: $name at $k: the worst frame is not a paused one ($what); not written" >&2
         continue ;;
    esac
    {
      echo "# $name's run to frame $k, then the search's action up to its worst frame there, frame $at"
      echo "# ($what), found by bench/worst_frames.sh $mode --stride $stride; then play again."
      script_prefix "$root/tests/runs/$name.txt" "$k"
      head -n "$upto" "$work/action" | awk '{ print $1, $2 }'
      awk -v w="$what" '$3 == w { print $1, $2; exit }' "$work/action"
      echo "1 START!"
      echo "10 -"
    } >"$write_dir/$file.tmp"
    mv "$write_dir/$file.tmp" "$write_dir/$file"
    echo "wrote $write_dir/$file" >&2
  done
fi

worst="$(head -n 1 "$work/sorted")"
read -r name k w at what <<<"$worst"
echo
echo "worst frame: $(group "$w") instructions, $name at frame $k, $what (frame $at of the moment)"
if [ "$budget" -gt 0 ]; then
  if [ "$w" -gt "$budget" ]; then
    echo "over the budget of $(group "$budget") instructions a frame:" >&2
    awk -v b="$budget" '$3 > b' "$work/sorted" | while read -r n kk ww aa wh; do
      echo "  $n at frame $kk, $wh: $(group "$ww")" >&2
    done
    exit 1
  fi
  echo "every frame within the budget of $(group "$budget") instructions"
fi
