#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor: against the built-in module
# simulator, or with --device PATH against a real module on that serial device.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
norvak_install_packages "${NORVAK_RUN_PACKAGES[@]}"
norvak_build default
NORVAK_BUILD_DIR=$PWD/build/$(norvak_preset default) exec scripts/demo.sh "$@"
