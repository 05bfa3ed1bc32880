#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test with CTest. Exits non-zero on failure.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
norvak_install_packages
norvak_build default
ctest --preset default -j "$(nproc)"
