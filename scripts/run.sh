#!/usr/bin/env bash
# Sets up, builds the default preset and runs the headless host.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target qw_host
exec ./build/default/Tools/qw_host/qw_host "$@"
