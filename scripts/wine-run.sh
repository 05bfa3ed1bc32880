#!/usr/bin/env bash
# Runs a cross-built Windows program under Wine in a private prefix, optionally against a
# norvak-sim whose terminal stands behind a COM port.
#
#   wine-run.sh [--prefix DIR] [--sim PATH [--sim-com N] [--sim-arg ARG]...]
#               [--com N=PATH]... [--keep-server] [--host] PROGRAM [ARGS...]
#
# --prefix DIR   the Wine prefix (default: $NORVAK_WINEPREFIX, else build/wineprefix next to
#                this script's tree); made once with `wineboot -i`, reused afterwards
# --com N=PATH   maps COM N to PATH in the prefix's registry
# --sim PATH     starts the simulator at PATH on a link in a private folder and maps COM N
#                (--sim-com, default 1) to it; the program finds the simulator's control file
#                in NORVAK_SIM_CONTROL (lines appended there reach its standard input) and its
#                log in NORVAK_SIM_LOG, both as Windows paths
# --keep-server  leaves wineserver running at the end (for several runs in a row)
# --host         PROGRAM is a program of this machine (a test script that drives several
#                Windows programs), run with the prefix's environment; it finds $WINE64,
#                $WINESERVER, and the simulator's files as Unix paths in NORVAK_SIM_CONTROL_FILE
#                and NORVAK_SIM_LOG_FILE
#
# Every other COM port (1..256) is mapped to a path that does not exist, so no program in the
# prefix reaches a real serial port; the map is checked before PROGRAM runs.
# The exit status is PROGRAM's.
#
# Sourced (`. wine-run.sh --functions`), it only defines the functions below.
set -uo pipefail

WINE64=${WINE64:-/usr/lib/wine/wine64}
[[ -x $WINE64 ]] || WINE64=$(command -v wine64 || command -v wine || echo /usr/lib/wine/wine64)
WINESERVER=${WINESERVER:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
PORTS_KEY='HKLM\Software\Wine\Ports'
# Wine takes COM1..COM255 from the registry and gives the first COM name left free (at the
# latest COM256) to a real serial device of the machine. The library opens only 1..255.
NORVAK_WINE_MAX_COM=255

norvak_wine_env() {
    export WINEPREFIX=$1
    export WINEDEBUG=${NORVAK_WINEDEBUG:--all}
    export WINEARCH=win64
    # No downloads or dialogs for .NET and HTML engines; no window manager integration needed.
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml=;winemenubuilder.exe=d"}
    local dirs="${NORVAK_WINE_DLL_DIRS:-}"
    dirs+="${dirs:+;}Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib"
    export WINEPATH="$dirs"
}

# norvak_wine_prefix DIR: makes the prefix once; later calls only set the environment.
norvak_wine_prefix() {
    local dir=$1
    norvak_wine_env "$dir"
    if [[ ! -f $dir/.norvak-ready ]]; then
        mkdir -p "$dir"
        # Several tests may start at once: one makes the prefix, the others wait for it.
        (
            flock 9
            if [[ ! -f $dir/.norvak-ready ]]; then
                DISPLAY= "$WINE64" wineboot -i >/dev/null 2>&1
                "$WINESERVER" -w
                touch "$dir/.norvak-ready"
            fi
        ) 9>"$dir.lock"
    fi
}

# norvak_wine_win_path PATH: the Windows name of a Unix path (through drive Z:).
norvak_wine_win_path() {
    local path
    path=$(realpath -m "$1")
    printf 'Z:%s\n' "${path//\//\\}"
}

# norvak_wine_ports: prints "COMn PATH" for every port the prefix's registry maps.
norvak_wine_ports() {
    "$WINE64" reg query "$PORTS_KEY" 2>/dev/null | tr -d '\r' |
        awk '$1 ~ /^COM[0-9]+$/ && $2 == "REG_SZ" { name = $1; sub(/^[ \t]*COM[0-9]+[ \t]+REG_SZ[ \t]+/, ""); print name, $0 }'
}

# norvak_wine_map_ports DIR N=PATH...: maps each COM N to its PATH and every other COM port
# 1..255 to a path in DIR that does not exist, then checks the registry and the prefix's
# device links. Wine gives a real serial device the first free COM name, so only with no free
# name among 1..255 does no port number reach the machine's ports.
norvak_wine_map_ports() {
    local dir=$1
    shift
    local -A want=()
    local map n
    for map in "$@"; do
        want[${map%%=*}]=${map#*=}
    done
    for ((n = 1; n <= NORVAK_WINE_MAX_COM; n++)); do
        [[ -n ${want[$n]:-} ]] || want[$n]="$dir/com$n"
    done
    local file
    file=$(mktemp "${TMPDIR:-/tmp}/norvak-ports.XXXXXX.reg")
    {
        printf 'REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\r\n'
        for ((n = 1; n <= NORVAK_WINE_MAX_COM; n++)); do
            printf '"COM%s"="%s"\r\n' "$n" "${want[$n]//\\/\\\\}"
        done
    } >"$file"
    "$WINE64" regedit /S "$(norvak_wine_win_path "$file")" >/dev/null 2>&1
    local status=$?
    rm -f "$file"
    ((status == 0)) || { echo "wine-run: cannot write the COM port map" >&2; return 1; }
    # Wine makes its device links from the map when it starts, and may have read the old map:
    # stop it, so the next start (the query below) makes them from this one.
    "$WINESERVER" -k 2>/dev/null
    "$WINESERVER" -w 2>/dev/null

    local -A have=()
    local name path
    while read -r name path; do have[${name#COM}]=$path; done < <(norvak_wine_ports)
    for ((n = 1; n <= NORVAK_WINE_MAX_COM; n++)); do
        if [[ "${have[$n]:-}" != "${want[$n]}" ]]; then
            echo "wine-run: COM$n is mapped to '${have[$n]:-}', not '${want[$n]}'; refusing to run" >&2
            return 1
        fi
    done
    # The device links follow the registry a moment later: wait until each is the one asked for.
    local bad=""
    for ((try = 0; try < 100; try++)); do
        bad=$(find "$WINEPREFIX/dosdevices" -maxdepth 1 -name 'com*' -printf '%f %l\n' |
            while read -r name target; do
                n=${name#com}
                ((n >= 1 && n <= NORVAK_WINE_MAX_COM)) || continue
                [[ "$target" == "${want[$n]}" ]] || { echo "$name -> $target"; break; }
            done)
        [[ -z $bad ]] && return 0
        sleep 0.05
    done
    echo "wine-run: $bad is not in the port map; refusing to run" >&2
    return 1
}

[[ "${1:-}" == "--functions" ]] && return 0 2>/dev/null

source "$(dirname "$0")/simulator.sh"
prefix=${NORVAK_WINEPREFIX:-$(cd "$(dirname "$0")/.." && pwd)/build/wineprefix}
sim=""
sim_com=1
sim_args=()
maps=()
keep_server=0
host=0
while [[ $# -gt 0 ]]; do
    case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --sim) sim=$2; shift 2 ;;
    --sim-com) sim_com=$2; shift 2 ;;
    --sim-arg) sim_args+=("$2"); shift 2 ;;
    --com) maps+=("$2"); shift 2 ;;
    --keep-server) keep_server=1; shift ;;
    --host) host=1; shift ;;
    --) shift; break ;;
    -*) echo "wine-run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
[[ $# -ge 1 ]] || { echo "usage: wine-run.sh [options] PROGRAM [ARGS...]" >&2; exit 2; }

prefix=$(realpath -m "$prefix") # Wine wants an absolute prefix
norvak_wine_prefix "$prefix"
work=$(mktemp -d "${TMPDIR:-/tmp}/norvak-wine.XXXXXX")
sim_pid=""
tail_pid=""
cleanup() {
    if [[ -n $sim_pid ]]; then
        kill "$sim_pid" 2>/dev/null
        wait "$sim_pid" 2>/dev/null
    fi
    [[ -n $tail_pid ]] && kill "$tail_pid" 2>/dev/null
    ((keep_server)) || "$WINESERVER" -k 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [[ -n $sim ]]; then
    link="$work/com$sim_com"
    control="$work/control"
    log="$work/sim.log"
    : >"$control"
    maps+=("$sim_com=$link")
fi
# Before anything runs in the prefix: every COM port mapped, none left to a real device.
norvak_wine_map_ports "$prefix/no-port" "${maps[@]}" || exit 1

if [[ -n $sim ]]; then
    # The control file is followed as it grows, so a line the program appends reaches the
    # simulator at once; the end of its standard input would not stop it anyway.
    mkfifo "$work/feed"
    "$sim" --link "$link" "${sim_args[@]}" <"$work/feed" >"$log" 2>&1 &
    sim_pid=$!
    tail -n +1 -f --pid="$sim_pid" "$control" >"$work/feed" &
    tail_pid=$!
    # Killed outright (a test's timeout), this script cannot stop the simulator: a watcher does.
    (
        while kill -0 $$ 2>/dev/null; do sleep 1; done
        kill "$sim_pid" 2>/dev/null
        rm -rf "$work"
    ) </dev/null >/dev/null 2>&1 &
    norvak_wait_sim "$sim_pid" "$log" || exit 1
    export NORVAK_SIM_CONTROL NORVAK_SIM_LOG
    NORVAK_SIM_CONTROL=$(norvak_wine_win_path "$control")
    NORVAK_SIM_LOG=$(norvak_wine_win_path "$log")
    export NORVAK_SIM_CONTROL_FILE=$control NORVAK_SIM_LOG_FILE=$log
fi

if ((host)); then
    export WINE64 WINESERVER
    "$@"
else
    "$WINE64" "$@"
fi
status=$?
exit $status
