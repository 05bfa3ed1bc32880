#!/usr/bin/env bash
# Installs what is missing, builds, and starts the monitor: against the built-in module
# simulator, or with --device PATH against a real module on that serial device.
set -euo pipefail
cd "$(dirname "$0")"
# The help needs no build.
for arg in "$@"; do
    [[ $arg == -- ]] && break
    [[ $arg == -h || $arg == --help ]] && NORVAK_RUN_COMMAND=./run.sh exec scripts/demo.sh --help
done
# The command line (and the display) is checked before anything is installed or built, and
# only the programs the run starts are built.
wanted=$(NORVAK_RUN_COMMAND=./run.sh scripts/demo.sh --targets "$@")
read -ra targets <<<"$wanted"
source scripts/setup.sh
norvak_install_packages "${NORVAK_RUN_PACKAGES[@]}"
norvak_build default "${targets[@]}"
NORVAK_BUILD_DIR=$PWD/build/$(norvak_preset default) NORVAK_RUN_COMMAND=./run.sh exec scripts/demo.sh "$@"
