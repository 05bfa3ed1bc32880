#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test with CTest: the
# release build, clang-tidy on its sources, the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, a short fuzzing run, and the Windows build's tests under Wine. Exits non-zero when anything fails.
#   ./test.sh             all of that
#   ./test.sh --quick     the formatting and the release build's tests only
#   ./test.sh --package   also the package test, which installs into /usr (root only)
#   CI=true ./test.sh     what CI runs: everything and the package test, warnings as errors
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh

quick=0
package=0
[[ -n ${CI:-} ]] && package=1
for arg in "$@"; do
    case "$arg" in
    --quick) quick=1 ;;
    --package) package=1 ;;
    -h | --help)
        sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "unknown option: $arg (try --help)" >&2
        exit 2
        ;;
    esac
done

norvak_install_packages "${NORVAK_RUN_PACKAGES[@]}" "${NORVAK_TEST_PACKAGES[@]}"
jobs=$(nproc)
# Most tests wait on the simulator's once-a-second readings rather than compute: twice as
# many at once as there are cores keeps a 2-core machine busy (the long ones start first).
test_jobs=$((jobs * 2))
# The package test puts the package into /usr; only CI and --package run it.
release_filter=()
[[ $package -eq 1 ]] || release_filter=(-LE package)

echo "== formatting"
scripts/check-format.sh

echo "== release build and tests"
norvak_build default
ctest --preset "$(norvak_preset default)" -j "$test_jobs" "${release_filter[@]}"
[[ $quick -eq 1 ]] && exit 0

echo "== clang-tidy"
scripts/check-tidy.sh "build/$(norvak_preset default)"

echo "== sanitizer build and tests"
norvak_build asan
ctest --preset "$(norvak_preset asan)" -j "$test_jobs"

echo "== fuzzing smoke run"
scripts/fuzz-smoke.sh

echo "== Windows build and tests under Wine"
scripts/windows-tests.sh -j "$(nproc)"
