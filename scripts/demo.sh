#!/usr/bin/env bash
# Starts the monitor: against norvak-sim with a temperature wave across 40 C, or with
# --device PATH against a real module on that serial device (COM 1). With --service it runs
# norvak-monitord in the terminal instead of the dialog; Ctrl+C stops it.
#   scripts/demo.sh [--service] [--device PATH] [--help] [-- PROGRAM OPTIONS]
# With --targets first, it only checks the rest of the command line (and the display) and
# prints the targets the run needs: ./run.sh asks before it installs or builds anything.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/simulator.sh"
build=${NORVAK_BUILD_DIR:-$root/build/default}
monitor=$build/app/norvak-monitor
monitord=$build/service/norvak-monitord
sim=$build/sim/norvak-sim
device=
service=0
program_args=()
targets_only=0
if [[ ${1:-} == --targets ]]; then
    targets_only=1
    shift
fi

usage() {
    cat <<USAGE
Usage: ${NORVAK_RUN_COMMAND:-$0} [--service] [--device PATH] [-- PROGRAM OPTIONS]
  (no option)     start the module simulator norvak-sim (temperature wave 30..50 C over a
                  minute) and the monitor on COM 1 pointed at it
  --service       run norvak-monitord, the monitor without a window, in this terminal: its
                  log lines appear here; Ctrl+C stops it
  --device PATH   run the monitor against a real module on PATH (e.g. /dev/ttyUSB0); COM 1
                  in the dialog is that device
  -- OPTIONS      options for the program, e.g. -- --max-temp 45 --start
Environment: NORVAK_COM1=PATH does what --device PATH does; NORVAK_COM<n> names the device
of COM n; NORVAK_BUILD_DIR (default build/default).
USAGE
}

while [[ $# -gt 0 ]]; do
    case $1 in
    --device)
        [[ $# -ge 2 ]] || { echo "--device needs a path" >&2; exit 2; }
        device=$2
        shift 2
        ;;
    --device=*) device=${1#--device=}; shift ;;
    --service) service=1; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; program_args=("$@"); break ;;
    *) echo "unknown option: $1" >&2; usage >&2; exit 2 ;;
    esac
done

# A device named in the environment is used as it is, like --device.
if [[ -z $device && -n ${NORVAK_COM1:-} ]]; then
    device=$NORVAK_COM1
fi

if [[ $service -eq 1 ]]; then
    monitor=$monitord
fi
if [[ $service -eq 0 && -z ${DISPLAY:-} && -z ${WAYLAND_DISPLAY:-} ]]; then
    echo "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so the dialog cannot be shown." >&2
    echo "Run this from a desktop session, or try it under a virtual display:" >&2
    echo "  xvfb-run -a ${NORVAK_RUN_COMMAND:-$0}${*:+ $*}" >&2
    exit 1
fi
if [[ $targets_only -eq 1 ]]; then
    targets=("$(basename "$monitor")")
    [[ -n $device ]] || targets+=("$(basename "$sim")")
    echo "${targets[*]}"
    exit 0
fi
[[ -x $monitor ]] || { echo "missing $monitor: build first (./run.sh builds it)" >&2; exit 1; }

if [[ -n $device ]]; then
    [[ -e $device ]] || echo "warning: $device does not exist (yet); the start will report it" >&2
    NORVAK_COM1=$device exec "$monitor" ${program_args[@]+"${program_args[@]}"}
fi

[[ -x $sim ]] || { echo "missing $sim: build first (./run.sh builds it)" >&2; exit 1; }
tmp=$(mktemp -d)
sim_errors_pid=
cleanup() {
    norvak_stop_sim
    if [[ -n $sim_errors_pid ]]; then
        kill "$sim_errors_pid" 2>/dev/null || true
        wait "$sim_errors_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The simulator keeps running when its standard input ends; its log goes to a file, which
# goes with the demo, so what it refuses (a mistyped control line) is shown here as well.
# Modules at the addresses 1 to 8 share the line, each with the wave, so --address 1-3 or a
# settings file for several of them works against it too.
norvak_start_sim "$sim" "$tmp/com1" "$tmp/sim.log" --profile wave:30:50:60 --address 1-8 \
    --control "$tmp/control" || exit 1
tail -n +1 -F --pid="$norvak_sim_pid" "$tmp/sim.log" \
    > >(sed -nu 's/^error /norvak-sim: /p' >&2) 2>/dev/null &
sim_errors_pid=$!
# Faults and temperatures can be set from another terminal while the demo runs.
control_hint="From another terminal: echo 'fault bit7' >$tmp/control (a garbled reply), 'fault off', 'temp 45'; '@3 fault silence' (module 3 alone, of the modules at addresses 1 to 8 there)."
if [[ $service -eq 1 ]]; then
    echo "norvak-sim is the module on $tmp/com1 (temperature 30..50 C over 60 s);"
    echo "$control_hint"
    echo "norvak-monitord runs on COM 1 and logs its events here. Ctrl+C stops it."
    # The simulator, started in the background, ignores the Ctrl+C; the monitor stops its run,
    # closes the port, and then the clean-up ends the simulator. The Ctrl+C reaches this
    # script too: it waits for the monitor and ends with the monitor's status, not 130.
    trap ':' INT
    NORVAK_COM1=$tmp/com1 "$monitor" ${program_args[@]+"${program_args[@]}"} || status=$?
    exit "${status:-0}"
fi
echo "norvak-sim is the module on $tmp/com1 (temperature 30..50 C over 60 s); press Active."
echo "$control_hint"
NORVAK_COM1=$tmp/com1 "$monitor" ${program_args[@]+"${program_args[@]}"}
