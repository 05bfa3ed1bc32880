#!/usr/bin/env bash
# The serial library's exchange round trip against norvak-sim: the Linux build (Qt Serial Port
# on the pseudo-terminal) beside the Windows build under Wine (Win32 API, COM1 mapped to the
# same kind of terminal). Uses build/default and build/windows; builds what is missing.
#
#   bench/wine-roundtrip.sh [--count N]
# Not part of ./test.sh or CTest: timings depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
count=500
[[ "${1:-}" == "--count" ]] && count=$2

cmake --preset default >/dev/null
cmake --build build/default --target norvak-sim norvak-bench-exchange >/dev/null
cmake --preset windows >/dev/null
cmake --build build/windows --target norvak_host_sim norvak-bench-exchange >/dev/null

dir=$(mktemp -d)
sim_pid=""
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
build/default/sim/norvak-sim --link "$dir/com1" </dev/null >"$dir/sim.log" 2>&1 &
sim_pid=$!
for ((i = 0; i < 100; i++)); do
    grep -q '^ready' "$dir/sim.log" && break
    sleep 0.05
done
NORVAK_COM1="$dir/com1" build/default/bench/norvak-bench-exchange --count "$count" \
    --label "Linux (Qt Serial Port)"

scripts/wine-run.sh --prefix "$PWD/build/windows/wineprefix" \
    --sim build/windows/host-sim/sim/norvak-sim \
    build/windows/bench/norvak-bench-exchange.exe --count "$count" --label "Windows under Wine (Win32)"
