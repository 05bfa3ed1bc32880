#!/usr/bin/env bash
# Makes the Windows installer and ZIP with CPack, installs the installer silently in the build
# tree's Wine prefix, runs the installed norvak-monitor.exe --version, checks the Start menu
# entry, and uninstalls it again, checking that nothing of it is left; then installs it with
# the optional parts (the service, the Startup shortcut) and checks the uninstaller removes
# them.
#
# Usage: test-installer.sh BUILD_DIR CPACK VERSION
set -uo pipefail

build_dir=$(realpath "${1:?usage: test-installer.sh BUILD_DIR CPACK VERSION}")
cpack=${2:?}
version=${3:?}
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
# The state sc query gives the service norvak-monitord, MISSING when there is none.
win_service_state() {
    local name
    name=$("$WINE64" sc query norvak-monitord 2>/dev/null | tr -d '\r' | awk '/STATE/ { print $4; exit }')
    echo "${name:-MISSING}"
}

# shellcheck source=../../scripts/wine-run.sh
source "$root/scripts/wine-run.sh" --functions
unset DISPLAY
norvak_wine_prefix "$build_dir/wineprefix"
# Only what the package brings: no Qt or mingw folders on the path.
export WINEPATH=
work=$(mktemp -d "${TMPDIR:-/tmp}/norvak-installer-test.XXXXXX")
cleanup() {
    "$WINESERVER" -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# No program of the package opens a port here; every COM port is mapped away all the same.
norvak_wine_map_ports "$WINEPREFIX/no-port" || fail "cannot map the COM ports"

echo "== making the packages"
(cd "$build_dir" && "$cpack" -G "NSIS64;ZIP" -B "$work/out") >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log" >&2; fail "cpack failed"; }
installer=$work/out/norvak-monitor-$version-win64.exe
zip=$work/out/norvak-monitor-$version-win64.zip
[[ -f $installer ]] || fail "no installer $installer"
[[ -f $zip ]] || fail "no ZIP $zip"

# Everything the program needs to start on a machine without Qt or mingw, in both packages.
needed=(bin/norvak-monitor.exe bin/norvak-monitord.exe bin/Qt6Core.dll bin/Qt6Gui.dll bin/Qt6Widgets.dll
    bin/platforms/qwindows.dll bin/styles/qwindowsvistastyle.dll bin/libstdc++-6.dll bin/libgcc_s_seh-1.dll
    bin/libwinpthread-1.dll LICENSE.txt)
missing=$(python3 - "$zip" "${needed[@]}" <<'PY'
import sys, zipfile
names = {n.split("/", 1)[1] for n in zipfile.ZipFile(sys.argv[1]).namelist() if "/" in n}
print(" ".join(n for n in sys.argv[2:] if n not in names))
PY
)
[[ -z $missing ]] || fail "the ZIP lacks: $missing"

instdir_win='C:\norvak-monitor-test'
instdir=$WINEPREFIX/drive_c/norvak-monitor-test
rm -rf "$instdir"
# A run stopped half-way leaves the installation registered without its files; the installer
# would try to run that uninstaller first.
"$WINE64" reg delete 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\norvak-monitor' /f >/dev/null 2>&1
"$WINE64" reg delete 'HKLM\Software\norvak-monitor' /f >/dev/null 2>&1

echo "== installing silently"
"$WINE64" "$installer" /S "/D=$instdir_win" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the installer failed"; }
timeout 120 "$WINESERVER" -w || fail "the installer did not finish"
for f in "${needed[@]}" Uninstall.exe; do
    [[ -f $instdir/$f ]] || fail "not installed: $f"
done
shortcut=$(find "$WINEPREFIX/drive_c" -path '*Start Menu*' -name 'Norvak Monitor.lnk' | head -n1)
[[ -n $shortcut ]] || fail "no Start menu entry 'Norvak Monitor'"

echo "== running the installed program"
# The program is built for the window subsystem: its output reaches a pipe or a file as it
# would in a command prompt that redirects it.
reported=$("$WINE64" "$instdir/bin/norvak-monitor.exe" --version 2>&1 | tr -d '\r')
[[ $reported == "norvak-monitor $version" ]] ||
    fail "installed norvak-monitor.exe --version says '$reported', not 'norvak-monitor $version'"
"$WINE64" "$instdir/bin/norvak-monitor.exe" --version >"$work/version.txt" 2>&1
[[ $(tr -d '\r' <"$work/version.txt") == "norvak-monitor $version" ]] ||
    fail "--version into a file gave '$(cat "$work/version.txt")'"

reported=$("$WINE64" "$instdir/bin/norvak-monitord.exe" --version 2>&1 | tr -d '\r')
[[ $reported == "norvak-monitord $version" ]] ||
    fail "installed norvak-monitord.exe --version says '$reported', not 'norvak-monitord $version'"

echo "== uninstalling silently"
"$WINE64" "$instdir/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log" >&2; fail "the uninstaller failed"; }
# The uninstaller copies itself away and runs from there: wait for every process.
timeout 120 "$WINESERVER" -w || fail "the uninstaller did not finish"
[[ ! -e $instdir/bin/norvak-monitor.exe ]] || fail "norvak-monitor.exe is still installed"
left=$(find "$instdir" -type f 2>/dev/null | head -n5)
[[ -z $left ]] || fail "files left after uninstalling: $left"
[[ ! -e $shortcut ]] || fail "the Start menu entry is still there"
[[ $(win_service_state) == MISSING ]] || fail "the default installation left a service behind"

echo "== installing silently with the service and the log-in start (/SERVICE /AUTOSTART)"
"$WINE64" "$installer" /S /SERVICE /AUTOSTART "/D=$instdir_win" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "the installer failed"; }
timeout 120 "$WINESERVER" -w || fail "the installer did not finish"
[[ $(win_service_state) == STOPPED ]] || fail "the service is $(win_service_state), not installed and stopped"
image=$("$WINE64" reg query 'HKLM\System\CurrentControlSet\Services\norvak-monitord' /v ImagePath 2>/dev/null | tr -d '\r')
grep -qiF '"C:\norvak-monitor-test\bin\norvak-monitord.exe"' <<<"$image" ||
    fail "the service does not run the installed program: $image"
startup=$(find "$WINEPREFIX/drive_c" -ipath '*Startup*' -name 'Norvak Monitor.lnk' | head -n1)
[[ -n $startup ]] || fail "no Startup folder shortcut 'Norvak Monitor'"
tr -d '\0' <"$startup" | grep -aq -- '--start' || fail "the Startup shortcut does not pass --start"
"$WINE64" "$instdir/Uninstall.exe" /S >"$work/uninstall.log" 2>&1 ||
    { cat "$work/uninstall.log" >&2; fail "the uninstaller failed"; }
timeout 120 "$WINESERVER" -w || fail "the uninstaller did not finish"
[[ $(win_service_state) == MISSING ]] || fail "the uninstaller left the service: $(win_service_state)"
[[ ! -e $startup ]] || fail "the Startup shortcut is still there"
left=$(find "$instdir" -type f 2>/dev/null | head -n5)
[[ -z $left ]] || fail "files left after uninstalling: $left"
echo "installer, installed program and uninstaller work; the service and log-in parts too"
