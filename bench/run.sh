#!/usr/bin/env bash
# Builds the benchmarks in build/bench and runs every figure against its floor or peer:
# one line per figure (name, ours, floor/peer, ratio, goal, pass/miss).
#
#   bench/run.sh [--cpu-seconds N] [--reads N]
#                [--only roundtrip,line,tick,history,cpu,startup,alarm,gaps,trend]
#                [--plot FILE.svg]
# NORVAK_BENCH_CPU_SECONDS also sets the length of the CPU-share run (default 60).
# Not part of ./test.sh or CTest: timings depend on the machine and its load.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${NORVAK_BENCH_BUILD:-build/bench}
cpu_seconds=${NORVAK_BENCH_CPU_SECONDS:-60}
plot=""
args=()
while [[ $# -gt 0 ]]; do
    case "$1" in
    --cpu-seconds) cpu_seconds=$2; shift 2 ;;
    --plot) plot=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
    esac
done

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVAK_BUILD_TESTS=OFF >/dev/null
else
    cmake -S . -B "$build" >/dev/null # picks up layers that landed since the last run
fi
targets=(norvak-sim norvak-monitor norvak-bench-roundtrip norvak-bench-tick norvak-bench-history
         norvak-bench-floor-dialog norvak-bench-trend norvak-bench-trend-cpu
         norvak-bench-trend-open)
# The dialog driver exists once the application's dialog does.
if cmake --build "$build" --target help | grep -q '^norvak-bench-app:'; then
    targets+=(norvak-bench-app)
fi
cmake --build "$build" --target "${targets[@]}" >/dev/null

status=0
/usr/bin/python3 bench/run_all.py --build "$build" --cpu-seconds "$cpu_seconds" \
    ${args[@]+"${args[@]}"} || status=$?
if [[ -n "$plot" && -f "$build/bench/results/samples/module.txt" ]]; then
    /usr/bin/python3 bench/make_plot.py "$build/bench/results/samples" "$plot"
fi
exit $status
