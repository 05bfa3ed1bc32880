# Starts norvak-sim in the background for the scripts (the demo, Wine runs, the package and
# systemd tests, benchmarks, the screenshot) and waits until it serves its pseudo-terminal.
# Sourced; safe under set -e.
#
#   norvak_start_sim SIM LINK LOG [OPTION...]
#       starts SIM --link LINK OPTION... in the background (control lines through its
#       --control FIFO, if any) with its log in LOG; sets norvak_sim_pid; true once it is
#       ready, false (its log on standard error) when it did not come up
#   norvak_stop_sim
#       ends the simulator norvak_start_sim started, if it still runs, and waits for it
#   norvak_wait_sim PID LOG
#       waits until the simulator PID says ready in LOG, at most 10 s; false (the log on
#       standard error) when it ended or did not say so

norvak_sim_pid=

norvak_start_sim() {
    local sim=$1 link=$2 log=$3
    shift 3
    "$sim" --link "$link" "$@" </dev/null >"$log" 2>&1 &
    norvak_sim_pid=$!
    norvak_wait_sim "$norvak_sim_pid" "$log"
}

norvak_stop_sim() {
    [[ -n $norvak_sim_pid ]] || return 0
    # Safe under set -e: a simulator that has already ended is no error here.
    kill "$norvak_sim_pid" 2>/dev/null || true
    wait "$norvak_sim_pid" 2>/dev/null || true
    norvak_sim_pid=
}

norvak_wait_sim() {
    local pid=$1 log=$2
    for _ in $(seq 100); do
        grep -q '^ready ' "$log" 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^ready ' "$log" 2>/dev/null && return 0
    echo "norvak-sim did not start:" >&2
    cat "$log" >&2
    return 1
}
