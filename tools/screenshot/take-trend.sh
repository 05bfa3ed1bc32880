#!/usr/bin/env bash
# Takes docs/trend-window.png: the trend window fed with a synthetic hour of three modules (a
# temperature alarm on, a disk alarm over, failed reads), under Xvfb. No serial port is opened.
#   tools/screenshot/take-trend.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/default}
shot=$build/tools/screenshot/norvak-trend-screenshot
[[ -x $shot ]] || { echo "missing $shot: build first (cmake --build $build)" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }

mkdir -p "$root/docs"
# 96 dpi, as the dialog's screenshot; UTC, so the times match the synthetic hour's.
TZ=UTC QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24 -dpi 96" \
    "$shot" "$root/docs/trend-window.png"
