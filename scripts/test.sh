#!/usr/bin/env bash
# Sets up, builds and runs every test, warnings as errors: the default build,
# the AddressSanitizer+UBSan build, the ThreadSanitizer run of the threaded
# tests, the clang build, and the libFuzzer targets (bounded runs).
# Prints the time each preset took.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in default asan tsan clang fuzz; do
  echo "=== $preset ==="
  start=$(date +%s)
  cmake --preset "$preset" -DQW_WERROR=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
  echo "=== $preset: $(( $(date +%s) - start )) s"
done
