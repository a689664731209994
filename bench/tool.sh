#!/usr/bin/env bash
# Benchmark of aggtool: a batch of 200 aggregates of 300 monomers
# (cluster-cluster, kf 4.5, Df 1.8) with one job and with one job per core,
# the same with 2000 aggregates (where the start of the run weighs less),
# and the report of an 80000-monomer aggregate of each mode, and the summary
# of a batch (report --manifest): of the 2000 cluster-cluster aggregates, of
# 2000 particle-cluster ones (which reads every file for the law along their
# growth), and with --analyze (the projections and hydrodynamic radii of
# every file) of the 2000 and of 20 aggregates of 10000 monomers. Prints a
# Markdown table of the wall time and the CPU time (user + system, all
# threads) of each, with the load average just before it; optionally beside
# the aggtool of another checkout (the sources before a change) and beside
# busy processes of its own. A time never fails the script.
#
# Usage: bench/tool.sh [-h|--help]
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench-tool)
#   BENCH_NO_BUILD   1: use the aggtool already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: 4)
#   BENCH_CORES      jobs of the parallel batch (default: nproc)
#   BENCH_BEFORE     another checkout (a folder with its sources): its
#                    aggtool runs each case just before the current one
#   BENCH_BEFORE_BUILD_DIR  its build directory (default:
#                    <BENCH_BEFORE>/build-bench-tool); BENCH_BEFORE_NO_BUILD=1
#                    uses the aggtool already there
#   BENCH_BUSY       busy processes of the script's own beside the runs,
#                    ended by their process ids at the end (default 0)
#   REPS             runs of each timing; the medians are shown (default 5)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
bench_help "$@"
build=${BENCH_BUILD_DIR:-$root/build-bench-tool}
cores=${BENCH_CORES:-$(nproc)}
reps=${REPS:-5}
busy=${BENCH_BUSY:-0}
[ -x /usr/bin/time ] || { echo "bench/tool.sh needs GNU time (/usr/bin/time; Debian package time)" >&2; exit 2; }
bench_build "$build" aggtool
tools=("current:$(cd "$build" && pwd)/aggtool")
if [ -n "${BENCH_BEFORE:-}" ]; then
  before_src=$(cd "$BENCH_BEFORE" && pwd)
  before_build=${BENCH_BEFORE_BUILD_DIR:-$before_src/build-bench-tool}
  if [ "${BENCH_BEFORE_NO_BUILD:-0}" != 1 ]; then
    bench_build_checkout "$before_src" "$before_build" aggtool >/dev/null
  fi
  tools=("before:$(cd "$before_build" && pwd)/aggtool" "${tools[@]}")
fi
for t in "${tools[@]}"; do
  [ -x "${t#*:}" ] || { echo "bench/tool.sh: missing ${t#*:}" >&2; exit 3; }
done
scratch=$(mktemp -d)
cleanup() { bench_busy_stop; rm -rf "$scratch"; }
trap cleanup EXIT
trap 'exit 130' INT TERM
if [ "$busy" -gt 0 ]; then bench_busy_start "$busy"; sleep 2; fi

# timing TOOL ARGS...: median wall and CPU seconds of REPS runs, and the load
# average before the first: "wall cpu load".
timing() {
  local tool=$1 k walls="" cpus="" load wall cpu _kb _rc
  shift
  load=$(bench_load)
  for ((k = 0; k < reps; ++k)); do
    rm -rf "$scratch/b"
    bench_timed "$scratch/t" /dev/null /dev/null /dev/null "$tool" "$@"
    read -r wall cpu _kb _rc < "$scratch/t"
    walls+=" $wall"; cpus+=" $cpu"
  done
  echo "$(bench_median $walls) $(bench_median $cpus) $load"
}

load_before=$(bench_load all)
rows=""
declare -A one_job_wall=()
for count in 200 2000; do
  for jobs in 1 "$cores"; do
    for t in "${tools[@]}"; do
      name=${t%%:*} tool=${t#*:}
      read -r wall cpu load < <(timing "$tool" batch --npart 300 --kf 4.5 --df 1.8 --seeds "1-$count" \
        --jobs "$jobs" --out "$scratch/b")
      [ "$jobs" != 1 ] || one_job_wall[$name]=$wall
      rows+=$(printf '| batch %s x 300, cca, kf 4.5, Df 1.8 | %s | %s | %.3f | %.3f | %.0f | %.2fx | %s |' \
        "$count" "$name" "$jobs" "$wall" "$cpu" "$(echo "$count / $wall" | bc -l)" \
        "$(echo "${one_job_wall[$name]} / $wall" | bc -l)" "$load")$'\n'
    done
  done
done
current=${tools[-1]#*:}
"$current" batch --npart 80000 --kf 4.5 --df 1.8 --seeds 1 --jobs 1 --out "$scratch/big" >/dev/null 2>&1
big=$(ls "$scratch"/big/*.dat)
"$current" batch --npart 80000 --kf 4.5 --df 1.8 --mode pca --seeds 1 --jobs 1 --out "$scratch/bigp" >/dev/null 2>&1
bigp=$(ls "$scratch"/bigp/*.dat)
# The summaries: the folder of the last batch of 2000 (cluster-cluster),
# 2000 particle-cluster aggregates and 20 cluster-cluster ones of 10000.
"$current" batch --npart 300 --kf 4.5 --df 1.8 --mode pca --seeds 1-2000 --jobs "$cores" --out "$scratch/p" >/dev/null 2>&1
"$current" batch --npart 10000 --kf 4.5 --df 1.8 --seeds 1-20 --jobs "$cores" --out "$scratch/m" >/dev/null 2>&1
cp -r "$scratch/b" "$scratch/s"
# row CASE JOBS AGGREGATES ARGS...: a row of each aggtool for the command ARGS.
row() {
  local what=$1 jobs=$2 count=$3 t wall cpu load rate
  shift 3
  for t in "${tools[@]}"; do
    read -r wall cpu load < <(timing "${t#*:}" "$@")
    rate=""
    [ -z "$count" ] || rate=$(printf '%.2f' "$(echo "$count / $wall" | bc -l)")
    rows+=$(printf '| %s | %s | %s | %.3f | %.3f | %s | | %s |' "$what" "${t%%:*}" "$jobs" "$wall" \
      "$cpu" "$rate" "$load")$'\n'
  done
}
row "report of 80000 monomers (cca, kf 4.5, Df 1.8, seed 1)" 1 "" report "$big"
row "report of 80000 monomers (pca, kf 4.5, Df 1.8, seed 1)" 1 "" report "$bigp"
row "report --manifest of 2000 x 300 (cca)" 1 2000 report --manifest "$scratch/s"
row "report --manifest of 2000 x 300 (pca: the growth of every file)" 1 2000 report --manifest "$scratch/p"
row "report --manifest --analyze of 2000 x 300 (cca)" "$cores" 2000 report --manifest "$scratch/s" \
  --analyze --threads "$cores"
row "report --manifest --analyze of 20 x 10000 (cca)" "$cores" 20 report --manifest "$scratch/m" \
  --analyze --threads "$cores"
load_after=$(bench_load all)
bench_busy_stop

printf '| case | aggtool | jobs | wall s | CPU s | aggregates/s | speed-up (wall) | load |\n'
printf '|---|---|---:|---:|---:|---:|---:|---:|\n'
printf '%s' "$rows"
echo
busy_note=""
[ "$busy" -eq 0 ] || busy_note="; beside $busy busy processes of the script's own"
before_note=""
[ -z "${BENCH_BEFORE:-}" ] || before_note="; before: $before_src (commit $(bench_commit "$before_src"))"
echo "median of $reps runs (wall and CPU seconds each their own median; CPU: user + system of all threads); $(nproc) logical CPUs; load average before: $load_before, after: $load_after$busy_note; current: commit $(bench_commit "$root")$before_note"
