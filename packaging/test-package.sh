#!/usr/bin/env bash
# Builds the Debian package from a build tree, installs it with apt-get, starts the
# installed monitor for a moment, checks its desktop entry and manual pages, and removes
# it again. Needs root, because it installs into /usr; exits 77 (skipped) otherwise.
#
# Usage: test-package.sh BUILD_DIR [CPACK]
set -uo pipefail

build_dir=${1:?usage: test-package.sh BUILD_DIR [CPACK]}
cpack=${2:-cpack}
package=norvak-monitor
version=1.0.0.1
skip=77

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if [[ $(id -u) -ne 0 ]]; then
    echo "SKIPPED: the package test installs into /usr and must run as root" \
         "(for example: sudo ctest --test-dir $build_dir -L package)."
    exit $skip
fi

for tool in "$cpack" apt-get dpkg dpkg-deb dpkg-query dpkg-shlibdeps desktop-file-validate \
            timeout flock gzip ldd; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (see scripts/setup.sh)"
done
[[ -f $build_dir/CPackConfig.cmake ]] || fail "$build_dir/CPackConfig.cmake not found"

# Two build trees testing at once would install and remove the same package.
exec 9>/run/lock/norvak-monitor-package-test.lock || fail "cannot open the lock file"
flock -w 240 9 || fail "another package test still holds the lock"

work=$(mktemp -d /tmp/norvak-package-test.XXXXXX)
installed_here=0
cleanup() {
    if [[ $installed_here -eq 1 ]] && dpkg-query -W "$package" >/dev/null 2>&1; then
        echo "cleaning up: purging $package"
        apt-get purge -y -q "$package" >/dev/null 2>&1 || dpkg --purge "$package" >/dev/null 2>&1
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export DEBIAN_FRONTEND=noninteractive
apt_opts=(-y -q --no-install-recommends -o DPkg::Lock::Timeout=120)

echo "== building the package"
"$cpack" -G DEB -B "$work" --config "$build_dir/CPackConfig.cmake" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
arch=$(dpkg --print-architecture)
deb=$work/${package}_${version}_${arch}.deb
[[ -f $deb ]] || { ls -l "$work" >&2; fail "$deb was not made"; }

echo "== checking its control data"
[[ $(dpkg-deb -f "$deb" Package) == "$package" ]] || fail "wrong package name"
[[ $(dpkg-deb -f "$deb" Version) == "$version" ]] || fail "wrong version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libc6 libqt6widgets6 libqt6serialport6; do
    [[ $depends == *"$lib"* ]] || fail "Depends does not declare $lib"
done
for field in Maintainer Section Description; do
    [[ -n $(dpkg-deb -f "$deb" "$field") ]] || fail "the package has no $field"
done

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
    echo "== $package is already installed; purging it first"
    apt-get purge "${apt_opts[@]}" "$package" >/dev/null || fail "cannot purge the old $package"
fi

echo "== installing it with apt-get"
installed_here=1
if ! apt-get install "${apt_opts[@]}" "$deb" >"$work/apt.log" 2>&1; then
    # Only missing dependencies need the network; refresh the lists and try once more.
    echo "apt-get install failed; updating the package lists and trying again"
    apt-get update -q >>"$work/apt.log" 2>&1
    apt-get install "${apt_opts[@]}" "$deb" >>"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "apt-get install $deb failed"; }
fi
dpkg-query -W -f='${Status}' "$package" | grep -q 'ok installed' || fail "$package is not installed"
mapfile -t files < <(dpkg-query -L "$package")

echo "== checking the installed files"
for f in /usr/bin/norvak-monitor /usr/bin/norvak-sim \
         /usr/share/applications/norvak-monitor.desktop \
         /usr/share/icons/hicolor/16x16/apps/norvak-monitor.png \
         /usr/share/icons/hicolor/32x32/apps/norvak-monitor.png \
         /usr/share/icons/hicolor/scalable/apps/norvak-monitor.svg \
         /usr/share/man/man1/norvak-monitor.1.gz /usr/share/man/man1/norvak-sim.1.gz \
         /usr/share/doc/norvak-monitor/copyright; do
    [[ -f $f ]] || fail "$f is not installed"
done
rules=/usr/share/doc/norvak-monitor/examples/norvak-alerts.rules.yml
[[ -f $rules ]] || fail "$rules is not installed"
if command -v promtool >/dev/null 2>&1; then
    promtool check rules "$rules" >"$work/rules.log" 2>&1 ||
        { cat "$work/rules.log" >&2; fail "the installed alert rules do not pass promtool"; }
fi
desktop-file-validate /usr/share/applications/norvak-monitor.desktop ||
    fail "the desktop entry does not validate"
for page in norvak-monitor norvak-sim; do
    gzip -t "/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a valid gzip file"
    zcat "/usr/share/man/man1/$page.1.gz" | grep -q '^\.TH ' || fail "$page.1.gz is no manual page"
done
if ldd /usr/bin/norvak-monitor | grep 'not found'; then
    fail "the installed norvak-monitor misses libraries"
fi
reported=$(/usr/bin/norvak-monitor --version 2>&1) || fail "norvak-monitor --version failed: $reported"
[[ $reported == *"$version"* ]] || fail "norvak-monitor --version says '$reported', not $version"
/usr/bin/norvak-sim --help >"$work/sim-help.txt" 2>&1 ||
    { cat "$work/sim-help.txt" >&2; fail "norvak-sim --help failed"; }

echo "== starting the installed norvak-monitor for 2 s (offscreen)"
mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
(cd "$work" && HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen \
    timeout -k 5 2 /usr/bin/norvak-monitor >"$work/monitor.log" 2>&1)
rc=$?
# 124: still running when the time was up (137: it needed a KILL); anything else ended it.
if [[ $rc -ne 124 && $rc -ne 137 ]]; then
    cat "$work/monitor.log" >&2
    fail "norvak-monitor ended by itself within 2 s with status $rc (expected it still running)"
fi

echo "== removing it"
apt-get remove "${apt_opts[@]}" "$package" >"$work/apt-remove.log" 2>&1 ||
    { cat "$work/apt-remove.log" >&2; fail "apt-get remove failed"; }
[[ ! -e /usr/bin/norvak-monitor ]] || fail "/usr/bin/norvak-monitor is still there after remove"
# With no configuration files, the remove already forgot the package; purge the rest if any.
dpkg --purge "$package" >>"$work/apt-remove.log" 2>&1 ||
    { cat "$work/apt-remove.log" >&2; fail "dpkg --purge failed"; }
installed_here=0
if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
    fail "$package is still known to dpkg after purge"
fi
for f in "${files[@]}"; do
    if [[ -e $f && ! -d $f ]]; then
        fail "$f is left behind after purge"
    fi
done

echo "PASS: $(basename "$deb") built, installed, started, and removed cleanly"
