#!/usr/bin/env bash
# Runs every libFuzzer target (the asan preset builds them) for longer than ctest does.
#
#   bash scripts/fuzz.sh [seconds per target, default 300] [name filter regex]
#
# Each target starts from its seed corpus in the tree and keeps what it finds
# in build/fuzz/found/<target>/, which later runs start from too. Crashing
# inputs are written to build/fuzz/found/<target>.crash-*; the script stops at
# the first target that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-300}"
filter="${2:-.}"
bash scripts/setup.sh
cmake --preset asan >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The targets and their seed corpora, as ctest knows them.
ctest --preset fuzz -N --show-only=json-v1 | python3 -c '
import json, sys
for t in json.load(sys.stdin)["tests"]:
    cmd = t.get("command") or []
    if len(cmd) > 1 and any(a.startswith("-runs=") for a in cmd):
        print(t["name"], cmd[0], cmd[-1])
' | grep -E "^[^ ]*(${filter})" | while read -r name exe corpus; do
  found="build/fuzz/found/${name}"
  mkdir -p "${found}"
  echo "=== ${name}: ${seconds} s from ${corpus}"
  "${exe}" -max_total_time="${seconds}" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/found/${name}." "${found}" "${corpus}" </dev/null
done
