#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when any is missing.
# Sourced by ./run.sh and ./test.sh; exits with a clear message when it cannot install.
set -euo pipefail

NORVAK_PACKAGES=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-private-dev qt6-serialport-dev libqt6serialport6
    libgtest-dev libgmock-dev libbenchmark-dev
    fonts-dejavu-core
    clang libclang-rt-14-dev
    xvfb xauth x11-apps imagemagick
    python3 python3-serial
    desktop-file-utils dpkg-dev file
    procps util-linux
    systemd man-db
    g++-mingw-w64-x86-64-posix wine64 wine
)

# The Windows cross build and its tests under Wine (scripts/windows-tests.sh): the posix mingw
# toolchain, GoogleTest's sources, Wine and its fonts (caption and frame in the screenshot), the
# installer maker; xz unpacks the packed Qt, and dpkg-dev fetches Qt's source when
# scripts/build-qt-windows.sh rebuilds it.
NORVAK_WINDOWS_PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    googletest wine wine64 fonts-wine nsis xz-utils
)
NORVAK_PACKAGES+=("${NORVAK_WINDOWS_PACKAGES[@]}")

norvak_missing_packages() {
    local pkg status
    for pkg in "${NORVAK_PACKAGES[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || printf '%s\n' "$pkg"
    done
}

norvak_install_packages() {
    local missing
    mapfile -t missing < <(norvak_missing_packages)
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

# norvak_build PRESET: configures and builds one preset of CMakePresets.json.
norvak_build() {
    local preset=$1
    local extra=()
    [[ -n "${CI:-}" ]] && extra+=(-DNORVAK_WERROR=ON)
    cmake --preset "$preset" "${extra[@]}" >/dev/null
    cmake --build --preset "$preset" -j "$(nproc)"
}
