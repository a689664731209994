#!/usr/bin/env bash
# Benchmark of the indexed build (aggregate) against the build with the plain
# complete searches (aggregate_plain), run side by side, case by case; each
# particle-cluster case also against its floor (bench/floor: the recentring
# pass alone that every added monomer costs, grown to the same N with the
# same law), measured in the same run.
#
# Usage: bench/run.sh [quick|full] [cc|pc] [-h|--help]
#   quick   only the cases with N <= 3000 (about a minute plus the build)
#   full    every case (the default)
#   cc, pc  only cluster-cluster (iccmod 0) or particle-cluster (iccmod 1)
#
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench)
#   BENCH_NO_BUILD   1: use the executables already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: nproc)
#   BENCH_SCRATCH    directory for the runs (default: a new mktemp -d,
#                    removed at the end unless BENCH_KEEP=1)
#   BENCH_KEEP       1: keep the run directories (inputs, outputs, console)
#   BENCH_RESULTS    file that also receives the table (default:
#                    <project>/bench/results/<UTC date-time>.md; "" for none)
#   BENCH_CPU        pin every run to this CPU with taskset (default: no pin)
#   SEED             iseed of every case (default 12345)
#   MAX_N            run only the cases with N <= MAX_N (quick sets 3000)
#   FLOOR            0: measure no floor (default 1)
#   PLAIN_LIMIT      seconds after which a plain run is stopped (default 300;
#                    0 runs no plain build at all)
#   PLAIN_GROWTH     exponent p of the plain-time estimate t * (N/N0)^p that
#                    skips a plain run expected to exceed PLAIN_LIMIT
#                    (default 1.5)
#   INDEXED_LIMIT    seconds after which an indexed run is stopped (default
#                    3600; 0 for no limit)
#   REPS             runs of a case and build whose first run took less than
#                    REPEAT_BELOW seconds (default 5); the median time is shown
#   REPEAT_BELOW     see REPS (default 1)
#
# The table (Markdown) goes to standard output, progress to standard error.
# Exit status: 0 when every pair of runs that both finished gave the same
# bytes, 1 when any differed (or a build differed from its own repeat),
# 3 when a run failed with an error status; 2 for a usage error. A time is
# never a failure: a run stopped at its limit is reported as "> limit".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

usage() { sed -n '2,/^set -euo/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//'; }

subset=full
modes_wanted="0 1"
for arg in "$@"; do
  case "$arg" in
    quick) subset=quick ;;
    full) subset=full ;;
    cc|CC) modes_wanted="0" ;;
    pc|PC) modes_wanted="1" ;;
    -h|--help) usage; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$arg'" >&2; usage >&2; exit 2 ;;
  esac
done

build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
jobs=${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}
seed=${SEED:-12345}
plain_limit=${PLAIN_LIMIT:-300}
plain_growth=${PLAIN_GROWTH:-1.5}
indexed_limit=${INDEXED_LIMIT:-3600}
reps=${REPS:-5}
repeat_below=${REPEAT_BELOW:-1}
if [ "$subset" = quick ]; then max_n=${MAX_N:-3000}; else max_n=${MAX_N:-80000}; fi

for v in seed plain_limit indexed_limit reps max_n; do
  if ! [[ ${!v} =~ ^-?[0-9]+$ ]]; then
    echo "bench/run.sh: $v must be an integer, got '${!v}'" >&2; exit 2
  fi
done
[ "$reps" -ge 1 ] || reps=1

pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi

# The sources measured: the commit and the time of the build.
commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
if [ -n "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null || true)" ]; then
  commit="$commit with uncommitted changes"
fi
when=$(date -u '+%Y-%m-%d %H:%M UTC')

# --- build -----------------------------------------------------------------
if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  echo "== building Release in $build_dir" >&2
  cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release \
        -DAGGREGATE_BUILD_TESTS=OFF -DAGGREGATE_BUILD_PLAIN=ON >&2
  cmake --build "$build_dir" -j "$jobs" --target aggregate aggregate_plain floor >&2
fi
exe_floor=$build_dir/bench/floor
measure_floor=${FLOOR:-1}
if [ "$measure_floor" = 1 ] && [ ! -x "$exe_floor" ]; then
  echo "bench/run.sh: no $exe_floor; the floor columns stay empty" >&2; measure_floor=0
fi
exe_indexed=$build_dir/aggregate
exe_plain=$build_dir/aggregate_plain
for e in "$exe_indexed" "$exe_plain"; do
  [ -x "$e" ] || { echo "bench/run.sh: missing executable $e" >&2; exit 3; }
done

load_start=$(awk '{ print $1 }' /proc/loadavg 2>/dev/null || echo "?")

# --- scratch ---------------------------------------------------------------
if [ -n "${BENCH_SCRATCH:-}" ]; then
  scratch=$BENCH_SCRATCH; mkdir -p "$scratch"; own_scratch=0
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-bench.XXXXXX"); own_scratch=1
fi
cleanup() {
  if [ "$own_scratch" = 1 ] && [ "${BENCH_KEEP:-0}" != 1 ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
printf '\n\n' > "$scratch/stdin"   # Enter at each of the two pauses

# --- one measured run ------------------------------------------------------
# run_once EXE DIR LIMIT: runs EXE in DIR (which holds input_.dat); sets
# r_status (ok | timeout | error), r_rc, r_secs (wall), r_kb (peak RSS).
run_once() {
  local exe=$1 dir=$2 limit=$3 t0 t1 rc=0
  local -a tmo=()
  [ "$limit" -gt 0 ] && tmo=(timeout -k 10 "$limit")
  t0=$EPOCHREALTIME
  ( cd "$dir" && "${tmo[@]}" "${pin[@]}" /usr/bin/time -f "%e %M" -o "$dir/time.txt" \
      "$exe" < "$scratch/stdin" > "$dir/console.txt" 2> "$dir/stderr.txt" ) || rc=$?
  t1=$EPOCHREALTIME
  r_rc=$rc
  r_secs=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f", b - a }')
  r_kb=0
  if [ -s "$dir/time.txt" ]; then
    # GNU time prints "Command exited with non-zero status N" first then.
    r_kb=$(tail -n 1 "$dir/time.txt" | awk '{ print $2 }')
  fi
  if [ "$rc" -eq 0 ]; then r_status=ok
  elif [ "${#tmo[@]}" -gt 0 ] && { [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; }; then r_status=timeout
  else r_status=error
  fi
}

# Launch cost of the wrappers, measured with /bin/true (not subtracted).
overhead_ms=$(
  d=$scratch/overhead; mkdir -p "$d"; best=""
  for _ in 1 2 3 4 5; do
    t0=$EPOCHREALTIME
    ( cd "$d" && timeout -k 10 60 "${pin[@]}" /usr/bin/time -f "%e %M" -o "$d/time.txt" \
        /bin/true < "$scratch/stdin" > /dev/null 2>&1 ) || true
    t1=$EPOCHREALTIME
    best=$(awk -v a="$t0" -v b="$t1" -v m="$best" \
      'BEGIN { x = (b - a) * 1000; if (m == "" || x < m) m = x; printf "%.1f", m }')
  done
  echo "$best"
)

# median_of X...: the median of the numbers given.
median_of() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    if (NR % 2) m = a[(NR + 1) / 2]; else m = (a[NR / 2] + a[NR / 2 + 1]) / 2; printf "%.6f", m }'
}

# run_case BUILD EXE CASEDIR LIMIT: first run, and repeats when it was short.
# Sets c_status, c_rc, c_secs (median), c_mb (largest peak), c_runs,
# c_selfsame (1 when every repeat gave the first run's bytes).
run_case() {
  local build=$1 exe=$2 cdir=$3 limit=$4 k times="" kbmax=0
  local ref=$cdir/$build
  rm -rf "$ref"; mkdir -p "$ref"; cp "$cdir/input_.dat" "$ref/"
  run_once "$exe" "$ref" "$limit"
  c_status=$r_status; c_rc=$r_rc; c_runs=1; c_selfsame=1
  times=$r_secs; kbmax=$r_kb
  if [ "$c_status" = ok ] && awk -v s="$r_secs" -v b="$repeat_below" 'BEGIN { exit !(s < b) }'; then
    for ((k = 2; k <= reps; k++)); do
      local rd=$cdir/$build.rep
      rm -rf "$rd"; mkdir -p "$rd"; cp "$cdir/input_.dat" "$rd/"
      run_once "$exe" "$rd" "$limit"
      if [ "$r_status" != ok ]; then c_status=$r_status; c_rc=$r_rc; break; fi
      for f in out.dat console.txt stderr.txt; do
        cmp -s "$ref/$f" "$rd/$f" || c_selfsame=0
      done
      times="$times $r_secs"; c_runs=$k
      [ "$r_kb" -gt "$kbmax" ] && kbmax=$r_kb
      rm -rf "$rd"
    done
  fi
  c_secs=$(median_of $times)
  c_mb=$(awk -v k="$kbmax" 'BEGIN { printf "%.1f", k / 1024 }')
}

# run_floor N KF DF: the floor of a particle-cluster case, repeated like a
# short run; sets f_secs (median seconds of the pass four at a time, the
# floor) and f_plain_secs (median of the pass one by one), or "" when the
# floor program failed.
run_floor() {
  local n=$1 kf=$2 df=$3 k line fast="" plain="" out
  f_secs=""; f_plain_secs=""
  for ((k = 1; k <= reps; k++)); do
    out=$("${pin[@]}" "$exe_floor" "$n" "$kf" "$df" 2> "$scratch/floor-stderr.txt") || return 0
    read -r _ a b _ <<< "$out"
    fast="$fast $a"; plain="$plain $b"
    awk -v s="$a" -v b="$repeat_below" 'BEGIN { exit !(s < b) }' || break
  done
  f_secs=$(median_of $fast); f_plain_secs=$(median_of $plain)
}

fmt_secs() { awk -v s="$1" 'BEGIN { if (s < 10) printf "%.3f", s; else if (s < 100) printf "%.2f", s; else printf "%.1f", s }'; }
fmt_ratio() {
  awk -v p="$1" -v i="$2" -v gt="${3:-}" 'BEGIN {
    if (i <= 0) { printf "—"; exit }
    r = p / i
    if (r >= 100) f = "%.0f"; else if (r >= 10) f = "%.1f"; else f = "%.2f"
    printf "%s" f "×", (gt == "" ? "" : "> "), r }'
}

# --- the cases -------------------------------------------------------------
# mode kf Df N: series of Df 1.8 with the two prefactors, then the compact
# and the open case. nsamp = npart (one aggregate from its own sample).
cases=()
for mode in 0 1; do
  for kf in 4.5 1.3; do
    for n in 1000 3000 10000 30000 80000; do cases+=("$mode $kf 1.8 $n"); done
  done
  cases+=("$mode 4.5 2.5 10000")
  cases+=("$mode 4.5 1.5 10000")
done

selected=()
for c in "${cases[@]}"; do
  read -r mode kf df n <<< "$c"
  [[ " $modes_wanted " == *" $mode "* ]] || continue
  [ "$n" -le "$max_n" ] || continue
  selected+=("$c")
done
if [ "${#selected[@]}" -eq 0 ]; then echo "bench/run.sh: no case selected" >&2; exit 2; fi

# Plain estimate per series (mode, kf, Df): last finished N and seconds, or
# "out" once a plain run of the series was stopped or skipped.
declare -A plain_last_n=() plain_last_s=() plain_out=()

rows=()
any_diff=0
any_error=0
idx=0
for c in "${selected[@]}"; do
  read -r mode kf df n <<< "$c"
  idx=$((idx + 1))
  if [ "$mode" -eq 0 ]; then mname=CC; else mname=PC; fi
  series="$mode $kf $df"
  cdir=$scratch/case-$idx-$mname-$n-kf$kf-df$df
  mkdir -p "$cdir"
  printf 'bench %s N=%s kf=%s Df=%s seed=%s\n%s %s %s %s %s %s\nout.dat\n' \
    "$mname" "$n" "$kf" "$df" "$seed" "$n" "$n" "$kf" "$df" "$mode" "$seed" > "$cdir/input_.dat"

  echo "== [$idx/${#selected[@]}] $mname N=$n kf=$kf Df=$df seed=$seed: indexed" >&2
  run_case indexed "$exe_indexed" "$cdir" "$indexed_limit"
  i_status=$c_status; i_secs=$c_secs; i_mb=$c_mb; i_runs=$c_runs; i_self=$c_selfsame
  case "$i_status" in
    ok) i_cell="$(fmt_secs "$i_secs") s"; i_mb_cell=$i_mb ;;
    timeout) i_cell="> $indexed_limit s"; i_mb_cell="—" ;;
    *) i_cell="error (status $c_rc)"; i_mb_cell="—"; any_error=1 ;;
  esac
  echo "   indexed: $i_cell, $i_mb_cell MB, $i_runs run(s)" >&2

  # Plain: run, or skip when the series says it cannot finish in time.
  p_cell="—"; p_mb_cell="—"; ratio="—"; same="—"; p_status=skipped; est=""
  if [ "$plain_limit" -le 0 ]; then
    p_status=off
  elif [ -n "${plain_out[$series]:-}" ]; then
    p_status=skipped
  elif [ -n "${plain_last_n[$series]:-}" ]; then
    est=$(awk -v t="${plain_last_s[$series]}" -v n0="${plain_last_n[$series]}" -v n="$n" \
      -v p="$plain_growth" 'BEGIN { printf "%.0f", t * (n / n0) ^ p }')
    if [ "$est" -gt "$plain_limit" ]; then p_status=skipped; p_cell="— (est. $est s)"; plain_out[$series]=1
    else p_status=run; fi
  else
    p_status=run
  fi
  if [ "$p_status" = run ]; then
    echo "   plain (limit $plain_limit s)" >&2
    run_case plain "$exe_plain" "$cdir" "$plain_limit"
    p_status=$c_status; p_self=$c_selfsame
    case "$p_status" in
      ok)
        p_cell="$(fmt_secs "$c_secs") s"; p_mb_cell=$c_mb
        plain_last_n[$series]=$n; plain_last_s[$series]=$c_secs
        [ "$i_status" = ok ] && ratio=$(fmt_ratio "$c_secs" "$i_secs") ;;
      timeout)
        p_cell="> $plain_limit s"; plain_out[$series]=1
        [ "$i_status" = ok ] && ratio=$(fmt_ratio "$plain_limit" "$i_secs" gt) ;;
      *) p_cell="error (status $c_rc)"; any_error=1; plain_out[$series]=1 ;;
    esac
    echo "   plain: $p_cell, $p_mb_cell MB, $c_runs run(s)" >&2
    if [ "$i_status" = ok ] && [ "$p_status" = ok ]; then
      same=same
      for f in out.dat console.txt stderr.txt; do
        cmp -s "$cdir/indexed/$f" "$cdir/plain/$f" || same=DIFFERENT
      done
      if [ "$i_self" != 1 ] || [ "$p_self" != 1 ]; then same="DIFFERENT (repeat)"; fi
      [ "$same" = same ] || any_diff=1
      echo "   outputs: $same" >&2
    fi
  fi
  if [ "$i_status" = ok ] && [ "$i_self" != 1 ] && [ "$same" = "—" ]; then
    same="DIFFERENT (repeat)"; any_diff=1
  fi
  # The floor of a particle-cluster case, and the indexed time as a multiple.
  fl_cell="—"; fx_cell="—"; fpx_cell="—"
  if [ "$mode" -eq 1 ] && [ "$measure_floor" = 1 ]; then
    echo "   floor" >&2
    run_floor "$n" "$kf" "$df"
    if [ -n "$f_secs" ]; then
      fl_cell=$(fmt_secs "$f_secs")
      if [ "$i_status" = ok ]; then
        fx_cell=$(fmt_ratio "$i_secs" "$f_secs"); fpx_cell=$(fmt_ratio "$i_secs" "$f_plain_secs")
      fi
      echo "   floor: $fl_cell s (one by one $(fmt_secs "$f_plain_secs") s); indexed $fx_cell" >&2
    else
      fl_cell="error"; echo "   floor: failed ($(head -c 200 "$scratch/floor-stderr.txt"))" >&2
    fi
  fi
  [ "$i_status" = ok ] && i_cell=${i_cell% s}
  [ "$p_status" = ok ] && p_cell=${p_cell% s}
  rows+=("| $mname | $n | $n | $kf | $df | $seed | $i_cell | $i_mb_cell | $p_cell | $p_mb_cell | $ratio | $same | $fl_cell | $fx_cell | $fpx_cell |")
  # Keep the scratch small: the outputs of a finished case are not needed.
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$cdir"
done

# --- the table -------------------------------------------------------------
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
[ -n "$cpu" ] || cpu=unknown
cores=$(nproc 2>/dev/null || echo "?")
load=$(awk '{ print $1 }' /proc/loadavg 2>/dev/null || echo "?")
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
[ -n "$cxx" ] || cxx=c++
cxx_version=$("$cxx" --version 2>/dev/null | head -n 1 || echo unknown)
release_flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
[ -n "$release_flags" ] || release_flags="?"
pin_note="not pinned to a CPU"
[ "${#pin[@]}" -eq 0 ] || pin_note="pinned to CPU $BENCH_CPU"

table=$(
  echo "Machine: $cpu, $cores logical CPUs (nproc); load average $load_start at the start, $load at the end; $cxx_version; Release ($release_flags); commit $commit; $when."
  echo
  threads_note="AGGREGATE_THREADS=${AGGREGATE_THREADS:-unset: cluster-cluster merges on all cores; particle-cluster growth on one}"
  echo "Measured: wall-clock seconds of one run of the program ($threads_note; $pin_note), runs one at a time, the indexed build then the plain build for each case; peak memory is the largest resident set of the process (GNU time %M) in MB. A run that took less than $repeat_below s is repeated to $reps runs and its median time is shown (peak memory: the largest of them); longer runs are measured once. Times include about $overhead_ms ms of launching timeout and time (measured with /bin/true, not subtracted). Plain runs are stopped at $plain_limit s (\"> $plain_limit s\"); a plain run is skipped (\"—\") when an earlier size of its series was stopped or skipped, or when its time at the previous size t0 gives t0 · (N/N0)^$plain_growth > $plain_limit s (the estimate is shown). Ratio = plain s / indexed s. \"identical\" compares the coordinate file, the console output and the error output of the two builds byte for byte. Floor (particle-cluster only): seconds of bench/floor for the same N, kf and Df in the same run and pinning, the growth of a cluster by one monomer at a time with only the recentring pass that each addition costs (shift by the new centroid, running sums of x, y, z and r² in index order), formed four monomers at a time so that it goes at the pace of the dependent additions; it times its loop alone (no start-up, no output), repeated like a short run. × floor = indexed s / floor s; × one-by-one = indexed s / the same pass written one monomer at a time."
  echo
  echo "| mode | N | nsamp | kf | Df | seed | indexed s | indexed MB | plain s | plain MB | ratio | identical | floor s | × floor | × one-by-one |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
)
printf '%s\n' "$table"

results=${BENCH_RESULTS-$root/bench/results/$(date -u '+%Y%m%d-%H%M%S').md}
if [ -n "$results" ]; then
  mkdir -p "$(dirname "$results")"
  printf '%s\n' "$table" > "$results"
  echo "== table also written to $results" >&2
fi

if [ "$any_diff" = 1 ]; then echo "bench/run.sh: the two builds gave DIFFERENT outputs" >&2; exit 1; fi
if [ "$any_error" = 1 ]; then echo "bench/run.sh: a run failed with an error status" >&2; exit 3; fi
exit 0
