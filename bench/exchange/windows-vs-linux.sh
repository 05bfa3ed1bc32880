#!/usr/bin/env bash
# Exchange round trip of the Linux build and of the Windows build under Wine, each against
# norvak-sim on a pseudo-terminal (under Wine behind COM1), one line each.
#   bench/exchange/windows-vs-linux.sh [READS]     (needs build/default and build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
reads=${1:-2000}
linux_bench=$root/build/default/bench/exchange/norvak-bench-exchange
linux_sim=$root/build/default/sim/norvak-sim
win_build=$root/build/windows
win_bench=$win_build/bench/exchange/norvak-bench-exchange.exe
for f in "$linux_bench" "$linux_sim" "$win_bench" "$win_build/host-sim/sim/norvak-sim"; do
    [[ -f $f ]] || { echo "missing $f: build the default and windows presets first" >&2; exit 1; }
done

source "$root/scripts/simulator.sh"
tmp=$(mktemp -d)
cleanup() {
    norvak_stop_sim
    rm -rf "$tmp"
}
trap cleanup EXIT

norvak_start_sim "$linux_sim" "$tmp/com1" "$tmp/sim.log" || exit 1
printf 'linux   '
NORVAK_COM1=$tmp/com1 "$linux_bench" "$reads"
norvak_stop_sim

printf 'wine    '
"$root/scripts/wine-run.sh" --prefix "$win_build/wineprefix" \
    --sim "$win_build/host-sim/sim/norvak-sim" "$win_bench" "$reads"
