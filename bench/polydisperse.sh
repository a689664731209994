#!/usr/bin/env bash
# Benchmark of polydisperse monomers: aggregates of lognormal radii
# (sigma_g 1.2 and 1.5) against the refined build of equal spheres of the
# same law, built in the same run, case by case, in both modes. Each build
# is one run of bench/polydisperse_run (one aggregate, one thread): the
# wall and CPU seconds of the build itself (the radii's draws included,
# the check not), beside the load average of the moment, and its
# judgement by the contacts at tolerance 1e-5 (gap d - a_i - a_j from the
# doubles): pieces, the largest contact error, overlapping pairs, and the
# mass-weighted Rg over the law.
#
# Usage: bench/polydisperse.sh [quick|full|laws] [-h|--help]
#   quick   only the cases with N <= 3000 (a minute or so)
#   full    N = 1000, 3000, 10000, 30000, 80000 (the default; some minutes)
#   laws    instead, the table of clean laws: for each mode, sigma_g
#           (SIGMAS, default "1.1 1.2 1.5"), Df (1.6 1.8 2.0 2.2 2.5) and
#           kf (1.3 2 3 4.5 6 8), SEEDS aggregates of N = LAW_N monomers
#           (default 10 of 1000, seeds 1..10), JOBS of them at a time
#           (default 3): how many are clean (no merge that exhausted its
#           trials, no monomer that did not fit, one piece, every contact
#           within 1e-5, no overlap, mass-weighted Rg within 1e-3 of the
#           law), in brackets how many are sound whatever was reported
#           (one piece, every contact within 1e-5, no overlap, Rg within
#           1e-3 of the law), and the mean counts of those two reports
#
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench)
#   BENCH_NO_BUILD   1: use the polydisperse_run already built there
#   BENCH_JOBS       parallel build jobs (default 4)
#   KF, DF           the law (default 4.5 and 1.8)
#   SEED             the seed of every case (default 12345)
#   MAX_N            only the cases with N <= MAX_N
#   MODES            "pca cca" (the default), or one of them
#
# The table (Markdown) goes to standard output, progress to standard
# error. A time is never a failure; the exit status is 0 unless a build
# failed (3) or the usage was wrong (2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"

subset=full
bench_subset "quick full laws" "$@"
if [ "$subset" = quick ]; then max_n=${MAX_N:-3000}; else max_n=${MAX_N:-80000}; fi
build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
kf=${KF:-4.5}
df=${DF:-1.8}
seed=${SEED:-12345}
modes=${MODES:-pca cca}
[[ $max_n =~ ^[0-9]+$ && $seed =~ ^-?[0-9]+$ ]] || { echo "bench/polydisperse.sh: MAX_N and SEED are integers" >&2; exit 2; }

bench_build "$build_dir" polydisperse_run
exe=$build_dir/bench/polydisperse_run
[ -x "$exe" ] || { echo "bench/polydisperse.sh: missing $exe" >&2; exit 3; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/polydisperse-bench.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

# field NAME LINE: the value of NAME=value in LINE.
field() { printf '%s\n' "$2" | tr ' ' '\n' | sed -n "s/^$1=//p"; }

# run_one MODE N RADII: sets r_wall, r_cpu, r_load and r_line (the
# program's own line).
run_one() {
  r_load=$(bench_load)
  if ! "$exe" "$1" "$2" "$kf" "$df" "$3" "$seed" check > "$scratch/out" 2> "$scratch/err"; then
    echo "bench/polydisperse.sh: $1 N=$2 $3 failed: $(cat "$scratch/err")" >&2
    exit 3
  fi
  r_line=$(cat "$scratch/out")
  r_wall=$(field build_wall "$r_line")
  r_cpu=$(field build_cpu "$r_line")
}

# laws_table: the table of clean laws (see the usage).
laws_table() {
  local seeds=${SEEDS:-10} n=${LAW_N:-1000} jobs=${JOBS:-3}
  local sigmas=${SIGMAS:-1.1 1.2 1.5} dfs="1.6 1.8 2.0 2.2 2.5" kfs="1.3 2 3 4.5 6 8"
  for mode in $modes; do
    for sg in $sigmas; do for d in $dfs; do for k in $kfs; do for s in $(seq 1 "$seeds"); do
      echo "$mode $sg $d $k $s"
    done; done; done; done
  done > "$scratch/jobs"
  echo "== $(wc -l < "$scratch/jobs") aggregates of $n monomers, $jobs at a time" >&2
  # One line per aggregate: mode sigma_g Df kf seed, then the program's fields.
  xargs -P "$jobs" -L 1 sh -c 'printf "%s %s %s %s %s %s\n" "$1" "$2" "$3" "$4" "$5" \
      "$("$0" "$1" '"$n"' "$4" "$3" lognormal:"$2" "$5" check | tr "\n" " ")"' "$exe" \
      < "$scratch/jobs" > "$scratch/results"
  echo "Clean laws at N = $n: clean aggregates of $seeds (seeds 1 to $seeds), in brackets those one piece with every contact within 1e-5, no overlap and Rg within 1e-3 of the law whatever was reported, and the mean numbers of merges that exhausted their trials and of monomers that did not fit; lognormal radii; $(date -u '+%Y-%m-%d %H:%M UTC')."
  for mode in $modes; do
    echo
    printf '| %s | sigma_g | Df |' "$mode"
    for k in $kfs; do printf ' kf %s |' "$k"; done
    printf '\n|---|---:|---:|'
    for k in $kfs; do printf -- '---:|'; done
    printf '\n'
    for sg in $sigmas; do for d in $dfs; do
      printf '| %s | %s | %s |' "$mode" "$sg" "$d"
      for k in $kfs; do
        awk -v m="$mode" -v s="$sg" -v d="$d" -v k="$k" '
          $1 == m && $2 == s && $3 == d && $4 == k {
            f = ""; for (i = 6; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
            total++; nc += v["not_combined"]; mf += v["misfits"]
            sound = v["pieces"] == 1 && v["worst_contact"] + 0 <= 1e-5 && v["overlaps"] == 0 &&
                    v["rg_over_law"] >= 0.999 && v["rg_over_law"] <= 1.001
            if (sound) touching++
            if (sound && v["not_combined"] == 0 && v["misfits"] == 0) clean++
          }
          END { printf " %d/%d [%d] (%.3g; %.3g) |", clean, total, touching, nc / total, mf / total }' "$scratch/results"
      done
      printf '\n'
    done; done
  done
}
if [ "$subset" = laws ]; then laws_table; exit 0; fi

echo "Polydisperse builds against the refined equal-sphere build of the same law (kf $kf, Df $df, seed $seed), one thread each; $(nproc) CPUs, $(uname -m), $(date -u '+%Y-%m-%d %H:%M UTC')."
echo
echo "| mode | N | radii | wall s | CPU s | wall / equal | load | not combined | misfits | pieces | contact error | overlaps | Rg / law |"
echo "|---|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for mode in $modes; do
  for n in 1000 3000 10000 30000 80000; do
    [ "$n" -le "$max_n" ] || continue
    equal_wall=""
    for radii in equal lognormal:1.2 lognormal:1.5; do
      echo "== $mode N=$n $radii" >&2
      run_one "$mode" "$n" "$radii"
      [ "$radii" = equal ] && equal_wall=$r_wall
      ratio=$(awk -v a="$r_wall" -v b="$equal_wall" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "" }')
      echo "| $mode | $n | $radii | $r_wall | $r_cpu | $ratio | $r_load | $(field not_combined "$r_line") | $(field misfits "$r_line") | $(field pieces "$r_line") | $(field worst_contact "$r_line") | $(field overlaps "$r_line") | $(field rg_over_law "$r_line") |"
    done
  done
done
