#!/usr/bin/env bash
# Cross-builds the programs and their tests for 64-bit Windows (preset `windows`) and runs the
# tests under Wine with CTest: the serial library and module link against norvak-sim behind
# COM1, the monitor's tables, the dialog offscreen, a full run, and the installer. Qt for
# Windows comes packed from third_party/qt6-windows. Called by ./test.sh after the Linux stages.
#   scripts/windows-tests.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine reads COM1..COM255 from the registry and hands COM256 to a serial device it finds in
# /dev. So the tests run in a mount namespace of their own whose /dev holds no serial device:
# memory devices, tty, and a /dev/pts with its ptmx (where the simulator's terminals are, seen
# alike by the simulator and by Wine, both started inside). As root (CI) that /dev/pts is the
# host's. As another user, where the kernel allows unprivileged user namespaces, the mounts are
# made as root of a user namespace of its own, with a /dev/pts of its own (the host's ptmx is
# mode 000, which only the real root may open), and the tests run in a user namespace within
# it under this user's own ids, so Wine uses this user's server folder in /tmp. Where neither
# can be made, the registry map of every COM port (scripts/wine-run.sh) is the only guard.
norvak_private_dev() {
    local pts=$1 host node
    # The host's /dev stays reachable for the bind mounts below.
    host=$(mktemp -d /tmp/norvak-host-dev.XXXXXX)
    mount --rbind /dev "$host"
    mount -t tmpfs -o mode=755,nosuid tmpfs /dev
    for node in null zero full random urandom tty; do
        touch "/dev/$node"
        mount --bind "$host/$node" "/dev/$node"
    done
    mkdir /dev/pts /dev/shm
    if [[ $pts == host ]]; then
        mount --bind "$host/pts" /dev/pts
    else
        mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
    fi
    # The terminal multiplexer of that same /dev/pts (root opens the host's whatever its mode).
    ln -s pts/ptmx /dev/ptmx
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    umount -l "$host"
    rmdir "$host"
}
# The commands that make the private /dev (its /dev/pts the host's or, with PTS own, one of its
# own) and then run their arguments, for bash -c.
norvak_private_dev_command() {
    printf 'set -euo pipefail; %s; norvak_private_dev %s; exec "$@"' \
        "$(declare -f norvak_private_dev)" "$1"
}
# A wineserver of this tree started outside would hand out the host's devices.
norvak_stop_wineservers() {
    local p
    for p in build/windows/wineprefix build/ci-windows/wineprefix; do
        [[ -d $p ]] && WINEPREFIX=$PWD/$p wineserver -k 2>/dev/null || true
    done
}
if [[ -z ${NORVAK_PRIVATE_DEV:-} ]]; then
    self=$PWD/scripts/windows-tests.sh
    if [[ $(id -u) == 0 ]]; then
        export NORVAK_PRIVATE_DEV=1
        norvak_stop_wineservers
        exec unshare --mount --propagation private -- \
            bash -c "$(norvak_private_dev_command host)" windows-tests "$self" "$@"
    elif unshare --user --map-root-user --mount true 2>/dev/null; then
        export NORVAK_PRIVATE_DEV=1
        norvak_stop_wineservers
        exec unshare --user --map-root-user --mount --propagation private -- \
            bash -c "$(norvak_private_dev_command own)" windows-tests \
            unshare --user --map-user="$(id -u)" --map-group="$(id -g)" -- "$self" "$@"
    fi
fi
if [[ ${NORVAK_PRIVATE_DEV:-} == 1 ]]; then
    serial=$(find /dev -maxdepth 2 \( -name 'ttyS*' -o -name 'ttyUSB*' -o -name 'ttyACM*' \) 2>/dev/null)
    if [[ -n $serial ]]; then
        echo "windows-tests: serial devices are visible to Wine; refusing to run: $serial" >&2
        exit 1
    fi
    echo "windows-tests: private /dev without serial devices for Wine"
else
    echo "windows-tests: neither root nor allowed a user namespace, so Wine sees this" \
        "machine's /dev: only the registry map of every COM port keeps its serial ports out" \
        "of reach"
fi

jobs=$(nproc)
[[ ${1:-} == -j ]] && jobs=${2:?}
[[ ${1:-} == -j* && ${1:-} != -j ]] && jobs=${1#-j}

# CI treats warnings as errors here too, in a tree of its own.
preset=windows
[[ -n ${CI:-} ]] && preset=ci-windows
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs"
# The tests share one Wine prefix and run one at a time (RESOURCE_LOCK); -j only lets the
# prefix be made while nothing else waits.
ctest --preset "$preset" -j "$jobs"
