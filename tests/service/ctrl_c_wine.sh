#!/usr/bin/env bash
# norvak-monitord.exe under Wine against norvak-sim behind COM1: it starts a run and reads,
# and Ctrl+C stops it with the same teardown as on Linux: the stop logged, the run's end
# logged, exit status 0. Wine hands a SIGINT of the Windows process to its console control
# handler as Ctrl+C, as a console window does with the keys.
#
# Usage: ctrl_c_wine.sh WINE_RUN PREFIX SIM MONITORD
set -uo pipefail
wine_run=${1:?usage: ctrl_c_wine.sh WINE_RUN PREFIX SIM MONITORD}
prefix=${2:?}
sim=${3:?}
monitord=${4:?}

fail() {
    echo "FAIL: $*" >&2
    [[ -f ${out:-} ]] && sed 's/^/  monitord: /' "$out" >&2
    exit 1
}

out=$(mktemp "${TMPDIR:-/tmp}/norvak-monitord-wine.XXXXXX")
wrapper=""
cleanup() {
    [[ -n $wrapper ]] && kill "$wrapper" 2>/dev/null
    rm -f "$out"
}
trap cleanup EXIT

"$wine_run" --prefix "$prefix" --sim "$sim" "$monitord" --com 1 --log-readings >"$out" 2>&1 &
wrapper=$!

# The first reading shows that the run started on COM1.
for ((i = 0; i < 300; i++)); do
    grep -q 'reading: 25 C' "$out" && break
    kill -0 "$wrapper" 2>/dev/null || fail "norvak-monitord ended before its first reading"
    sleep 0.1
done
grep -q 'reading: 25 C' "$out" || fail "no reading within 30 s"

# The Windows process is the wrapper's child that runs norvak-monitord.exe.
win=""
for pid in $(ps -o pid= --ppid "$wrapper"); do
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'norvak-monitord' && win=$pid
done
[[ -n $win ]] || fail "cannot find the process of norvak-monitord.exe"
kill -INT "$win"

status=0
for ((i = 0; i < 100; i++)); do
    kill -0 "$wrapper" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$wrapper" 2>/dev/null && fail "norvak-monitord still runs 10 s after Ctrl+C"
wait "$wrapper"
status=$?
wrapper=""
((status == 0)) || fail "exit status $status after Ctrl+C, not 0"
grep -q 'stopping on Ctrl+C' "$out" || fail "the stop on Ctrl+C is not logged"
grep -q 'run stopped: .* closed' "$out" || fail "the teardown did not close the port"
echo "norvak-monitord stopped on Ctrl+C with its teardown"
