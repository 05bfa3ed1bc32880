#!/usr/bin/env bash
# Takes docs/screenshot.png: the dialog during a run against norvak-sim at 45 C (over the
# default maximum of 40, so the temperature alarm shows), under Xvfb.
#   tools/screenshot/take.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
shot=$build/tools/screenshot/norvak-screenshot
sim=$build/sim/norvak-sim
for f in "$shot" "$sim"; do
    [[ -x $f ]] || { echo "missing $f: build first (cmake --build $build)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }

tmp=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT

source "$root/scripts/simulator.sh"
norvak_start_sim /dev/null "$sim" "$tmp/com1" "$tmp/sim.log" --temp 45 || exit 1
sim_pid=$norvak_sim_pid

mkdir -p "$root/docs"
# 96 dpi, as the dialog's layout figures are quoted for.
NORVAK_COM1=$tmp/com1 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" \
    "$shot" "$root/docs/screenshot.png" --ticks 3
