#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when any is missing.
# Sourced by ./run.sh (NORVAK_RUN_PACKAGES) and ./test.sh (both sets); exits with a clear
# message when it cannot install.
set -euo pipefail

# Building the default preset (which also builds the tests and benchmarks) and running the
# demo.
NORVAK_RUN_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-private-dev qt6-serialport-dev libqt6serialport6
    # the service's settings file (TOML), header-only, for the Windows build too
    libtomlplusplus-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core
)

# The tools the checks run on top of that.
NORVAK_TEST_PACKAGES=(
    # fuzzing smoke run: clang and its fuzzer and sanitizer runtimes
    clang libclang-rt-14-dev
    # formatting check and clang-tidy
    clang-format-14 clang-tidy
    # package test: dpkg-buildpackage with debhelper, lintian, and the checks of what it installs
    debhelper desktop-file-utils dpkg-dev file lintian util-linux procps
    # screenshot tool (tools/screenshot/take.sh) and icons (app/icons/make-icons.py)
    xvfb xauth imagemagick
    # tray and notification tests: a private session bus and its monitor, a notification
    # daemon, an X tray host, the X window tree and clicks on it
    dbus-daemon dbus-bin dunst trayer x11-utils xdotool
    # service: systemd-analyze verify on the unit, man for its manual page check
    systemd man-db
    # the service under a real systemd, booted in a container (tests/service/systemd_test.sh)
    systemd-container
    # metrics: node exporter's textfile collector and Prometheus with promtool
    prometheus prometheus-node-exporter
    # benchmarks' serial peer (bench/peer_pyserial.py) and whole-process figures
    python3 python3-serial time
    # the Windows cross build and its tests under Wine (scripts/windows-tests.sh): the posix
    # mingw toolchain, GoogleTest's sources, Wine and its fonts (caption and frame in the
    # screenshot), the installer maker; xz unpacks the packed Qt, and dpkg-dev fetches Qt's
    # source when scripts/build-qt-windows.sh rebuilds it
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    googletest wine wine64 fonts-wine nsis xz-utils
)

# norvak_missing_packages PACKAGE...: prints those of the packages that are not installed.
norvak_missing_packages() {
    local pkg status
    for pkg in "$@"; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || printf '%s\n' "$pkg"
    done
}

# norvak_install_packages PACKAGE...: installs those of the packages that are missing, with
# apt-get as root or through sudo.
norvak_install_packages() {
    local missing
    mapfile -t missing < <(norvak_missing_packages "$@")
    [[ ${#missing[@]} -eq 0 ]] && return 0
    echo "Installing missing packages: ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        elif command -v sudo >/dev/null 2>&1 && [[ -t 0 ]]; then
            sudo=(sudo)
        else
            echo "These Debian packages are missing: ${missing[*]}" >&2
            echo "Install them as root, then run this again:" >&2
            echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
            exit 1
        fi
    fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# norvak_preset NAME: the preset to use for NAME. In CI (CI set) that is ci-NAME, which treats
# warnings as errors in a build tree of its own, so a developer's tree never inherits it.
norvak_preset() {
    if [[ -n "${CI:-}" ]]; then
        printf 'ci-%s\n' "$1"
    else
        printf '%s\n' "$1"
    fi
}

# norvak_build NAME [TARGET...]: configures the preset norvak_preset NAME names and builds
# the targets given, or all of them.
norvak_build() {
    local preset targets=()
    preset=$(norvak_preset "$1")
    shift
    [[ $# -eq 0 ]] || targets=(--target "$@")
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)" "${targets[@]}"
}
