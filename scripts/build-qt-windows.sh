#!/usr/bin/env bash
# Builds QtBase (Core, Gui, Widgets, Test) for 64-bit Windows from Debian's own qt6-base source,
# with the posix mingw-w64 toolchain and the host tools of qt6-base-dev, and packs the stripped
# prefix into third_party/qt6-windows/. Run it only when Debian's qt6-base changes: the packed
# prefix is committed, so builds never need this.
#   scripts/build-qt-windows.sh [-j N] [--keep]
#     -j N     parallel compile jobs (default: number of cores)
#     --keep   keep the temporary build folder and print where it is
# Needs root (or sudo) once, to add a deb-src entry and to install the build tools.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

jobs=$(nproc)
keep=0
while [[ $# -gt 0 ]]; do
    case "$1" in
    -j)
        jobs=$2
        shift
        ;;
    -j*) jobs=${1#-j} ;;
    --keep) keep=1 ;;
    -h | --help)
        sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "unknown option: $1 (try --help)" >&2
        exit 2
        ;;
    esac
    shift
done

out_dir=$repo/third_party/qt6-windows
archive_name=qt6-base-mingw64.tar.xz
prefix_name=qt6-base-mingw64

sudo=()
[[ $(id -u) -ne 0 ]] && sudo=(sudo)

# Only the cross build's own tools; the host Qt tools come from qt6-base-dev.
build_packages=(cmake ninja-build dpkg-dev xz-utils g++-mingw-w64-x86-64-posix
    gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 qt6-base-dev qt6-base-dev-tools)
missing=()
for pkg in "${build_packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done

# apt-get source needs a deb-src entry for the same archive and suites as the binaries.
src_list=/etc/apt/sources.list.d/norvak-deb-src.sources
need_update=0
if ! grep -rqs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    echo "Adding $src_list"
    "${sudo[@]}" tee "$src_list" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    need_update=1
fi
if [[ ${#missing[@]} -gt 0 || $need_update -eq 1 ]]; then
    "${sudo[@]}" apt-get update -q
fi
if [[ ${#missing[@]} -gt 0 ]]; then
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
work=$(mktemp -d /tmp/norvak-qt-windows.XXXXXX)
if [[ $keep -eq 0 ]]; then
    trap 'rm -rf "$work"' EXIT
else
    echo "Build folder kept: $work"
fi

echo "== fetching qt6-base $host_version source"
(cd "$work" && apt-get source -q "qt6-base=$host_version" >/dev/null)
src=$(find "$work" -maxdepth 1 -type d -name 'qt6-base-*' | head -n1)
[[ -n "$src" && -f "$src/CMakeLists.txt" ]] || {
    echo "apt-get source gave no qt6-base tree in $work" >&2
    exit 1
}

cat >"$work/toolchain.cmake" <<'EOF'
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

prefix=$work/install/$prefix_name
echo "== configuring"
start=$(date +%s)
# Debian's source has no wintab.h, hence no tablet events. OpenGL stays on (dynamic OpenGL):
# without it the Windows platform plugin does not build in 6.4.
cmake -S "$src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_zstd=OFF -DFEATURE_vulkan=OFF \
    -DFEATURE_icu=OFF -DFEATURE_glib=OFF -DFEATURE_pkg_config=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF \
    -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_system_doubleconversion=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_testlib=ON -DFEATURE_widgets=ON -DFEATURE_gui=ON \
    >"$work/configure.log" 2>&1 || {
    tail -n 60 "$work/configure.log" >&2
    exit 1
}

echo "== building with $jobs jobs"
cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
    tail -n 60 "$work/build.log" >&2
    exit 1
}
cmake --install "$work/build" >"$work/install.log" 2>&1
end=$(date +%s)
echo "== built and installed in $((end - start)) s"

echo "== stripping and packing"
find "$prefix" -type f \( -name '*.dll' -o -name '*.exe' \) -exec x86_64-w64-mingw32-strip --strip-unneeded {} +
find "$prefix" -type f -name '*.a' -exec x86_64-w64-mingw32-strip --strip-debug {} +

mkdir -p "$out_dir/licenses"
rm -f "$out_dir/licenses/"*
for f in "$src"/LICENSE* "$src"/LICENSES/*; do
    [[ -f "$f" ]] && cp "$f" "$out_dir/licenses/"
done
cp "$src/debian/copyright" "$out_dir/licenses/debian-copyright"
echo "$host_version" >"$out_dir/DEBIAN_VERSION"

# Fixed order, owner and times: the archive changes only when the files do.
tar -C "$work/install" --sort=name --owner=0 --group=0 --numeric-owner \
    --mtime='2000-01-01 00:00:00 UTC' -cf - "$prefix_name" | xz -9e -T "$jobs" >"$work/$archive_name"
mv "$work/$archive_name" "$out_dir/$archive_name"
(cd "$out_dir" && sha256sum "$archive_name" >SHA256SUMS)
du -sh "$prefix" "$out_dir/$archive_name"
echo "Packed prefix: $out_dir/$archive_name ($((end - start)) s to build)"
