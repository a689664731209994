#!/usr/bin/env bash
# Ensemble validation of the growth models (not a test): Df and kf of each
# model from ensembles of aggregates, beside the textbook values, and the
# effect of the volume fraction on dlca. Prints a Markdown table; each row
# is one run of growth_validation (see bench/growth_validation.cpp): the
# fit of log N on log(Rg/2) over all aggregates, and that of log(Rg/2) on
# log N (free of the bias that the scatter of Rg gives the first). Rg of the
# centres, monomer radii; kf in the diameter convention
# Rg = 2 (N/kf)^(1/Df), kf' = kf / 2^Df in the radius convention.
# Seeds 1..K of every size.
#
# Usage: bench/growth_validation.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-growth)
#   BENCH_NO_BUILD   1: use the growth_validation already there
#   BENCH_JOBS       rows run side by side, and build jobs (default: 4)
#   QUICK            1: a few seeds and smaller sizes (a few minutes)
# The whole table takes about 15 minutes on 4 jobs; its slowest row is
# rlca at sticking probability 0.001.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_help "$@"
build=${BENCH_BUILD_DIR:-$root/build-bench-growth}
jobs=${BENCH_JOBS:-4}
bench_build --quiet "$build" growth_validation
tool=$build/bench/growth_validation

decades="100,316,1000,3162,10000,31623"
powers="16,64,256,1024,4096,16384,65536"
others="20,100,500,2500,12500,62500"
box="50,100,200,500,1000,2000,5000"
slow="50,100,200,500,1000,2000"
k=20
kb=10
if [ "${QUICK:-0}" = 1 ]; then
  decades="100,316,1000,3162"; powers="16,64,256,1024,4096"; others="20,100,500,2500"
  box="50,100,200,500,1000"; slow="50,100,200,500"; k=5; kb=4
fi
rows=(
  "bpca $k $decades"
  "bcca $k $powers"
  "bcca $k $others"
  "dla $k $decades"
  "dla $k $decades step=0.5"
  "dlca $kb $box volume_fraction=0.0001"
  "dlca $k $box volume_fraction=0.001"
  "dlca $k $box volume_fraction=0.001 step=0.5"
  "dlca $k $box volume_fraction=0.01"
  "dlca $k $box volume_fraction=0.05"
  "dlca 4 20000 volume_fraction=0.001 stop=200 least=50"
  "dlca 4 20000 volume_fraction=0.0001 stop=200 least=50"
  "rlca $kb $box volume_fraction=0.001 sticking=0.05"
  "rlca $kb $box volume_fraction=0.001 sticking=0.01"
  "rlca 4 20000 volume_fraction=0.001 sticking=0.05 stop=200 least=50"
  "rlca 4 $slow volume_fraction=0.001 sticking=0.001"
)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
load_before=$(bench_load all)
start=$(date +%s)
for i in "${!rows[@]}"; do echo "$i ${rows[$i]}"; done |
  xargs -P "$jobs" -L 1 bash -c 'i=$1; shift; nice "$0" "$@" > "'"$scratch"'/$i" 2>&1' "$tool"
echo "| model | settings | aggregates | N | Df, log N on log Rg (95 %) | kf | kf' | Df, log Rg on log N (95 %) | kf | kf' | asphericity | l1/l3 |"
echo "|---|---|---:|---|---|---:|---:|---|---:|---:|---:|---:|"
for i in "${!rows[@]}"; do cat "$scratch/$i"; done
echo
echo "$(( $(date +%s) - start )) s on $jobs jobs; load average before: $load_before, after: $(bench_load all)"
