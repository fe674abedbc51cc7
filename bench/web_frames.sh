#!/usr/bin/env bash
# The web page's goals, measured (not tested): the wasm game's frame times in the system's
# Chromium on every committed run (tests/runs/*.txt, bench/runs/*.txt), each frame's own work
# from the end of one vertical blank's wait to the start of the next, with the headless clock;
# the median and the worst frame of each run, and over all runs; and the site's size, gzipped.
# Goals: the worst frame under 4 ms, the site under 200 KB gzipped, the disc included.
#
#   bench/web_frames.sh [BUILD]    BUILD: a desktop build with the web page beside it
#                                  (default build/default; its web/site, zelto-headless, disc)
#
# Needs what the browser tests need (scripts/install-deps --test) and a build made with
# emscripten installed (cmake --build --preset default makes build/default/web/site).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/default}" && pwd)"
if [ ! -f "$build/web/site/zelto.wasm" ]; then
  echo "web_frames: no web page in $build/web/site: build it (cmake --build --preset default" \
       "with emscripten installed)" >&2
  exit 2
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
exec node "$root/tests/web/browser_tests.mjs" --bench --site "$build/web/site" \
  --headless "$build/zelto-headless" --disc "$build/disc" --source "$root" --work "$work"
