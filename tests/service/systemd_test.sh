#!/usr/bin/env bash
# norvak-monitord under a real systemd: boots systemd in a container (systemd-nspawn) on a
# small root folder that shares this machine's /usr, installs the shipped unit and this build's
# program there, and drives it with systemctl against norvak-sim on a pseudo-terminal:
# ready only once the run is on, the reading in `systemctl status`, the alarm lines in the
# journal at their priorities, the watchdog killing a stopped monitor, restarts after a stray
# SIGTERM, a clean `systemctl stop`, the hardening in force, and a bad option not retried.
# Needs root and a cgroup of its own; exits 77 (skipped) without them, except under CI.
#
# Then the template unit as the build makes it, one instance for a line of two modules from
# its settings file.
# Usage: systemd_test.sh NORVAK_MONITORD NORVAK_SIM SOURCE_DIR TEMPLATE_UNIT
set -uo pipefail

usage="usage: systemd_test.sh NORVAK_MONITORD NORVAK_SIM SOURCE_DIR TEMPLATE_UNIT"
monitord=${1:?$usage}
sim=${2:?$usage}
source_dir=${3:?$usage}
template=${4:?$usage}
unit=norvak-monitord.service
# Each wait for systemd ends here, well before CTest's timeout.
wait_s=40

source "$source_dir/tests/common/container.sh"
source "$source_dir/scripts/simulator.sh"
container_wait_s=$wait_s
container_require journalctl systemd-id128 python3
[[ -x $monitord && -x $sim ]] || fatal "$monitord or $sim is not built"

work=$(mktemp -d /tmp/norvak-systemd-test.XXXXXX) || fatal "mktemp failed"
root=$work/root

# Ends the container, the simulator, and takes away the folder.
cleanup() {
    exec 7>&-
    container_end
    norvak_stop_sim
    container_remove "$work"
}
trap cleanup EXIT
container_budget 120

# Like a real serial port: root:dialout, 0660, so the service's user reaches it through its
# group and nothing else.
make_serial_node() {
    chgrp dialout "$1" && chmod 0660 "$1"
}

# Its control lines through file descriptor 7; the simulator holds the FIFO open itself, so
# that open does not wait.
norvak_start_sim "$sim" "$work/com1" "$work/com1.log" --address 1-2 --temp 35 \
    --control "$work/com1.ctl" ||
    fatal "norvak-sim on com1 did not start"
exec 7>"$work/com1.ctl"
com1=$(readlink -f "$work/com1")
make_serial_node "$com1" || fatal "cannot set the terminal's group"
# A device the unit does not allow (DevicePolicy=closed allows every pseudo-terminal): the
# numbers of the tunnel device, which the container allows, and which is no terminal, so no
# command reaches it even if it did open.
other=$work/other-device
mknod "$other" c 10 200 && make_serial_node "$other" || fatal "cannot make $other"
echo "== the simulator on $com1"

echo "== the root folder: /etc of its own, this machine's /usr with the unit and program on top"
mkdir -p "$root"/{etc/default,etc/systemd/system,dev,proc,sys,run,tmp,var/tmp,var/log/journal,root} \
    "$work/usr/bin" "$work/usr/lib/systemd/system" || fatal "mkdir failed"
for link in bin sbin lib lib64; do
    [[ -L /$link ]] && ln -s "usr/$link" "$root/$link"
done
cp /etc/passwd /etc/group /etc/nsswitch.conf "$root/etc/" || fatal "cannot copy /etc files"
cp "$(readlink -f /etc/os-release)" "$root/etc/os-release" || fatal "cannot copy os-release"
systemd-id128 new >"$root/etc/machine-id" || fatal "no machine id"
cp "$monitord" "$work/usr/bin/norvak-monitord" || fatal "cannot copy $monitord"
cp "$source_dir/packaging/$unit" "$work/usr/lib/systemd/system/$unit" || fatal "no unit"
cp "$source_dir/packaging/norvak-monitord.default" "$root/etc/default/norvak-monitord" ||
    fatal "no settings file"
mkdir -p "$root/etc/systemd/system/$unit.d"
# The simulator's terminal is the one serial device the service may open; restarts may come
# as fast as the checks make them.
cat >"$root/etc/systemd/system/$unit.d/test.conf" <<EOF
[Unit]
StartLimitIntervalSec=0

[Service]
DeviceAllow=/dev/ttyNORVAK0 rw
Environment=NORVAK_COM1=/dev/ttyNORVAK0 NORVAK_COM2=/dev/ttyNORVAK1
EOF

# Sets NORVAK_MONITORD_OPTIONS in the settings file, as an administrator would.
set_options() {
    sed -i '/^NORVAK_MONITORD_OPTIONS=/d' "$root/etc/default/norvak-monitord"
    echo "NORVAK_MONITORD_OPTIONS=\"$1\"" >>"$root/etc/default/norvak-monitord"
}
set_options "--metrics-file /run/norvak-monitord/norvak.prom"

# The template and its instance "kilns": two modules on the same line, module 2 with a lower
# maximum, its metrics in the instance's own runtime folder.
cp "$template" "$work/usr/lib/systemd/system/norvak-monitord@.service" || fatal "no template"
mkdir -p "$root/etc/systemd/system/norvak-monitord@.service.d" "$root/etc/norvak-monitord"
cp "$root/etc/systemd/system/$unit.d/test.conf" "$root/etc/systemd/system/norvak-monitord@.service.d/"
cat >"$root/etc/norvak-monitord/kilns.toml" <<EOF
metrics_file = "/run/norvak-monitord@kilns/norvak.prom"

[[module]]
address = 1
name = "Kiln 1"

[[module]]
address = 2
name = "Kiln 2"
max_temp = 30
EOF

echo "== booting systemd in the container"
container_boot "$work/nspawn.log" : --directory="$root" --machine="norvak-test-$$" \
    --overlay-ro="/usr:$work/usr:/usr" \
    --bind="$com1:/dev/ttyNORVAK0" --bind="$other:/dev/ttyNORVAK1"

prop() {
    in_container systemctl show -P "$1" "$unit"
}

# Waits until the unit's property NAME matches the pattern VALUE; false after wait_s seconds.
prop_matches() {
    # shellcheck disable=SC2053 # a pattern
    [[ $(prop "$1") == $2 ]]
}
wait_prop() {
    container_wait_for prop_matches "$1" "$2"
}
# The unit's journal lines at priority PRIORITY or more urgent, with it.
journal() {
    in_container journalctl --no-pager -q -u "$unit" -p "$1" -o cat "${@:2}"
}
# Waits until the journal (at priority $1 or more urgent) has a line matching $2.
journal_has() {
    journal "$1" | grep -qE "$2"
}
wait_journal() {
    container_wait_for journal_has "$1" "$2"
}
echo "== start: active only once the run is on, the reading in systemctl status"
if ! in_container systemctl start "$unit"; then
    in_container systemctl status --no-pager "$unit" >&2
    fatal "systemctl start failed"
fi
# systemctl start returns once the unit is active, which READY makes it: the run has started
# and cleared the outputs by then.
journal info | grep -q '^run started: COM 1 (/dev/ttyNORVAK0)' ||
    fail "active before the run started: $(journal info)"
grep -q '^rx #010000$' "$work/com1.log" || fail "active before the outputs were cleared"
[[ $(prop Type) == notify ]] || fail "the unit is Type=$(prop Type)"
wait_prop StatusText "35 C, * % free, outputs 0 [01]"
status_text=$(prop StatusText)
[[ $status_text =~ ^35\ C,\ [0-9]+\ %\ free,\ outputs\ 0\ [01]$ ]] ||
    fail "the status text is '$status_text'"
status=$(in_container systemctl status --no-pager "$unit")
[[ $status == *"Status: \"35 C, "* ]] || fail "systemctl status shows no reading: $status"
[[ $(prop WatchdogUSec) == 10s ]] || fail "the watchdog is $(prop WatchdogUSec)"
main_pid=$(prop MainPID)
echo "running as $main_pid: $status_text"

echo "== the hardening in force, and the service running with all of it"
proc_status=$(in_container cat "/proc/$main_pid/status")
expect_status_field() {
    grep -qE "^$1:[[:space:]]+$2\$" <<<"$proc_status" ||
        fail "/proc/$main_pid/status: $(grep "^$1:" <<<"$proc_status"), expected $2"
}
expect_status_field NoNewPrivs 1
expect_status_field Seccomp 2
expect_status_field CapBnd 0000000000000000
expect_status_field CapEff 0000000000000000
uid=$(awk '/^Uid:/ { print $2 }' <<<"$proc_status")
[[ $uid -ge 61184 && $uid -le 65519 ]] || fail "runs as uid $uid, not a dynamic user"
# Only loopback in its network namespace, no other processes in its /proc, no /home.
service_net=$(in_container readlink "/proc/$main_pid/ns/net")
links=$(in_container cat "/proc/$main_pid/net/dev" | awk -F: 'NR > 2 { gsub(/ /, "", $1); print $1 }')
[[ $service_net != "$(in_container readlink /proc/1/ns/net)" && $links == lo ]] ||
    fail "the service shares the network ($service_net) or has links '$links', not lo alone"
proc_options=$(in_container nsenter -t "$main_pid" -m findmnt -n -o OPTIONS /proc)
[[ $proc_options == *hidepid=invisible* && $proc_options == *subset=pid* ]] ||
    fail "the service's /proc is mounted with $proc_options"
[[ $(in_container nsenter -t "$main_pid" -m stat -c %a /home 2>&1) == 0 ]] ||
    fail "the service sees /home"
# The metrics file in the runtime folder the unit makes.
container_wait_for in_container test -s /run/norvak-monitord/norvak.prom
in_container grep -q '^norvak_running{com="1"} 1$' /run/norvak-monitord/norvak.prom ||
    fail "no metrics file in /run/norvak-monitord"
# Node exporter, another user, reads it.
[[ $(in_container stat -c %a /run/norvak-monitord/norvak.prom) == 644 ]] ||
    fail "the metrics file's mode is $(in_container stat -c %a /run/norvak-monitord/norvak.prom)"
# The unit's exposure as systemd itself rates it for the running service.
exposure=$(in_container systemd-analyze security --no-pager "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
echo "systemd-analyze security: exposure $exposure"
awk -v e="$exposure" 'BEGIN { exit !(e != "" && e <= 1.5) }' ||
    fail "the unit's exposure is '$exposure', more than 1.5"

echo "== the alarm on and off, in the journal at their priorities"
echo "temp 50" >&7
wait_journal warning 'alarm on' || fail "no 'alarm on' line at warning: $(journal info)"
wait_prop StatusText "50 C, * % free, outputs 1 [01]"
[[ $(prop StatusText) == "50 C, "*" outputs 1 "* ]] || fail "status after the alarm: $(prop StatusText)"
echo "temp 35" >&7
wait_journal warning 'alarm off' || fail "no 'alarm off' line at warning: $(journal info)"
journal warning | grep 'alarm'

# Waits until the unit has been restarted once more than RESTARTS and is active again.
restarted_since() {
    [[ $(prop NRestarts) -gt $1 && $(prop ActiveState) == active ]]
}
wait_restarted() {
    container_wait_for restarted_since "$1"
}

echo "== a stopped monitor (SIGSTOP): killed by the watchdog and restarted"
restarts=$(prop NRestarts)
in_container kill -STOP "$main_pid" || fail "cannot stop $main_pid"
# A killed program leaves its terminal in exclusive mode. A real port's ends with its last
# close; a pseudo-terminal's lasts while the simulator holds the other side, so the test
# ends it as the port's last close would.
if wait_prop SubState auto-restart; then
    python3 -c 'import fcntl, os, sys, termios
fd = os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.ioctl(fd, termios.TIOCNXCL)' "$com1" || fail "cannot end the exclusive mode of $com1"
fi
if wait_restarted "$restarts"; then
    journal info | grep -q 'Watchdog timeout' || fail "restarted, but not by the watchdog"
    [[ $(prop MainPID) != "$main_pid" ]] || fail "still the same process"
else
    fail "not restarted after SIGSTOP: $(prop ActiveState)/$(prop SubState), $(prop NRestarts)"
fi
main_pid=$(prop MainPID)

echo "== a SIGTERM from outside systemd: the teardown, and a restart"
restarts=$(prop NRestarts)
in_container kill -TERM "$main_pid" || fail "cannot signal $main_pid"
if wait_restarted "$restarts"; then
    journal info | grep -q '^stopping on SIGTERM' || fail "no teardown logged for the SIGTERM"
    [[ $(prop MainPID) != "$main_pid" ]] || fail "still the same process"
else
    fail "not restarted after SIGTERM: $(prop ActiveState)/$(prop SubState), $(prop NRestarts)"
fi
wait_prop StatusText "35 C, *" || fail "no reading after the restart: $(prop StatusText)"

echo "== systemctl stop: the teardown closes the port, status 0, and no restart"
in_container systemctl stop "$unit" || fail "systemctl stop failed"
[[ $(prop ActiveState) == inactive ]] || fail "after the stop: $(prop ActiveState)"
[[ $(prop ExecMainStatus) == 0 ]] || fail "the stop ended with status $(prop ExecMainStatus)"
container_unit_output "$unit" | tail -n 1 | grep -q '^run stopped: /dev/ttyNORVAK0 closed after ' ||
    fail "no teardown at the stop: $(container_unit_output "$unit" | tail -n 5)"
in_container test -e /run/norvak-monitord && fail "the runtime folder outlived the stop"
# Longer than RestartSec: nothing brings it back.
sleep 6
[[ $(prop ActiveState) == inactive ]] || fail "restarted after systemctl stop: $(prop ActiveState)"

echo "== a device outside DeviceAllow: the open is refused"
# The container itself lets it be opened (as root, outside the service's cgroup).
in_container python3 -c 'import os; os.open("/dev/ttyNORVAK1", os.O_RDWR | os.O_NOCTTY)' ||
    fail "the container itself refuses /dev/ttyNORVAK1: this check shows nothing"
set_options "--com 2"
in_container systemctl start "$unit" 2>/dev/null && fail "started on a device it may not open"
wait_journal err 'Error Code=2$' ||
    fail "no permission error for /dev/ttyNORVAK1: $(journal info | tail -n 5)"
in_container systemctl stop "$unit"
in_container systemctl reset-failed "$unit" 2>/dev/null

echo "== a bad option in /etc/default/norvak-monitord: status 2, and no retry"
set_options "--max-temp hot"
restarts=$(prop NRestarts)
in_container systemctl start "$unit" 2>/dev/null && fail "started with a bad option"
wait_prop ActiveState failed || fail "not failed with a bad option: $(prop ActiveState)"
[[ $(prop ExecMainStatus) == 2 ]] || fail "a bad option ended with $(prop ExecMainStatus), not 2"
sleep 6
[[ $(prop ActiveState) == failed && $(prop NRestarts) == "$restarts" ]] ||
    fail "a bad option was retried: $(prop ActiveState), $(prop NRestarts) restarts"

echo "== the template unit: the line's modules from the instance's settings file"
unit=norvak-monitord@kilns.service
if ! in_container systemctl start "$unit"; then
    in_container systemctl status --no-pager "$unit" >&2
    fail "systemctl start $unit failed"
fi
wait_prop StatusText "2 modules: 2 answering, 0 not; 1 alarm on" ||
    fail "the instance's status text is '$(prop StatusText)'"
wait_journal warning '^module 2 \(Kiln 2\): temperature alarm on: 35 C >= 30 C$' ||
    fail "no alarm of module 2: $(journal info | tail -n 8)"
journal warning | grep -q '^module 1 (Kiln 1): temperature alarm' &&
    fail "module 1 (35 C, maximum 40 C) had an alarm: $(journal warning)"
in_container grep -q '^norvak_module_up{com="1",address="2"} 1$' \
    /run/norvak-monitord@kilns/norvak.prom ||
    fail "no metrics of module 2 in the instance's folder"
in_container systemctl stop "$unit" || fail "systemctl stop $unit failed"
[[ $(prop ExecMainStatus) == 0 ]] || fail "the instance's stop ended with $(prop ExecMainStatus)"

if [[ $failures -gt 0 ]]; then
    echo "== the unit's journal" >&2
    in_container journalctl --no-pager -u "$unit" -o short-monotonic >&2
fi
exit $((failures > 0))
