#!/usr/bin/env bash
# The systemd units shipped in board/deploy/ as systemd itself reads them (systemd-analyze
# verify): every key known, every value taken, the template's instance filled in. Their program
# is the built zelto-board, at the place the units name. Exits 77 (skipped) without
# systemd-analyze.
#   check_units.sh SOURCE_DIR ZELTO_BOARD WORK_DIR
set -euo pipefail
source_dir=$1 program=$2 work=$3
if ! command -v systemd-analyze >/dev/null 2>&1; then
  echo "check_units: no systemd-analyze here; skipped"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
units=()
for unit in "$source_dir"/board/deploy/*.service; do
  name=$(basename "$unit")
  # A template is read as one of its instances.
  name=${name/@.service/@8091.service}
  grep -q '^ExecStart=/opt/zelto-board/zelto-board ' "$unit" || {
    echo "check_units: $unit does not start /opt/zelto-board/zelto-board" >&2
    exit 1
  }
  sed "s#/opt/zelto-board/zelto-board #$program #" "$unit" >"$work/$name"
  units+=("$work/$name")
done
output=$(systemd-analyze verify --man=no "${units[@]}" 2>&1) || true
if [ -n "$output" ]; then
  echo "check_units: systemd-analyze verify says:" >&2
  echo "$output" >&2
  exit 1
fi
echo "check_units: ${#units[@]} units read clean"
