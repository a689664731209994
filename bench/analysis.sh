#!/usr/bin/env bash
# Benchmark of the analyses of one aggregate: S(q) at 200 q values, R_h by
# Kirkwood-Riseman, the capacitance to 0.1 % by walks on spheres and the
# projected area over 100 orientations, for cluster-cluster aggregates of
# 1000, 10000 and 80000 monomers (kf 4.46, Df 1.78, seed 1), on one thread
# and on all cores. Prints a Markdown table of wall and CPU seconds with
# the load average after each row (the machine may be shared: the speed-up
# depends on it). A time never fails the script.
#
# Usage: bench/analysis.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-analysis)
#   BENCH_NO_BUILD   1: use the analysis_bench already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: 8)
#   BENCH_CORES      threads of the parallel runs (default: nproc)
#   BENCH_SIZES      aggregate sizes (default: "1000 10000 80000")
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_help "$@"
build=${BENCH_BUILD_DIR:-$root/build-bench-analysis}
cores=${BENCH_CORES:-$(nproc)}
sizes=${BENCH_SIZES:-1000 10000 80000}
BENCH_JOBS=${BENCH_JOBS:-8}
bench_build --quiet "$build" analysis_bench
echo "load average before: $(bench_load all); $(nproc) logical CPUs"
echo
printf '| N | quantity | threads | wall s | CPU s | result | load average after |\n'
printf '|---:|---|---:|---:|---:|---|---|\n'
for n in $sizes; do
  for threads in 1 "$cores"; do
    "$build/bench/analysis_bench" "$threads" "$n"
  done
done
