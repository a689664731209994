#!/usr/bin/env bash
# Benchmark of aggtool: a batch of 200 aggregates of 300 monomers
# (cluster-cluster, kf 4.5, Df 1.8) with one job and with one job per core,
# the same with 2000 aggregates (where the start of the run weighs less),
# the report of an 80000-monomer aggregate of each mode, and the summary of
# a batch (report --manifest): of the 2000 cluster-cluster aggregates, of
# 2000 particle-cluster ones (which reads every file for the law along
# their growth), and with --analyze (the projections and hydrodynamic
# radii of every file) of the 2000 and of 20 aggregates of 10000 monomers.
# Prints a Markdown table with the load average of the machine, which the
# speed-up depends on. A time never fails the script.
#
# Usage: bench/tool.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-tool)
#   BENCH_NO_BUILD   1: use the aggtool already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: 8)
#   BENCH_CORES      jobs of the parallel batch (default: nproc)
#   REPS             runs of each timing; the median is shown (default 5)
set -euo pipefail
if [ "${1:-}" = "-h" ] || [ "${1:-}" = "--help" ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 0
fi
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$root/build-bench-tool}
cores=${BENCH_CORES:-$(nproc)}
reps=${REPS:-5}
if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j "${BENCH_JOBS:-8}" --target aggtool >/dev/null
fi
tool=$build/aggtool
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

seconds() {  # runs "$@", prints its wall time in seconds
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

batch_time() {  # aggregates jobs -> median seconds of the batch
  local count=$1 jobs=$2 k
  for ((k = 0; k < reps; ++k)); do
    rm -rf "$scratch/b"
    seconds "$tool" batch --npart 300 --kf 4.5 --df 1.8 --seeds "1-$count" --jobs "$jobs" --out "$scratch/b"
  done | median
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=""
for count in 200 2000; do
  t1=$(batch_time "$count" 1)
  tn=$(batch_time "$count" "$cores")
  rows+=$(printf '| batch %s x 300, cca, kf 4.5, Df 1.8 | 1 | %.3f | %.0f | 1.00x |\n' "$count" "$t1" \
    "$(echo "$count / $t1" | bc -l)")
  rows+=$(printf '\n| batch %s x 300, cca, kf 4.5, Df 1.8 | %s | %.3f | %.0f | %.2fx |\n' "$count" \
    "$cores" "$tn" "$(echo "$count / $tn" | bc -l)" "$(echo "$t1 / $tn" | bc -l)")
  rows+=$'\n'
done
"$tool" batch --npart 80000 --kf 4.5 --df 1.8 --seeds 1 --jobs 1 --out "$scratch/big" >/dev/null 2>&1
big=$(ls "$scratch"/big/*.dat)
tr=$(for ((k = 0; k < reps; ++k)); do seconds "$tool" report "$big"; done | median)
"$tool" batch --npart 80000 --kf 4.5 --df 1.8 --mode pca --seeds 1 --jobs 1 --out "$scratch/bigp" >/dev/null 2>&1
bigp=$(ls "$scratch"/bigp/*.dat)
tp=$(for ((k = 0; k < reps; ++k)); do seconds "$tool" report "$bigp"; done | median)

# The summaries: the folder of the last batch of 2000 (cluster-cluster),
# 2000 particle-cluster aggregates and 20 cluster-cluster ones of 10000.
summary_time() {  # folder options... -> median seconds of report --manifest
  local dir=$1 k
  shift
  for ((k = 0; k < reps; ++k)); do seconds "$tool" report --manifest "$dir" "$@"; done | median
}
"$tool" batch --npart 300 --kf 4.5 --df 1.8 --mode pca --seeds 1-2000 --jobs "$cores" --out "$scratch/p" >/dev/null 2>&1
"$tool" batch --npart 10000 --kf 4.5 --df 1.8 --seeds 1-20 --jobs "$cores" --out "$scratch/m" >/dev/null 2>&1
ts=$(summary_time "$scratch/b")
tsp=$(summary_time "$scratch/p")
tsa=$(summary_time "$scratch/b" --analyze --threads "$cores")
tma=$(summary_time "$scratch/m" --analyze --threads "$cores")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

printf '| case | jobs | seconds | aggregates/s | speed-up |\n|---|---:|---:|---:|---:|\n'
printf '%s' "$rows"
printf '| report of 80000 monomers (cca, kf 4.5, Df 1.8, seed 1) | 1 | %.3f | | |\n' "$tr"
printf '| report of 80000 monomers (pca, kf 4.5, Df 1.8, seed 1) | 1 | %.3f | | |\n' "$tp"
printf '| report --manifest of 2000 x 300 (cca) | 1 | %.3f | %.0f | |\n' "$ts" "$(echo "2000 / $ts" | bc -l)"
printf '| report --manifest of 2000 x 300 (pca: the growth of every file) | %s | %.3f | %.0f | |\n' \
  "$cores" "$tsp" "$(echo "2000 / $tsp" | bc -l)"
printf '| report --manifest --analyze of 2000 x 300 (cca) | %s | %.3f | %.0f | |\n' "$cores" "$tsa" \
  "$(echo "2000 / $tsa" | bc -l)"
printf '| report --manifest --analyze of 20 x 10000 (cca) | %s | %.3f | %.2f | |\n' "$cores" "$tma" \
  "$(echo "20 / $tma" | bc -l)"
echo
echo "median of $reps runs; $(nproc) logical CPUs; load average before: $load_before, after: $load_after"
