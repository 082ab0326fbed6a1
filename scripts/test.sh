#!/usr/bin/env bash
# Sets up, builds and runs every test: the default build, then the
# AddressSanitizer+UBSan build, then the ThreadSanitizer run of the threaded tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
for preset in default asan tsan; do
  echo "=== $preset ==="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
