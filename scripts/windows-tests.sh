#!/usr/bin/env bash
# Cross-builds the programs and their tests for 64-bit Windows (preset `windows`) and runs the
# tests under Wine with CTest: the serial library and module link against norvak-sim behind
# COM1, the monitor's tables, the dialog offscreen, a full run, and the installer. Qt for
# Windows comes packed from third_party/qt6-windows. Called by ./test.sh after the Linux stages.
#   scripts/windows-tests.sh [-j N]
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine reads COM1..COM255 from the registry and hands COM256 to a serial device it finds in
# /dev. As root (CI), the tests run in a mount namespace of their own whose /dev holds no
# serial device: memory devices, tty, and the host's /dev/pts with its ptmx (where the simulator's
# terminals are, seen alike by the simulator and by Wine). Elsewhere the registry map of
# every COM port (scripts/wine-run.sh) is the only guard.
norvak_private_dev() {
    local node
    # The host's /dev stays reachable for the bind mounts below.
    mkdir -p /run/norvak-host-dev
    mount --rbind /dev /run/norvak-host-dev
    mount -t tmpfs -o mode=755,nosuid tmpfs /dev
    for node in null zero full random urandom tty; do
        touch "/dev/$node"
        mount --bind "/run/norvak-host-dev/$node" "/dev/$node"
    done
    mkdir /dev/pts /dev/shm
    mount --bind /run/norvak-host-dev/pts /dev/pts
    # The terminal multiplexer of that same /dev/pts (root opens it whatever its mode).
    ln -s pts/ptmx /dev/ptmx
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm
    ln -s /proc/self/fd /dev/fd
    ln -s /proc/self/fd/0 /dev/stdin
    ln -s /proc/self/fd/1 /dev/stdout
    ln -s /proc/self/fd/2 /dev/stderr
    umount -l /run/norvak-host-dev
}
if [[ $(id -u) == 0 && -z ${NORVAK_PRIVATE_DEV:-} ]]; then
    export NORVAK_PRIVATE_DEV=1
    exec unshare --mount --propagation private -- bash -c \
        "$(declare -f norvak_private_dev); norvak_private_dev && exec \"\$0\" \"\$@\"" "$0" "$@"
fi
if [[ ${NORVAK_PRIVATE_DEV:-} == 1 ]]; then
    serial=$(find /dev -maxdepth 2 \( -name 'ttyS*' -o -name 'ttyUSB*' -o -name 'ttyACM*' \) 2>/dev/null)
    if [[ -n $serial ]]; then
        echo "windows-tests: serial devices are visible to Wine; refusing to run: $serial" >&2
        exit 1
    fi
    echo "windows-tests: private /dev without serial devices for Wine"
    # A wineserver of this tree started outside would hand out the host's devices.
    for p in build/windows/wineprefix build/ci-windows/wineprefix; do
        [[ -d $p ]] && WINEPREFIX=$PWD/$p wineserver -k 2>/dev/null || true
    done
else
    echo "windows-tests: not root, so Wine sees this machine's /dev: only the registry map of" \
        "every COM port keeps its serial ports out of reach"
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
