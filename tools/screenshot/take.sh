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

source "$root/scripts/simulator.sh"
tmp=$(mktemp -d)
cleanup() {
    norvak_stop_sim
    rm -rf "$tmp"
}
trap cleanup EXIT

norvak_start_sim "$sim" "$tmp/com1" "$tmp/sim.log" --temp 45 || exit 1

mkdir -p "$root/docs"
# 96 dpi, as the dialog's layout figures are quoted for.
NORVAK_COM1=$tmp/com1 QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" \
    "$shot" "$root/docs/screenshot.png" --ticks 3
