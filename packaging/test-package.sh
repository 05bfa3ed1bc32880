#!/usr/bin/env bash
# Builds the Debian packages from a copy of the source tree with dpkg-buildpackage, checks
# them and the source package with lintian, and tries them as an administrator would, in a
# container running systemd on a throwaway copy of this machine's root (an overlay that ends
# with it): norvak-monitord installed alone and not enabled, started with
# `systemctl enable --now` against the packaged simulator, upgraded while it runs, removed
# and purged; norvak-monitor and norvak-sim installed and started. This machine's own
# packages are not touched. Needs root; exits 77 (skipped) otherwise, except under CI.
#
# Usage: test-package.sh SOURCE_DIR
set -uo pipefail

source_dir=$(cd "${1:?usage: test-package.sh SOURCE_DIR}" && pwd) || exit 1
unit=norvak-monitord.service
wait_s=60

source "$source_dir/tests/common/container.sh"
source "$source_dir/scripts/simulator.sh"
container_wait_s=$wait_s
container_require dpkg-buildpackage dpkg-parsechangelog dpkg-deb lintian apt-cache git \
    systemd-id128 journalctl
[[ -d $source_dir/.git || -f $source_dir/.git ]] || skip_test "$source_dir is no git checkout"

# Two trees testing at once would build in each other's way.
exec 9>/run/lock/norvak-monitor-package-test.lock || fatal "cannot open the lock file"
flock -w 240 9 || fatal "another package test still holds the lock"

work=$(mktemp -d /tmp/norvak-package-test.XXXXXX) || fatal "mktemp failed"
cleanup() {
    container_end
    norvak_stop_sim
    container_remove "$work"
}
trap cleanup EXIT
container_budget 540

version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version) ||
    fatal "cannot read the version from debian/changelog"
arch=$(dpkg --print-architecture)
# The upgrade: the same tree with one more changelog entry, its last number one higher.
upgrade=${version%.*}.$((${version##*.} + 1))
src=$work/src/norvak-monitor-$version
export DEBIAN_FRONTEND=noninteractive
export DEB_BUILD_OPTIONS="parallel=$(nproc)"

echo "== dpkg-buildpackage $version, from the files git knows of in $source_dir"
mkdir -p "$src" || fatal "mkdir failed"
git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    (cd "$source_dir" && while IFS= read -r -d '' f; do [[ -e $f ]] && printf '%s\0' "$f"; done) |
    tar -C "$source_dir" --null -T - -cf - | tar -C "$src" -xf - || fatal "cannot copy the tree"
(cd "$src" && dpkg-buildpackage -us -uc) >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log" >&2; fatal "dpkg-buildpackage failed"; }
deb() { echo "$work/src/${1}_${2:-$version}_$arch.deb"; }
for package in norvak-monitord norvak-monitor norvak-sim; do
    [[ -f $(deb $package) ]] || fatal "$(deb $package) was not made"
done
grep -q 'dpkg-source: info: using options from' "$work/build.log" || fail "no debian/source/options"
tar -tJf "$work/src/norvak-monitor_$version.tar.xz" | grep -E '/(third_party|build)/' &&
    fail "the source package holds build trees or the packed Qt for Windows"

echo "== lintian --pedantic -I on the source and binary packages"
lintian --pedantic -I --allow-root --fail-on error,warning \
    "$work/src/norvak-monitor_${version}_$arch.changes" >"$work/lintian.log" 2>&1 ||
    fail "lintian reports errors or warnings"
cat "$work/lintian.log"
grep -E 'hardening-no-|binary-has-unneeded-section' "$work/lintian.log" &&
    fail "built without the hardening flags, or not stripped by debhelper"

echo "== the packages' dependencies"
# The packages that a machine without them would install: the closure of Depends (and
# Pre-Depends) through this machine's package lists.
closure() {
    local depends
    depends=$(dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/[|(].*//; s/[[:space:]]//g' |
        grep -v '^$')
    # shellcheck disable=SC2086 # one package name a word
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
        --no-replaces --no-enhances $depends 2>/dev/null | grep -E '^[a-z0-9]' | sort -u
}
closure "$(deb norvak-monitord)" >"$work/closure-service"
closure "$(deb norvak-monitor)" >"$work/closure-desktop"
echo "closure: norvak-monitord $(wc -l <"$work/closure-service") packages," \
    "norvak-monitor $(wc -l <"$work/closure-desktop")"
[[ $(wc -l <"$work/closure-service") -gt 5 ]] || fail "no closure for norvak-monitord (apt-cache)"
if grep -E '^(libqt6gui6|libqt6widgets6|.*mesa.*)$' "$work/closure-service"; then
    fail "installing norvak-monitord brings the desktop stack"
fi
grep -qx libqt6widgets6 "$work/closure-desktop" || fail "norvak-monitor does not depend on Qt Widgets"
for lib in libqt6core6 libqt6serialport6; do
    dpkg-deb -f "$(deb norvak-monitord)" Depends | tr ',' '\n' | grep -qE "^ *$lib( |$)" ||
        fail "norvak-monitord does not depend on $lib"
done

echo "== the upgrade: dpkg-buildpackage $upgrade"
{
    printf 'norvak-monitor (%s) unstable; urgency=medium\n\n  * Upgrade test.\n\n' "$upgrade"
    printf ' -- %s  %s\n\n' "$(dpkg-parsechangelog -l "$src/debian/changelog" -S Maintainer)" \
        "$(date -R)"
    cat "$src/debian/changelog"
} >"$work/changelog" && mv "$work/changelog" "$src/debian/changelog" || fatal "no changelog entry"
# On top of the first build: only what the version reaches is built again.
rm -f "$src/debian/debhelper-build-stamp"
(cd "$src" && dpkg-buildpackage -us -uc -b -nc) >"$work/build-upgrade.log" 2>&1 ||
    { tail -n 40 "$work/build-upgrade.log" >&2; fatal "dpkg-buildpackage of $upgrade failed"; }
[[ -f $(deb norvak-monitord "$upgrade") ]] || fatal "$(deb norvak-monitord "$upgrade") was not made"
mkdir -p "$work/debs" && cp "$work/src/"*.deb "$work/debs/" || fatal "cannot collect the packages"

echo "== the packaged simulator on a pseudo-terminal"
dpkg-deb -x "$(deb norvak-sim)" "$work/sim-root" || fatal "cannot unpack norvak-sim"
norvak_start_sim "$work/sim-root/usr/bin/norvak-sim" "$work/com1" "$work/sim.log" \
    --temp 35 || fatal "the packaged norvak-sim did not start"
com1=$(readlink -f "$work/com1")
# Like a real serial port: the service's user reaches it through the group dialout.
chgrp dialout "$com1" && chmod 0660 "$com1" || fatal "cannot set the terminal's group"

echo "== booting systemd on an overlay of this machine's root"
root=$work/root
mkdir -p "$root" "$work/layers" || fatal "mkdir failed"
# The overlay's upper layer on a file system of its own, so that it is not inside the lower
# one. What this machine starts at boot is not started in the container (its timers would
# take dpkg's lock), the container is a machine of its own, and a policy-rc.d (as container
# images have) does not keep the maintainer scripts from starting and stopping services.
setup="mount -t tmpfs tmpfs '$work/layers' && mkdir '$work/layers/upper' '$work/layers/work' &&
    mount -t overlay overlay -o 'lowerdir=/,upperdir=$work/layers/upper,workdir=$work/layers/work' \
        '$root' &&
    rm -rf '$root'/etc/systemd/system/*.wants '$root/usr/sbin/policy-rc.d' && systemd-id128 new >'$root/etc/machine-id'"
container_boot "$work/nspawn.log" "$setup" --directory="$root" --machine="norvak-pkg-$$" \
    --bind-ro="$work/debs:/debs" --bind="$com1:/dev/ttyNORVAK0"

prop() {
    in_container systemctl show -P "$1" "$unit"
}
apt_install() {
    in_container env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends -o DPkg::Lock::Timeout=60 "$@" >>"$work/apt.log" 2>&1
}
installed_version() {
    in_container dpkg-query -W -f='${Status} ${Version}' "$1" 2>/dev/null |
        sed -n 's/^install ok installed //p'
}
journal() {
    in_container journalctl --no-pager -q -u "$unit" -o cat
}

# This machine's own packages of ours, if any, are only in the way in the copy.
for package in norvak-monitor norvak-monitord norvak-sim; do
    [[ -n $(installed_version $package) ]] &&
        in_container dpkg --purge $package >/dev/null 2>&1
done

echo "== norvak-monitord alone: installed, its unit neither enabled nor started"
apt_install "/debs/$(basename "$(deb norvak-monitord)")" ||
    { cat "$work/apt.log" >&2; fatal "apt-get install norvak-monitord failed"; }
[[ $(installed_version norvak-monitord) == "$version" ]] || fatal "norvak-monitord is not installed"
[[ -z $(installed_version norvak-monitor) && -z $(installed_version norvak-sim) ]] ||
    fail "installing norvak-monitord brought the other packages"
[[ $(in_container systemctl is-enabled $unit) == disabled ]] ||
    fail "the unit is $(in_container systemctl is-enabled $unit) after installation"
[[ $(prop ActiveState) == inactive ]] || fail "the unit is $(prop ActiveState) after installation"
in_container dpkg-query -W -f='${Conffiles}' norvak-monitord | grep -q '^ /etc/default/norvak-monitord ' ||
    fail "/etc/default/norvak-monitord is no configuration file of the package"
in_container ldd /usr/bin/norvak-monitord >"$work/ldd.log" 2>&1 || fail "ldd failed"
grep -E 'not found|libQt6(Gui|Widgets)' "$work/ldd.log" &&
    fail "norvak-monitord misses libraries or links the desktop ones"
# The alert rules ship with their unit tests.
examples=/usr/share/doc/norvak-monitord/examples
if command -v promtool >/dev/null 2>&1; then
    in_container sh -c "cd $examples && promtool test rules norvak-alerts.test.yml" \
        >"$work/rules.log" 2>&1 ||
        { cat "$work/rules.log" >&2; fail "the installed alert rules fail their unit tests"; }
fi
# Each commented example of the settings is a command line the program takes: a missing
# device is a start error (1), not a usage error (2).
while IFS= read -r example; do
    options=${example#\#NORVAK_MONITORD_OPTIONS=}
    options=${options#\"}
    options=${options%\"}
    # shellcheck disable=SC2086 # the unit splits the options the same way
    in_container env NORVAK_COM1=/nonexistent/com1 timeout -k 5 10 /usr/bin/norvak-monitord \
        ${options//\/run\/norvak-monitord//tmp} >"$work/example.log" 2>&1
    rc=$?
    [[ $rc -eq 1 ]] || { cat "$work/example.log" >&2; fail "example '$example' ended with $rc, not 1"; }
done < <(in_container grep -E '^#NORVAK_MONITORD_OPTIONS=' /etc/default/norvak-monitord)
man_check=--man=no
in_container sh -c 'command -v man' >/dev/null && man_check=--man=yes
in_container systemd-analyze verify "$man_check" "/lib/systemd/system/$unit" >"$work/verify.log" 2>&1 ||
    fail "systemd-analyze verify failed on the installed unit"
[[ -s $work/verify.log ]] && { cat "$work/verify.log" >&2; fail "systemd-analyze verify warns"; }

echo "== systemctl enable --now, against the simulator through a drop-in"
in_container sh -c "mkdir -p /etc/systemd/system/$unit.d && cat >/etc/systemd/system/$unit.d/simulator.conf" <<EOF
[Service]
DeviceAllow=/dev/ttyNORVAK0 rw
Environment=NORVAK_COM1=/dev/ttyNORVAK0
EOF
# The administrator's settings, which the upgrade must keep.
settings='NORVAK_MONITORD_OPTIONS="--max-temp 45 --metrics-file /run/norvak-monitord/norvak.prom"'
in_container sh -c "echo '$settings' >>/etc/default/norvak-monitord" || fatal "cannot edit the settings"
in_container systemctl enable --now $unit >"$work/enable.log" 2>&1 ||
    { cat "$work/enable.log" >&2; in_container systemctl status --no-pager $unit >&2; fatal "enable --now failed"; }
[[ $(prop ActiveState) == active ]] || fail "not active after enable --now: $(prop ActiveState)"
journal | grep -q '^run started: COM 1 (/dev/ttyNORVAK0)' || fail "no run in the journal: $(journal)"
container_wait_for in_container grep -q '^norvak_temperature_celsius{com="1"} 35$' /run/norvak-monitord/norvak.prom ||
    fail "no reading of 35 C in the metrics file"
old_pid=$(prop MainPID)
echo "running as $old_pid: $(prop StatusText)"

echo "== upgrade to $upgrade while it runs"
apt_install "/debs/$(basename "$(deb norvak-monitord "$upgrade")")" ||
    { cat "$work/apt.log" >&2; fatal "apt-get install of $upgrade failed"; }
[[ $(installed_version norvak-monitord) == "$upgrade" ]] || fail "$upgrade is not installed"
running_again() {
    [[ $(prop ActiveState) == active && $(prop MainPID) != "$old_pid" && $(prop MainPID) != 0 ]]
}
if container_wait_for running_again; then
    new_pid=$(prop MainPID)
    exe=$(in_container readlink "/proc/$new_pid/exe")
    [[ $exe == /usr/bin/norvak-monitord ]] || fail "it runs $exe, not the new /usr/bin/norvak-monitord"
    [[ $(in_container /usr/bin/norvak-monitord --version) == "norvak-monitord $upgrade" ]] ||
        fail "the new program says $(in_container /usr/bin/norvak-monitord --version)"
    [[ $(in_container cat "/proc/$new_pid/cmdline" | tr '\0' ' ') == *"--max-temp 45 "* ]] ||
        fail "the restarted service does not run with the edited settings"
else
    fail "not running again after the upgrade: $(prop ActiveState), pid $(prop MainPID)"
fi
in_container grep -qxF "$settings" /etc/default/norvak-monitord ||
    fail "the upgrade did not keep the edited /etc/default/norvak-monitord"
[[ $(in_container systemctl is-enabled $unit) == enabled ]] || fail "the upgrade disabled the unit"

echo "== remove: stopped first; purge: settings and state gone"
in_container test -d /var/lib/private/norvak-monitord || fail "no state folder to purge"
apt_remove() {
    in_container env DEBIAN_FRONTEND=noninteractive apt-get "$1" -y -q \
        -o DPkg::Lock::Timeout=60 norvak-monitord >>"$work/apt.log" 2>&1
}
apt_remove remove || { cat "$work/apt.log" >&2; fail "apt-get remove failed"; }
[[ $(prop ActiveState) != active ]] || fail "still active after the removal"
container_unit_output "$unit" | tail -n 1 | grep -q '^run stopped: /dev/ttyNORVAK0 closed after ' ||
    fail "not stopped through its teardown before the removal: $(container_unit_output "$unit" | tail -n 3)"
in_container test -e /usr/bin/norvak-monitord && fail "/usr/bin/norvak-monitord is still there"
in_container test -f /etc/default/norvak-monitord || fail "remove took the settings; only purge may"
apt_remove purge || { cat "$work/apt.log" >&2; fail "apt-get purge failed"; }
for f in /etc/default/norvak-monitord /var/lib/norvak-monitord /var/lib/private/norvak-monitord \
         "/etc/systemd/system/multi-user.target.wants/$unit"; do
    in_container test -e "$f" -o -L "$f" && fail "$f is left after the purge"
done
[[ -z $(in_container dpkg-query -W -f='${Status}' norvak-monitord 2>/dev/null | grep installed) ]] ||
    fail "norvak-monitord is still known to dpkg after the purge"

echo "== norvak-monitor and norvak-sim"
apt_install "/debs/$(basename "$(deb norvak-monitor)")" "/debs/$(basename "$(deb norvak-sim)")" ||
    { cat "$work/apt.log" >&2; fatal "apt-get install norvak-monitor norvak-sim failed"; }
for program in norvak-monitor norvak-sim; do
    reported=$(in_container "/usr/bin/$program" --version 2>&1)
    [[ $reported == "$program $version" ]] || fail "$program --version says '$reported'"
    in_container zcat "/usr/share/man/man1/$program.1.gz" |
        grep -q "^\\.TH .*\"norvak-monitor $version\"" || fail "no manual page $program(1) of $version"
    in_container zcat "/usr/share/doc/$program/changelog.gz" | head -n 1 |
        grep -q "^norvak-monitor ($version) " || fail "no changelog of $version for $program"
done
in_container desktop-file-validate /usr/share/applications/norvak-monitor.desktop ||
    fail "the desktop entry does not validate"
# Still running after 2 s on the offscreen platform: it came up.
in_container env QT_QPA_PLATFORM=offscreen HOME=/root XDG_RUNTIME_DIR=/tmp \
    timeout -k 5 2 /usr/bin/norvak-monitor >"$work/monitor.log" 2>&1
rc=$?
[[ $rc -eq 124 || $rc -eq 137 ]] ||
    { cat "$work/monitor.log" >&2; fail "norvak-monitor ended within 2 s with status $rc"; }

if [[ $failures -gt 0 ]]; then
    echo "== the unit's journal" >&2
    in_container journalctl --no-pager -u "$unit" -o short-monotonic >&2
    exit 1
fi
echo "PASS: the packages of $version built, checked, installed, upgraded to $upgrade, and removed"
