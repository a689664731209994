#!/usr/bin/env bash
# Benchmark of the solvers' inputs (aggtool export --to ...): dipole targets
# of an 80000-monomer aggregate (cluster-cluster, kf 4.5, Df 1.8, seed 1)
# at 10 dipoles per monomer diameter (about 4.2e7 dipoles, streamed), and
# the sphere formats of the same aggregate. Prints a Markdown table of
# wall, user and system seconds and the peak resident memory of each
# export (the median run by wall time), with the load average beside it.
# A time never fails the script.
#
# Usage: bench/solvers.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-solvers)
#   BENCH_NO_BUILD   1: use the aggtool already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: 4)
#   BENCH_SCRATCH    folder for the files (default: a new one under /tmp);
#                    the dipole targets take about 1.2 GB each
#   REPS             runs of each export (default 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_help "$@"
build=${BENCH_BUILD_DIR:-$root/build-bench-solvers}
reps=${REPS:-3}
bench_build --quiet "$build" aggtool
tool=$build/aggtool
if [ ! -x /usr/bin/time ]; then
  echo "bench/solvers.sh needs GNU time (/usr/bin/time; Debian package time)" >&2
  exit 1
fi
scratch=$(mktemp -d "${BENCH_SCRATCH:-/tmp}/bench-solvers.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

"$tool" batch --npart 80000 --kf 4.5 --df 1.8 --seeds 1 --jobs 1 --out "$scratch/batch" >/dev/null 2>&1
source=$(ls "$scratch"/batch/*.dat)
optics=(--monomer-radius 15nm --wavelength 532nm --index 1.6,0.6)

# One export: "wall user system peak-kB bytes" of the run.
measure() {  # output-name -- export options...
  local out=$scratch/out/$1
  shift
  rm -rf "$scratch/out"
  mkdir -p "$scratch/out"
  /usr/bin/time -f '%e %U %S %M' -o "$scratch/time" "$tool" export "$source" -o "$out" "$@" >/dev/null 2>&1
  local bytes
  bytes=$(du -cb "$scratch"/out/* | tail -1 | cut -f1)
  echo "$(cat "$scratch/time") $bytes"
}

row() {  # label output-name -- export options...
  local label=$1 name=$2 k
  shift 2
  local runs
  runs=$(for ((k = 0; k < reps; ++k)); do measure "$name" "$@"; done | sort -g)
  local median
  median=$(echo "$runs" | sed -n "$(((reps + 1) / 2))p")
  read -r wall user system peak bytes <<<"$median"
  printf '| %s | %.1f | %.3f | %.3f | %.3f | %.0f |\n' "$label" "$(echo "$bytes / 1000000" | bc -l)" \
    "$wall" "$user" "$system" "$(echo "$peak / 1024" | bc -l)"
}

load_before=$(bench_load all)
rows=""
rows+=$(row "ddscat-dipoles, 10 per diameter" shape.dat --to ddscat-dipoles "${optics[@]}" --dipoles-per-diameter 10)$'\n'
rows+=$(row "adda, 10 per diameter" agg.geom --to adda "${optics[@]}" --dipoles-per-diameter 10)$'\n'
rows+=$(row "adda, overlap 0.1, shell 1.5 nm (2 materials)" agg.geom --to adda "${optics[@]}" --index 1.4,0 \
  --overlap 0.1 --coat shell:1.5nm --dipoles-per-diameter 10)$'\n'
rows+=$(row "mstm4 (sphere file, input file)" agg.pos --to mstm4 "${optics[@]}")$'\n'
rows+=$(row "mstm3" agg.pos --to mstm3 "${optics[@]}")$'\n'
rows+=$(row "celes" agg.txt --to celes "${optics[@]}")$'\n'
rows+=$(row "ddscat-spheres" agg.targ --to ddscat-spheres "${optics[@]}" --dipoles-per-diameter 10)$'\n'
rows+=$(row "zeno" agg.bod --to zeno --monomer-radius 15nm)$'\n'
rows+=$(row "spheres (the 'radius x y z' export, for comparison)" agg.txt --to spheres)$'\n'
load_after=$(bench_load all)
dipoles=$("$tool" export "$source" -o "$scratch/count.geom" --to adda "${optics[@]}" --dipoles-per-diameter 10 |
  sed -n 's/^wrote .*: \([0-9]*\) dipoles$/\1/p')
rm -f "$scratch"/count.geom*

echo "80000 monomers (cca, kf 4.5, Df 1.8, seed 1); dipole targets of $dipoles dipoles at 10 per diameter"
echo
printf '| export | MB written | wall s | user s | system s | peak RSS MB |\n|---|---:|---:|---:|---:|---:|\n'
printf '%s' "$rows"
echo
echo "median of $reps runs by wall time; $(nproc) logical CPUs; load average before: $load_before, after: $load_after"
