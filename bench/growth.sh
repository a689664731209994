#!/usr/bin/env bash
# Benchmark of the growth models (src/growth), one build at a time on one
# thread: each model at N 1000, 10000 and 80000 (dlca and rlca at volume
# fraction 1e-3, rlca with sticking probability 0.05, and at 10000 with
# the default 0.01), and dlca's cost as it grows with N and with the
# volume fraction. Prints a Markdown table of CPU and wall seconds, the
# moves made (steps of walks, lines drawn) and the target where there is
# one, with the load average of the machine before and after. A time never
# fails the script.
#
# Usage: bench/growth.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-growth)
#   BENCH_NO_BUILD   1: use the growth_bench already there
#   BENCH_JOBS       parallel build jobs (default: 4)
#   REPS             builds of each case, seeds 1..REPS; the median time is
#                    shown (default 1)
#   QUICK            1: leave out the cases above 10000 monomers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_help "$@"
build=${BENCH_BUILD_DIR:-$root/build-bench-growth}
reps=${REPS:-1}
bench_build --quiet "$build" growth_bench
tool=$build/bench/growth_bench

# model N target settings...
cases=(
  "bpca 1000 -" "bpca 10000 -" "bpca 80000 2"
  "bcca 1000 -" "bcca 10000 -" "bcca 80000 2"
  "dla 1000 -" "dla 10000 -" "dla 80000 20"
  "dlca 1000 - volume_fraction=0.001" "dlca 3000 - volume_fraction=0.001"
  "dlca 10000 60 volume_fraction=0.001" "dlca 30000 - volume_fraction=0.001"
  "dlca 80000 - volume_fraction=0.001"
  "dlca 10000 - volume_fraction=0.0001" "dlca 10000 - volume_fraction=0.01"
  "dlca 10000 - volume_fraction=0.05"
  "rlca 1000 - volume_fraction=0.001 sticking=0.05" "rlca 10000 - volume_fraction=0.001 sticking=0.05"
  "rlca 80000 - volume_fraction=0.001 sticking=0.05"
  "rlca 10000 - volume_fraction=0.001 sticking=0.01"
)
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

load_before=$(bench_load all)
echo "| model | N | settings | CPU s | wall s | moves | moves / N | target s |"
echo "|---|---:|---|---:|---:|---:|---:|---:|"
for c in "${cases[@]}"; do
  read -r model n target settings <<<"$c"
  if [ "${QUICK:-0}" = 1 ] && [ "$n" -gt 10000 ]; then continue; fi
  lines=$(for ((seed = 1; seed <= reps; ++seed)); do
    # shellcheck disable=SC2086
    "$tool" "$model" "$n" seed="$seed" $settings || echo "failed"
  done)
  if grep -q failed <<<"$lines"; then
    echo "| $model | $n | ${settings:--} | failed | | | | $target |"
    continue
  fi
  cpu=$(awk '{print $6}' <<<"$lines" | median)
  wall=$(awk '{print $8}' <<<"$lines" | median)
  moves=$(awk '{print $12}' <<<"$lines" | median)
  printf '| %s | %s | %s | %.3f | %.3f | %s | %.1f | %s |\n' "$model" "$n" "${settings:--}" "$cpu" \
    "$wall" "$moves" "$(echo "$moves / $n" | bc -l)" "$target"
done
echo
echo "median of $reps build(s) (seeds 1..$reps); one thread; $(nproc) logical CPUs;" \
  "load average before: $load_before, after: $(bench_load all)"
