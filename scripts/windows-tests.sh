#!/usr/bin/env bash
# Cross-builds the programs and their tests for 64-bit Windows (preset `windows`) and runs the
# tests under Wine with CTest: the serial library and module link against norvak-sim behind
# COM1, the monitor's tables, the dialog offscreen, a full run, and the installer. Qt for
# Windows comes packed from third_party/qt6-windows. Called by ./test.sh after the Linux stages.
#   scripts/windows-tests.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
[[ ${1:-} == -j ]] && jobs=${2:?}
[[ ${1:-} == -j* && ${1:-} != -j ]] && jobs=${1#-j}

# CI treats warnings as errors here too, in a tree of its own.
preset=windows
[[ -n ${CI:-} ]] && preset=ci-windows
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
# The tests share one Wine prefix and run one at a time (RESOURCE_LOCK); -j only lets the
# prefix be made while nothing else waits.
ctest --preset "$preset" -j "$jobs"
