#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy on the programs' own sources (not the tests
# or benchmarks), over the compile commands of a build tree; exits non-zero on any finding.
#   scripts/check-tidy.sh [BUILD_DIR]     (default build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
[[ -f $build/compile_commands.json ]] || { echo "no $build/compile_commands.json: build first" >&2; exit 1; }
log=$(mktemp)
trap 'rm -f "$log"' EXIT
run-clang-tidy -p "$build" -quiet -j "$(nproc)" \
    "$PWD/(uart|module|monitor|runtime|app|service|sim)/[^/]*\.cpp$" >"$log" 2>&1 || true
if grep -q 'warning:\|error:' "$log"; then
    grep -A3 'warning:\|error:' "$log" >&2
    echo "clang-tidy: findings above (.clang-tidy)" >&2
    exit 1
fi
echo "clang-tidy: no findings"
