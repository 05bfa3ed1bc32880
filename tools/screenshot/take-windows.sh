#!/usr/bin/env bash
# Takes docs/screenshot-windows.png: the Windows program's dialog during a run under Wine
# against norvak-sim at 45 C behind COM1, on Xvfb with Wine drawing the window's caption.
#   tools/screenshot/take-windows.sh [BUILD_DIR]     (default build/windows)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/windows}")
shot=$build/tools/screenshot/norvak-screenshot.exe
sim=$build/host-sim/sim/norvak-sim
for f in "$shot" "$sim"; do
    [[ -f $f ]] || { echo "missing $f: build first (cmake --build --preset windows)" >&2; exit 1; }
done
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (Debian package xvfb)" >&2; exit 1; }

# shellcheck source=../../scripts/wine-run.sh
source "$root/scripts/wine-run.sh" --functions
norvak_wine_prefix "$build/wineprefix"
# With no window manager on the display, Wine draws the caption and frame itself.
for value in Decorated Managed; do
    "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v "$value" /t REG_SZ /d N /f >/dev/null 2>&1
done
"$WINESERVER" -w
# The caption's buttons are drawn with Wine's Marlett, which Debian's Wine does not find in
# fonts-wine by itself.
[[ -f /usr/share/wine/fonts/marlett.ttf ]] &&
    cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

qt_bin=$(find "$build/qt6-windows" -name Qt6Core.dll -printf '%h\n' | head -n1)
out=$root/docs/screenshot-windows.png
mkdir -p "$root/docs"
# 96 dpi, as for the Linux screenshot; the wrapper maps COM1 to the simulator and every other
# COM port away before the program starts.
NORVAK_WINE_DLL_DIRS=$(norvak_wine_win_path "$qt_bin") \
    xvfb-run -a -s "-screen 0 640x480x24 -dpi 96" \
    "$root/scripts/wine-run.sh" --prefix "$build/wineprefix" \
    --sim "$sim" --sim-arg --temp --sim-arg 45 \
    "$shot" "$(norvak_wine_win_path "$out")" --ticks 3
