#!/usr/bin/env bash
# Sets up, builds and runs every test, warnings as errors. Three presets:
#   default  g++: the whole suite, the fuzz targets' deterministic drivers and
#            one short run of every benchmark
#   asan     clang, AddressSanitizer + UBSan: the whole suite, the drivers and
#            every libFuzzer target from its seed corpus
#   tsan     g++, ThreadSanitizer: the test programs labelled tsan
#
#   bash scripts/test.sh [preset ...]     (all three when none is named)
#
# Prints ctest's summary of each preset and the time it took; exits non-zero
# when any build or test failed. ccache, when there, is shared across clones:
# paths are hashed relative to the clone's root. The GDExtension ABI test
# reads Godot's gdextension_interface.h from ../shared/godot beside the clone
# (or $QW_GODOT_HEADER_DIR); where it is not found, that one test is skipped.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || exit 1
jobs="${QW_JOBS:-$(nproc)}"
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)

# ccache's other settings (sloppiness, depend mode) are the build's launcher's.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

# The build folders' sizes when last measured (GB, debug sections compressed):
# a machine with less room says so before it starts, not as a linker crash.
declare -A need_gb=([default]=5 [asan]=11 [tsan]=2)
need=0
for preset in "${presets[@]}"; do
  [ -d "build/$preset" ] || need=$(( need + ${need_gb[$preset]:-0} ))
done
mkdir -p build
free_gb=$(df -Pk build | awk 'NR == 2 { print int($4 / 1048576) }')
if [ -n "$free_gb" ] && [ "$free_gb" -lt "$need" ]; then
  echo "=== warning: $free_gb GB free for the build folders, which take about $need GB"
fi

failed=()
summary=()
for preset in "${presets[@]}"; do
  echo "=== $preset ==="
  start=$(date +%s)
  ok=1
  if cmake --preset "$preset" -DQW_WERROR=ON ${QW_GODOT_HEADER_DIR:+-DQW_GODOT_HEADER_DIR="$QW_GODOT_HEADER_DIR"} >/dev/null \
      && cmake --build --preset "$preset" -j "$jobs"; then
    built=$(date +%s)
    ctest --preset "$preset" -j "$jobs" || ok=0
  else
    built=$(date +%s)
    echo "=== $preset: the build failed"
    ok=0
  fi
  end=$(date +%s)
  [ $ok -eq 1 ] || failed+=("$preset")
  line="=== $preset: $(( end - start )) s (configure and build $(( built - start )) s, tests $(( end - built )) s)$([ $ok -eq 1 ] || echo ', FAILED')"
  echo "$line"
  summary+=("$line")
done
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "=== failed: ${failed[*]}"
  exit 1
fi
