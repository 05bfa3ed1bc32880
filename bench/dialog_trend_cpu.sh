#!/usr/bin/env bash
# The dialog's own CPU share and peak memory with 40 modules on the simulator's line and the
# trend window open (F7 through a private X server), over SECONDS (default 60).
#   bench/dialog_trend_cpu.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
build=${1:-build/default}
seconds=${2:-60}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
"$build/sim/norvak-sim" --link "$work/com1" --address 1-40 >"$work/sim.log" 2>&1 &
pids+=($!)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1280x1024x24 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do [[ -L $work/com1 ]] && break; sleep 0.1; done
sleep 1
DISPLAY=$display NORVAK_COM1=$work/com1 DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus \
    "$build/app/norvak-monitor" --address 1-40 --start >"$work/monitor.log" 2>&1 &
monitor=$!
pids=("$monitor" "${pids[@]}")
sleep 4
window=$(DISPLAY=$display xdotool search --name Norvak | head -n 1)
DISPLAY=$display xdotool windowfocus --sync "$window" 2>/dev/null || true
DISPLAY=$display xdotool key F7
sleep 4
DISPLAY=$display xdotool search --onlyvisible --name trend >/dev/null ||
    { echo "the trend window did not open" >&2; exit 1; }
ticks() { awk '{print $14 + $15}' "/proc/$monitor/stat"; }
before=$(ticks)
sleep "$seconds"
after=$(ticks)
hz=$(getconf CLK_TCK)
awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" \
    'BEGIN { printf "dialog, 40 modules, trend window open, %d s: %.2f %% of a core\n", s, 100 * t / hz / s }'
grep VmHWM "/proc/$monitor/status"
