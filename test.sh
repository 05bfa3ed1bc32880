#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest: the release build, the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, a short fuzzing run, and
# the Windows build's tests under Wine.
# Exits non-zero when anything fails.
#   ./test.sh           everything (what CI runs)
#   ./test.sh --quick   the release build's tests only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

quick=0
for arg in "$@"; do
    case "$arg" in
    --quick) quick=1 ;;
    -h | --help)
        sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "unknown option: $arg (try --help)" >&2
        exit 2
        ;;
    esac
done

norvak_install_packages
jobs=$(($(nproc) + 2))

echo "== release build and tests"
norvak_build default
ctest --preset default -j "$jobs"
[[ $quick -eq 1 ]] && exit 0

echo "== sanitizer build and tests"
norvak_build asan
ctest --preset asan -j "$jobs"

echo "== fuzzing smoke run"
scripts/fuzz-smoke.sh

echo "== Windows build and tests under Wine"
scripts/windows-tests.sh -j "$(nproc)"
