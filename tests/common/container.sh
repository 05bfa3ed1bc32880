# Boots systemd in a container (systemd-nspawn) for the tests that need a real systemd, runs
# commands in it, and ends it. Sourced by a bash test.
#
#   fail MESSAGE                       counts a failure and goes on
#   fatal MESSAGE                      ends the test with status 1
#   skip_test MESSAGE                  ends it as skipped (77); under CI a failure instead
#   container_budget SECONDS           ends the test (with its EXIT trap) after SECONDS
#   container_remove FOLDER            removes the test's folder unless mounts are left in it
#   container_require TOOL...          root, the tools, and a cgroup hierarchy to use, or skip
#   container_boot LOG SETUP ARGS...   boots; SETUP is sh code run first in the container's
#                                      mount namespace, ARGS go to systemd-nspawn
#   in_container COMMAND...            runs COMMAND in the container, at most container_wait_s
#   container_wait_for COMMAND...      runs COMMAND until it succeeds, for container_wait_s at
#                                      most; false when it never did
#   container_end                      powers it off (else kills it), removes its cgroups,
#                                      and ends the budget
#
# The container's mounts live in a mount namespace of its own and end with it.

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
fatal() {
    echo "FAIL: $*" >&2
    exit 1
}
skip_test() {
    [[ -n ${CI:-} ]] && fatal "cannot run under CI: $*"
    echo "SKIPPED: $*"
    exit 77
}

# Well before CTest's timeout, which would end the test without its cleanup.
container_budget_pid=
container_budget() {
    local budget_s=$1
    (
        trap 'kill "$sleep_pid" 2>/dev/null; exit 0' TERM
        sleep "$budget_s" &
        sleep_pid=$!
        wait "$sleep_pid" || exit 0
        echo "FAIL: still running after $budget_s s" >&2
        kill -TERM $$
    ) &
    container_budget_pid=$!
    trap 'exit 1' TERM INT HUP
}

container_remove() {
    if findmnt -rn -o TARGET | grep -qF "$1"; then
        echo "cleanup: mounts left under $1; the folder stays" >&2
    else
        rm -rf "$1"
    fi
}

container_wait_s=${container_wait_s:-40}
container_hierarchies=()
container_cgroup=norvak-container-test-$$
container_nspawn_pid=
container_pid1=

container_require() {
    [[ $(id -u) -eq 0 ]] || skip_test "systemd-nspawn boots the container as root only"
    local tool
    for tool in systemd-nspawn nsenter unshare systemctl timeout findmnt "$@"; do
        command -v "$tool" >/dev/null 2>&1 ||
            skip_test "$tool is missing (scripts/setup.sh installs it)"
    done
    [[ -d /run/systemd ]] || skip_test "no /run/systemd to hide from systemd-nspawn"
    # The cgroup hierarchies the container's systemd gets a cgroup of its own in: the legacy
    # named one and the unified one of a hybrid layout, or the unified one alone.
    if [[ -f /sys/fs/cgroup/cgroup.procs ]]; then
        container_hierarchies=(/sys/fs/cgroup)
    else
        local h
        for h in /sys/fs/cgroup/systemd /sys/fs/cgroup/unified; do
            [[ -f $h/cgroup.procs ]] && container_hierarchies+=("$h")
        done
        [[ ${#container_hierarchies[@]} -eq 2 ]] ||
            skip_test "no cgroup hierarchy for systemd (neither cgroup2 nor name=systemd and unified)"
    fi
    for h in "${container_hierarchies[@]}"; do
        [[ -w $h ]] || skip_test "$h is not writable"
    done
}

container_boot() {
    local log=$1 setup=$2
    shift 2
    (
        for h in "${container_hierarchies[@]}"; do
            mkdir "$h/$container_cgroup" && echo "$BASHPID" >"$h/$container_cgroup/cgroup.procs" ||
                exit 1
        done
        export SYSTEMD_NSPAWN_UNIFIED_HIERARCHY=1
        # No host systemd or machined to talk to; the cgroup made above is the container's.
        # Without the bpf system call the device and IP address filters are silently not set.
        exec unshare --mount --propagation private \
            sh -c "mount -t tmpfs tmpfs /run/systemd && { $setup; } && exec systemd-nspawn \"\$@\"" \
            sh --quiet --boot --keep-unit --register=no --system-call-filter=bpf \
            --private-network --link-journal=no --resolv-conf=off --timezone=off \
            --console=read-only "$@"
    ) >"$log" 2>&1 &
    container_nspawn_pid=$!

    # The container's PID 1 is the process named systemd below systemd-nspawn.
    local pid
    for _ in $(seq $((container_wait_s * 10))); do
        kill -0 "$container_nspawn_pid" 2>/dev/null || break
        for pid in $(pgrep -P "$container_nspawn_pid"; for p in $(pgrep -P "$container_nspawn_pid"); do
            pgrep -P "$p"
        done); do
            if [[ $(cat "/proc/$pid/comm" 2>/dev/null) == systemd ]]; then
                container_pid1=$pid
                break 2
            fi
        done
        sleep 0.1
    done
    if [[ -z $container_pid1 ]]; then
        cat "$log" >&2
        fatal "systemd did not start in the container"
    fi
    # Its bus comes up a moment after the process: until then systemctl cannot connect.
    local booted
    for _ in $(seq $((container_wait_s * 10))); do
        booted=$(in_container systemctl is-system-running --wait 2>&1)
        [[ $booted == *"Failed to connect to bus"* ]] || break
        sleep 0.1
    done
    if [[ $booted != running && $booted != degraded ]]; then
        cat "$log" >&2
        fatal "the container's systemd is '$booted', not running"
    fi
    [[ $booted == degraded ]] && in_container systemctl --failed --no-legend >&2
    echo "container up ($booted)"
}

in_container() {
    timeout "$container_wait_s" nsenter -t "$container_pid1" -a "$@"
}

container_wait_for() {
    for _ in $(seq $((container_wait_s * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The lines a unit's own processes wrote, without systemd's: those about the unit may be
# stamped after the program's last line.
container_unit_output() {
    in_container journalctl --no-pager -q "_SYSTEMD_UNIT=$1" -o cat
}

container_end() {
    [[ -n $container_budget_pid ]] && kill "$container_budget_pid" 2>/dev/null
    if [[ -n $container_nspawn_pid ]] && kill -0 "$container_nspawn_pid" 2>/dev/null; then
        [[ -n $container_pid1 ]] &&
            timeout 10 nsenter -t "$container_pid1" -a systemctl poweroff --no-block >/dev/null 2>&1
        for _ in $(seq 100); do
            kill -0 "$container_nspawn_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$container_nspawn_pid" 2>/dev/null
    fi
    local h
    for h in "${container_hierarchies[@]}"; do
        [[ -d $h/$container_cgroup ]] || continue
        # Whatever is left in the container's cgroups.
        # shellcheck disable=SC2038 # the files hold process numbers
        find "$h/$container_cgroup" -name cgroup.procs -exec cat {} + 2>/dev/null |
            xargs -r kill -KILL 2>/dev/null
    done
    [[ -n $container_nspawn_pid ]] && wait "$container_nspawn_pid" 2>/dev/null
    for h in "${container_hierarchies[@]}"; do
        [[ -d $h/$container_cgroup ]] || continue
        for _ in $(seq 50); do
            find "$h/$container_cgroup" -depth -type d -exec rmdir {} + 2>/dev/null
            [[ -d $h/$container_cgroup ]] || break
            sleep 0.1
        done
        [[ -d $h/$container_cgroup ]] &&
            echo "cleanup: cannot remove the cgroup $h/$container_cgroup" >&2
    done
    container_nspawn_pid=
    container_pid1=
}
