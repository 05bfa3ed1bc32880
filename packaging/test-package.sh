#!/usr/bin/env bash
# Builds the Debian package from a build tree, checks it with lintian, installs it with
# apt-get, starts the installed monitor for a moment, checks its desktop entry, manual pages,
# the service's unit and settings, and removes it again. Needs root, because it installs into
# /usr; exits 77 (skipped) otherwise.
#
# Usage: test-package.sh BUILD_DIR [CPACK]
set -uo pipefail

build_dir=${1:?usage: test-package.sh BUILD_DIR [CPACK]}
cpack=${2:-cpack}
package=norvak-monitor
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
            lintian timeout flock gzip ldd; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (see scripts/setup.sh)"
done
[[ -f $build_dir/CPackConfig.cmake ]] || fail "$build_dir/CPackConfig.cmake not found"
# The version project() gave this build tree.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
[[ -n $version ]] || fail "no CMAKE_PROJECT_VERSION in $build_dir/CMakeCache.txt"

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

echo "== lintian"
# Errors fail the test; warnings and notes are shown for whoever reads the log.
lintian --allow-root --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1
lintian_rc=$?
cat "$work/lintian.log"
[[ $lintian_rc -eq 0 ]] || fail "lintian reports errors in $(basename "$deb")"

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
for f in /usr/bin/norvak-monitor /usr/bin/norvak-monitord /usr/bin/norvak-sim \
         /lib/systemd/system/norvak-monitord.service /etc/default/norvak-monitord \
         /usr/share/applications/norvak-monitor.desktop \
         /usr/share/icons/hicolor/16x16/apps/norvak-monitor.png \
         /usr/share/icons/hicolor/32x32/apps/norvak-monitor.png \
         /usr/share/icons/hicolor/scalable/apps/norvak-monitor.svg \
         /usr/share/man/man1/norvak-monitor.1.gz /usr/share/man/man1/norvak-monitord.1.gz \
         /usr/share/man/man1/norvak-sim.1.gz \
         /usr/share/doc/norvak-monitor/copyright /usr/share/doc/norvak-monitor/changelog.gz; do
    [[ -f $f ]] || fail "$f is not installed"
done
rules=/usr/share/doc/norvak-monitor/examples/norvak-alerts.rules.yml
[[ -f $rules ]] || fail "$rules is not installed"
if command -v promtool >/dev/null 2>&1; then
    promtool check rules "$rules" >"$work/rules.log" 2>&1 ||
        { cat "$work/rules.log" >&2; fail "the installed alert rules do not pass promtool"; }
    promtool test rules "${rules%.rules.yml}.test.yml" >"$work/rules.log" 2>&1 ||
        { cat "$work/rules.log" >&2; fail "the installed alert rules fail their unit tests"; }
fi
desktop-file-validate /usr/share/applications/norvak-monitor.desktop ||
    fail "the desktop entry does not validate"
for page in norvak-monitor norvak-monitord norvak-sim; do
    gzip -t "/usr/share/man/man1/$page.1.gz" || fail "$page.1.gz is not a valid gzip file"
    zcat "/usr/share/man/man1/$page.1.gz" | grep -q "^\\.TH .*\"norvak-monitor $version\"" ||
        fail "$page.1.gz is no manual page of version $version"
done
zcat /usr/share/doc/norvak-monitor/changelog.gz | sed -n 1p | grep -q "^$package ($version) " ||
    fail "the changelog's latest entry is not version $version"
if ldd /usr/bin/norvak-monitor | grep 'not found'; then
    fail "the installed norvak-monitor misses libraries"
fi
reported=$(/usr/bin/norvak-monitor --version 2>&1) || fail "norvak-monitor --version failed: $reported"
[[ $reported == *"$version"* ]] || fail "norvak-monitor --version says '$reported', not $version"
/usr/bin/norvak-sim --help >"$work/sim-help.txt" 2>&1 ||
    { cat "$work/sim-help.txt" >&2; fail "norvak-sim --help failed"; }

echo "== checking the service: program, unit and settings"
libs=$(ldd /usr/bin/norvak-monitord) || fail "ldd /usr/bin/norvak-monitord failed"
[[ $libs != *"not found"* ]] || fail "the installed norvak-monitord misses libraries: $libs"
[[ $libs != *libQt6Gui* && $libs != *libQt6Widgets* ]] ||
    fail "norvak-monitord links Qt's GUI libraries: $libs"
reported=$(/usr/bin/norvak-monitord --version 2>&1) || fail "norvak-monitord --version failed"
[[ $reported == "norvak-monitord $version" ]] || fail "norvak-monitord --version says '$reported'"
dpkg-query -W -f='${Conffiles}' "$package" | grep -q '^ /etc/default/norvak-monitord ' ||
    fail "/etc/default/norvak-monitord is not a configuration file of the package"
# Installed, not enabled: no wants link, and nothing set in the settings but comments.
[[ ! -e /etc/systemd/system/multi-user.target.wants/norvak-monitord.service ]] ||
    fail "the package enabled norvak-monitord.service"
if grep -Ev '^[[:space:]]*(#|$)' /etc/default/norvak-monitord; then
    fail "/etc/default/norvak-monitord sets something; it should hold commented examples only"
fi
# Each commented example of the options is a command line the program takes: a missing
# device is a start error (1), not a usage error (2).
mkdir -p "$work/metrics"
while IFS= read -r example; do
    options=${example#\#NORVAK_MONITORD_OPTIONS=}
    options=${options#\"}
    options=${options%\"}
    # shellcheck disable=SC2086 # the unit splits the options the same way
    NORVAK_COM1=$work/no-such-device \
        timeout -k 5 10 /usr/bin/norvak-monitord ${options//\/run\/norvak-monitord/$work/metrics} \
        >"$work/example.log" 2>&1
    rc=$?
    [[ $rc -eq 1 ]] || { cat "$work/example.log" >&2; fail "example '$example' ended with $rc, not 1"; }
done < <(grep -E '^#NORVAK_MONITORD_OPTIONS=' /etc/default/norvak-monitord)
if command -v systemd-analyze >/dev/null 2>&1; then
    # Documentation=man:... is checked through man(1) when there is one.
    man_check=--man=yes
    command -v man >/dev/null 2>&1 || man_check=--man=no
    systemd-analyze verify "$man_check" /lib/systemd/system/norvak-monitord.service \
        >"$work/verify.log" 2>&1 ||
        { cat "$work/verify.log" >&2; fail "systemd-analyze verify failed on the installed unit"; }
    if [[ -s $work/verify.log ]]; then
        cat "$work/verify.log" >&2
        fail "systemd-analyze verify warns about the installed unit"
    fi
else
    echo "systemd-analyze is missing; the installed unit is not verified"
fi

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
[[ ! -e /lib/systemd/system/norvak-monitord.service ]] || fail "the unit is still there after remove"
[[ -f /etc/default/norvak-monitord ]] || fail "remove took /etc/default/norvak-monitord; only purge may"
# The purge takes the configuration file too.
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
