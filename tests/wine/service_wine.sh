#!/usr/bin/env bash
# norvak-monitord.exe as a service of Wine's service manager, against norvak-sim behind COM1
# (modules at the addresses 1 and 2):
# installed with its options, started with sc and net, RUNNING once the run has started,
# reading once a second and switching output 0 at a crossing, stopped (teardown, port
# closed, STOPPED, exit code 0); a start error leaves it STOPPED with the service-specific
# code 1, a command line it cannot use with the service-specific code 2; removed again with
# nothing left. Wine has no Event Log: its ReportEventW traces each event's text
# on the eventlog debug channel, which this test reads from the service manager's standard
# error.
#
# Run by wine-run.sh --host --sim SIM (it maps COM1 to the simulator first):
#   service_wine.sh MONITORD_EXE DLL...
# The service manager starts services with an environment of its own, without the test's DLL
# path: the program runs from a folder with its DLLs, as the installer puts it.
set -uo pipefail
built=${1:?usage: service_wine.sh MONITORD_EXE DLL...}
shift
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=../../scripts/wine-run.sh
source "$root/scripts/wine-run.sh" --functions
[[ -n ${NORVAK_SIM_LOG_FILE:-} ]] || { echo "FAIL: run me through wine-run.sh --host --sim" >&2; exit 1; }
simlog=$NORVAK_SIM_LOG_FILE
work=$(mktemp -d "${TMPDIR:-/tmp}/norvak-service-test.XXXXXX")
events=$work/events
mkdir "$work/service bin"
cp "$built" "$@" "$work/service bin/" || { echo "FAIL: cannot copy the program and its DLLs" >&2; exit 1; }
# A folder with a blank, as C:\Program Files is: the command line must quote it.
monitord="$work/service bin/norvak-monitord.exe"
exe=$(norvak_wine_win_path "$monitord")

fail() {
    echo "FAIL: $*" >&2
    echo "-- events (Wine's trace of ReportEventW):" >&2
    grep -a "eventlog" "$events" | tail -n 20 >&2
    cp "$events" "${TMPDIR:-/tmp}/norvak-service-events.last" 2>/dev/null
    echo "-- simulator log:" >&2
    tail -n 15 "$simlog" >&2
    exit 1
}
win() { "$WINE64" "$@" 2>/dev/null | tr -d '\r'; }
keeper=""
cleanup() {
    "$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1
    exec 8>&-
    [[ -n $keeper ]] && kill "$keeper" 2>/dev/null
    "$WINESERVER" -w 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh Wine session whose service manager (started by the first program) passes its
# standard error and the eventlog channel on to the services it starts. Wine ends its
# services when the last ordinary program has ended: the session is kept for
# the whole test by a command prompt waiting for input, as Windows keeps them.
"$WINESERVER" -k 2>/dev/null
"$WINESERVER" -w 2>/dev/null
WINEDEBUG=-all,+eventlog "$WINE64" "$monitord" --uninstall-service >>"$events" 2>&1
mkfifo "$work/keep"
"$WINE64" cmd <"$work/keep" >/dev/null 2>&1 &
keeper=$!
exec 8>"$work/keep"

# sc query's state name, or the error when the service does not exist.
state() {
    local name
    name=$(win sc query norvak-monitord | awk '/STATE/ { print $4; exit }')
    echo "${name:-MISSING}"
}
wait_state() {
    local want=$1
    for ((i = 0; i < 300; i++)); do
        [[ $(state) == "$want" ]] && return 0
        sleep 0.1
    done
    fail "the service is $(state), not $want, after 30 s"
}
exit_codes() { win sc query norvak-monitord | awk '/WIN32_EXIT_CODE|SERVICE_EXIT_CODE/ { printf "%s ", $3 }'; }
count() { grep -c "$1" "$simlog"; }
wait_log() {
    for ((i = 0; i < 300; i++)); do
        (($(count "$1") >= $2)) && return 0
        sleep 0.1
    done
    fail "the simulator did not log '$1' $2 times within 30 s"
}
wait_event() {
    for ((i = 0; i < 300; i++)); do
        grep -aq -- "$1" "$events" && return 0
        sleep 0.1
    done
    fail "no event '$1' within 30 s"
}

echo "== options are checked before anything is installed"
"$WINE64" "$monitord" --install-service --com x >/dev/null 2>&1
status=$?
((status == 2)) || fail "--install-service --com x: exit status $status, not 2"
[[ $(state) == MISSING ]] || fail "a bad option installed the service"

echo "== installing"
"$WINE64" "$monitord" --install-service --com 1 --log-readings --max-temp 40 >/dev/null 2>&1 ||
    fail "--install-service failed"
config=$(win reg query 'HKLM\System\CurrentControlSet\Services\norvak-monitord')
grep -qF "\"$exe\" --com 1 --log-readings --max-temp 40" <<<"$config" ||
    fail "the service's command line is not the program with its options: $config"
grep -Eq 'Start +REG_DWORD +0x2$' <<<"$config" || fail "not started automatically: $config"
grep -q 'NT AUTHORITY\\LocalService' <<<"$config" || fail "not run as LocalService: $config"
source_key='HKLM\System\CurrentControlSet\Services\EventLog\Application\norvak-monitord'
source_cfg=$(win reg query "$source_key")
grep -qF "$exe" <<<"$source_cfg" || fail "the event source names no message file: $source_cfg"
grep -Eq 'TypesSupported +REG_DWORD +0x7$' <<<"$source_cfg" || fail "TypesSupported: $source_cfg"
[[ $(state) == STOPPED ]] || fail "the install started the service: $(state)"
"$WINE64" "$monitord" --install-service --com 1 >/dev/null 2>&1 &&
    fail "a second --install-service succeeded"

echo "== sc start: RUNNING once the run has started"
win sc start norvak-monitord >/dev/null
wait_state RUNNING
wait_event 'run started: COM 1'
grep -q '^rx #010000' "$simlog" || fail "the start did not clear the outputs"

echo "== reading once a second"
reads_before=$(count 'rx ~0175')
started=$SECONDS
wait_log 'rx ~0175' $((reads_before + 5))
elapsed=$((SECONDS - started))
# Five reads take four periods at least, however fast the machine.
((elapsed >= 3)) || fail "five reads within $elapsed s: faster than once a second"
echo "== a crossing switches output 0"
echo "temp 45" >>"$NORVAK_SIM_CONTROL_FILE"
wait_log '^@1 out 0 1' 1
wait_event 'temperature alarm on: 45 C'
echo "temp 25" >>"$NORVAK_SIM_CONTROL_FILE"
wait_log '^@1 out 0 0' 1
wait_event 'temperature alarm off: 25 C'

echo "== sc stop: the teardown, STOPPED, exit code 0"
win sc stop norvak-monitord >/dev/null
wait_state STOPPED
wait_event "stopping on the service manager's stop"
wait_event 'run stopped: COM1 closed'
[[ $(exit_codes) == "0 0 " ]] || fail "exit codes after the stop: $(exit_codes)"
reads=$(count 'rx ~0175')
sleep 2
(($(count 'rx ~0175') == reads)) || fail "reads went on after the stop"

echo "== net start and net stop"
win net start norvak-monitord >/dev/null
wait_state RUNNING
win net stop norvak-monitord >/dev/null
wait_state STOPPED

# Wine traces an error event on err:, a warning on warn:, information on trace:.
grep -aE 'trace:eventlog:ReportEventW L"run started' "$events" >/dev/null ||
    fail "the run's start is not an information event"
grep -aE 'warn:eventlog:ReportEventW L"temperature alarm on' "$events" >/dev/null ||
    fail "the alarm is not a warning event"

# Starts the service and expects it STOPPED with the service-specific CODE (1066 is
# ERROR_SERVICE_SPECIFIC_ERROR) and an error event matching PATTERN; WHAT names the case.
expect_failed_start() {
    local code=$1 pattern=$2 what=$3
    win sc start norvak-monitord >/dev/null
    wait_state STOPPED
    [[ $(exit_codes) == "1066 $code " ]] || fail "exit codes after $what: $(exit_codes)"
    grep -aE "err:eventlog.*$pattern" "$events" >/dev/null || fail "$what is not an error event"
}

echo "== two modules on COM1 from a settings file: each its own alarm"
"$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1 || fail "--uninstall-service failed"
cat >"$work/line.toml" <<EOF
com = 1

[[module]]
address = 1
name = "Kiln 1"

[[module]]
address = 2
name = "Kiln 2"
max_temp = 30
EOF
"$WINE64" "$monitord" --install-service --config "Z:$work/line.toml" >/dev/null 2>&1 ||
    fail "--install-service --config failed"
win sc start norvak-monitord >/dev/null
wait_state RUNNING
echo "temp 35" >>"$NORVAK_SIM_CONTROL_FILE"
wait_log '^@2 out 0 1' 1
wait_event 'module 2 (Kiln 2): temperature alarm on: 35 C >= 30 C'
grep -aq 'module 1 (Kiln 1): temperature alarm on' "$events" &&
    fail "module 1 (35 C, maximum 40 C) had an alarm"
win sc stop norvak-monitord >/dev/null
wait_state STOPPED
wait_event 'module 1 (Kiln 1): run stopped: COM1 closed'
echo "temp 25" >>"$NORVAK_SIM_CONTROL_FILE"

echo "== a start error: STOPPED with the service-specific code 1"
# COM7 stands for nothing: the start fails.
"$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1 || fail "--uninstall-service failed"
"$WINE64" "$monitord" --install-service --com 7 >/dev/null 2>&1 || fail "--install-service failed"
expect_failed_start 1 'Norvak Initialize Error' "a failed start"

echo "== a command line it cannot use: STOPPED with the service-specific code 2"
# Only a command line made by hand can hold one: --install-service refuses it.
"$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1 || fail "--uninstall-service failed"
win sc create norvak-monitord binpath= "\"$exe\" --com x" >/dev/null
expect_failed_start 2 '--com needs a whole number' "a bad option"

echo "== uninstalling"
win sc delete norvak-monitord >/dev/null
"$WINE64" "$monitord" --install-service --com 1 >/dev/null 2>&1 || fail "--install-service failed"
"$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1 || fail "--uninstall-service failed"
[[ $(state) == MISSING ]] || fail "the service is still there: $(state)"
win reg query "$source_key" | grep -q EventMessageFile && fail "the event source is still there"
"$WINE64" "$monitord" --uninstall-service >/dev/null 2>&1 || fail "a second --uninstall-service failed"
echo "norvak-monitord runs, stops and fails as a service of Wine's service manager"
