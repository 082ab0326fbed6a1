#!/usr/bin/env bash
# Measures the test command: runs scripts/test.sh for the presets named (all
# of them when none is) and prints, per preset, the wall time, the build's
# CPU-minutes from the Ninja log, the test time, the build folder's size and
# the ten most expensive translation units.
#
#   bash scripts/measure.sh [--cold] [--report] [preset ...]
#
#   --cold    fresh build folders and no ccache (the budget's case)
#   --report  no run: report the build folders as they are
#
# QW_JOBS sets the build's parallelism (default: the cores available, which
# `taskset -c 0-7` restricts). A loaded machine inflates every figure; the
# CPU-minutes least.
set -uo pipefail
cd "$(dirname "$0")/.."
cold=0 report=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cold) cold=1; shift ;;
    --report) report=1; shift ;;
    *) break ;;
  esac
done
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(default asan tsan)
log=build/measure.log
mkdir -p build
rc=0
if [ $report -eq 0 ]; then
  if [ $cold -eq 1 ]; then
    export CCACHE_DISABLE=1
    for p in "${presets[@]}"; do rm -rf "build/$p"; done
  fi
  start=$(date +%s)
  bash scripts/test.sh "${presets[@]}" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  echo "=== all: $(( $(date +%s) - start )) s wall, load $(cut -d' ' -f1-3 /proc/loadavg)"
fi
echo
printf '%-8s %10s %10s %10s %10s %10s\n' preset "wall s" "build s" "tests s" "CPU-min" "disk GB"
total=0
for p in "${presets[@]}"; do
  line=$(grep -E "^=== $p: [0-9]+ s" "$log" 2>/dev/null | tail -1)
  wall=$(sed -nE 's/^=== [^:]+: ([0-9]+) s.*/\1/p' <<<"$line")
  build=$(sed -nE 's/.*configure and build ([0-9]+) s.*/\1/p' <<<"$line")
  tests=$(sed -nE 's/.*tests ([0-9]+) s.*/\1/p' <<<"$line")
  cpu=$(python3 scripts/ninja_cost.py --top 0 "build/$p" | sed -nE 's/.*: ([0-9.]+) build CPU-minutes.*/\1/p')
  disk=$(du -sb "build/$p" 2>/dev/null | awk '{printf "%.1f", $1 / 1e9}')
  printf '%-8s %10s %10s %10s %10s %10s\n' "$p" "${wall:--}" "${build:--}" "${tests:--}" "${cpu:--}" "${disk:--}"
  total=$(python3 -c "print(round($total + ${cpu:-0}, 1))")
done
printf '%-8s %10s %10s %10s %10s\n' total "" "" "" "$total"
echo
for p in "${presets[@]}"; do
  python3 scripts/ninja_cost.py --top 10 "build/$p"
done
exit $rc
