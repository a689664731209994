#!/usr/bin/env bash
# The two precisions side by side: contacts, pieces, the law, time and
# memory of the same aggregates built in the reference precision (the
# console program's) and in the refined one, case by case.
#
# Usage: bench/precision.sh [quick|full] [-h|--help]
#   quick   only the cases with N <= 10000 (a minute or two)
#   full    every case, up to N = 80000 (the default; some minutes)
#
# Every aggregate is built by `aggtool batch --jobs 1` (one seed), whose
# manifest gives the build's time (the library's build alone, without the
# quality record) and the quality record of the file at tolerance 1e-3:
# the largest contact error (over monomers, |d - 2| to the nearest
# neighbour), the monomers without a contact within 2.001, the pieces of
# the contacts within 2.001 and Rg / law - 1. The CPU seconds (user +
# system) and the peak memory (the largest resident set, GNU time %M) are
# those of the whole aggtool process, quality record included; the load
# average is given at the start and the end (cases run side by side, so
# the build's wall seconds grow with the load, the CPU seconds much less).
# The console program's own peak is given for the reference at the
# largest size.
#
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory with aggtool and aggregate (default:
#                    <project>/build-bench, configured and built here)
#   BENCH_NO_BUILD   1: use the executables already in BENCH_BUILD_DIR
#   BENCH_JOBS       build jobs of the compiler (default: 8)
#   RUNS_AT_ONCE     cases run side by side (default 4)
#   SEED             the seed of every case (default 12345)
#   MAX_N            only the cases with N <= MAX_N
#   BENCH_RESULTS    file that also receives the table (default:
#                    <project>/bench/results/precision-<UTC date-time>.md;
#                    "" for none)
#
# The table (Markdown) goes to standard output, progress to standard error.
# A time is never a failure; the exit status is 0 unless a run failed (3)
# or the usage was wrong (2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"

subset=full
bench_subset "quick full" "$@"
if [ "$subset" = quick ]; then max_n=${MAX_N:-10000}; else max_n=${MAX_N:-80000}; fi
seed=${SEED:-12345}
at_once=${RUNS_AT_ONCE:-4}
build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
for v in max_n seed at_once; do
  [[ ${!v} =~ ^[0-9]+$ ]] || { echo "bench/precision.sh: $v must be a number" >&2; exit 2; }
done

BENCH_JOBS=${BENCH_JOBS:-8}
bench_build "$build_dir" aggregate aggtool
aggtool=$build_dir/aggtool
console=$build_dir/aggregate
for e in "$aggtool" "$console"; do
  [ -x "$e" ] || { echo "bench/precision.sh: missing $e (aggtool needs CLI11)" >&2; exit 3; }
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-precision.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# mode kf N, in the order of the table.
cases=()
for mode in pca cca; do
  for kf in 4.5 1.3; do
    for n in 1000 3000 10000 20000 80000; do
      [ "$n" -le "$max_n" ] && cases+=("$mode $kf $n")
    done
  done
done

# One aggregate: run_one MODE KF N PRECISION writes DIR/result with the
# manifest's cells and the peak memory.
run_one() {
  local mode=$1 kf=$2 n=$3 precision=$4 dir=$scratch/$1-$2-$3-$4
  mkdir -p "$dir"
  local wall cpu kb rc
  bench_timed "$dir/measured" /dev/null "$dir/out.txt" "$dir/err.txt" "$aggtool" batch \
    --npart "$n" --kf "$kf" --df 1.8 --mode "$mode" --seeds "$seed" --precision "$precision" \
    --tol 1e-3 --jobs 1 --out "$dir/b"
  read -r wall cpu kb rc < "$dir/measured"
  if [ "$rc" -ne 0 ]; then
    echo "failed" > "$dir/result"
    return 0
  fi
  python3 - "$dir/b/manifest.csv" "$kb" "$cpu" > "$dir/result" <<'PY'
import csv, sys
rows = [r for r in csv.reader(l for l in open(sys.argv[1]) if not l.startswith('#'))]
head = [h.split(' [')[0] for h in rows[0]]
row = dict(zip(head, rows[1]))
loose = int(row['coordination_histogram'].split(';')[0])
print(row['time'], row['max_contact_error'], loose, row['pieces'], row['rg_over_law'],
      int(sys.argv[2]) / 1024, row['merges_not_combined'], row['misfits'], sys.argv[3])
PY
}
export -f run_one bench_timed
export scratch aggtool seed
load_start=$(bench_load)

echo "== ${#cases[@]} cases in two precisions, $at_once at a time" >&2
for c in "${cases[@]}"; do
  for p in reference refined; do echo "$c $p"; done
done | xargs -P "$at_once" -L 1 bash -c 'echo "   $0 $1 N=$2 $3" >&2; run_one "$0" "$1" "$2" "$3"'

# The console program's own peak at the largest size, particle-cluster.
console_note=""
if [ "$max_n" -ge 80000 ]; then
  d=$scratch/console; mkdir -p "$d"
  printf 'peak\r\n80000 80000 4.5 1.8 1 %s\r\nout.dat\r\n' "$seed" > "$d/input_.dat"
  echo "   console program, particle-cluster N=80000 kf=4.5" >&2
  printf '\n\n' > "$d/stdin"
  ( cd "$d" && bench_timed "$d/measured" "$d/stdin" /dev/null "$d/err.txt" "$console" )
  read -r secs cpu kb _ < "$d/measured"
  console_note="The console program itself (reference, particle-cluster, N = 80000, kf 4.5): $secs s wall, $cpu s CPU, peak $(awk -v k="$kb" 'BEGIN { printf "%.1f", k / 1024 }') MB."
fi

fmt() { awk -v v="$1" 'BEGIN { if (v == "") print "—"; else if (v + 0 == 0) print "0"; else printf "%.2g", v }'; }
rows=()
status=0
for c in "${cases[@]}"; do
  read -r mode kf n <<< "$c"
  line="| $mode | $n | $kf"
  for p in reference refined; do
    r=$(cat "$scratch/$mode-$kf-$n-$p/result")
    if [ "$r" = failed ]; then line="$line | failed | | | | | | "; status=3; continue; fi
    read -r secs err loose pieces rgl mb merges misfits cpu_s <<< "$r"
    line="$line | $(fmt "$err") | $loose | $pieces | $(fmt "$(awk -v x="$rgl" 'BEGIN { print x - 1 }')") | $(awk -v s="$secs" 'BEGIN { printf "%.3g", s }') | $(awk -v s="$cpu_s" 'BEGIN { printf "%.3g", s }') | $(awk -v m="$mb" 'BEGIN { printf "%.1f", m }')"
  done
  rows+=("$line |")
done

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || echo unknown)
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
table=$(
  echo "Machine: $cpu, $(nproc) logical CPUs, load average $load_start at the start and $(bench_load) at the end; commit $commit; $(date -u '+%Y-%m-%d %H:%M UTC'); seed $seed, Df 1.8, $at_once runs at a time."
  echo
  echo "Per precision: largest contact error (max over monomers of |d - 2|, d the distance to the nearest neighbour; six decimals of the file), monomers without a contact within 2.001, pieces of the contacts within 2.001, Rg / law - 1, wall seconds of the build (the manifest's), CPU seconds and peak MB of the whole aggtool batch process."
  echo
  echo "| mode | N | kf | reference: contact error | no contact | pieces | Rg/law - 1 | s | CPU s | MB | refined: contact error | no contact | pieces | Rg/law - 1 | s | CPU s | MB |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
  [ -z "$console_note" ] || { echo; echo "$console_note"; }
)
printf '%s\n' "$table"
results=${BENCH_RESULTS-$root/bench/results/precision-$(date -u '+%Y%m%d-%H%M%S').md}
if [ -n "$results" ]; then
  mkdir -p "$(dirname "$results")"
  printf '%s\n' "$table" > "$results"
  echo "== table also written to $results" >&2
fi
exit $status
