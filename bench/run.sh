#!/usr/bin/env bash
# Benchmark of the indexed build (aggregate) against the build with the plain
# complete searches (aggregate_plain), run side by side, case by case; each
# particle-cluster case also against its floor (bench/floor: the recentring
# pass alone that every added monomer costs, grown to the same N with the
# same law), measured in the same run. Optionally beside the build of
# another checkout (the sources before a change), on several thread counts,
# and beside busy processes of its own. Every run is timed by its CPU time
# (user + system, all its threads) and its wall time, with the load average.
#
# Usage: bench/run.sh [quick|full] [cc|pc] [-h|--help]
#   quick   only the cases with N <= 3000 (about a minute plus the build)
#   full    every case (the default)
#   cc, pc  only cluster-cluster (iccmod 0) or particle-cluster (iccmod 1)
#
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory (default: <project>/build-bench)
#   BENCH_NO_BUILD   1: use the executables already in BENCH_BUILD_DIR
#   BENCH_JOBS       parallel build jobs (default: 4)
#   BENCH_BEFORE     another checkout (a folder with its sources, such as
#                    one made by git worktree or git archive of an older
#                    commit): its console program runs beside the current
#                    one for every case and thread count, interleaved, and
#                    its bytes are compared with the current build's
#   BENCH_BEFORE_BUILD_DIR  its build directory (default:
#                    <BENCH_BEFORE>/build-bench); BENCH_BEFORE_NO_BUILD=1
#                    uses the program already there
#   BENCH_THREADS    thread counts of the cluster-cluster runs
#                    (AGGREGATE_THREADS), a list such as "1 15"; "all"
#                    leaves the variable unset (all free cores). Default:
#                    the caller's AGGREGATE_THREADS, else "all".
#                    Particle-cluster runs take the first of them.
#   BENCH_BUSY       start this many busy processes of the script's own
#                    (loops that only spin) before the cases, ended by their
#                    process ids at the end (default 0)
#   BENCH_SCRATCH    directory for the runs (default: a new mktemp -d,
#                    removed at the end unless BENCH_KEEP=1)
#   BENCH_KEEP       1: keep the run directories (inputs, outputs, console)
#   BENCH_RESULTS    file that also receives the table (default:
#                    <project>/bench/results/<UTC date-time>.md; "" for none)
#   BENCH_CPU        pin every run to these CPUs with taskset (default: none)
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
#                    REPEAT_BELOW seconds (default 5); the median CPU time
#                    and the median wall time are shown
#   REPEAT_BELOW     see REPS (default 1)
#
# The table (Markdown, one row per case, build and thread count) goes to
# standard output, progress to standard error. Exit status: 0 when every
# pair of runs that both finished gave the same bytes, 1 when any differed
# (or a build differed from its own repeat), 3 when a run failed with an
# error status; 2 for a usage error. A time is never a failure: a run
# stopped at its limit is reported as "> limit".
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"

subset=full
modes_wanted="0 1"
for arg in "$@"; do
  case "$arg" in
    quick) subset=quick ;;
    full) subset=full ;;
    cc|CC) modes_wanted="0" ;;
    pc|PC) modes_wanted="1" ;;
    -h|--help) bench_usage; exit 0 ;;
    *) echo "bench/run.sh: unknown argument '$arg'" >&2; bench_usage >&2; exit 2 ;;
  esac
done

build_dir=${BENCH_BUILD_DIR:-$root/build-bench}
seed=${SEED:-12345}
plain_limit=${PLAIN_LIMIT:-300}
plain_growth=${PLAIN_GROWTH:-1.5}
indexed_limit=${INDEXED_LIMIT:-3600}
reps=${REPS:-5}
repeat_below=${REPEAT_BELOW:-1}
busy=${BENCH_BUSY:-0}
thread_list=${BENCH_THREADS:-${AGGREGATE_THREADS:-all}}
if [ "$subset" = quick ]; then max_n=${MAX_N:-3000}; else max_n=${MAX_N:-80000}; fi

for v in seed plain_limit indexed_limit reps max_n busy; do
  if ! [[ ${!v} =~ ^-?[0-9]+$ ]]; then
    echo "bench/run.sh: $v must be an integer, got '${!v}'" >&2; exit 2
  fi
done
read -r -a threads_wanted <<< "$thread_list"
for t in "${threads_wanted[@]}"; do
  [[ $t = all || $t =~ ^[1-9][0-9]*$ ]] || { echo "bench/run.sh: BENCH_THREADS: '$t' is no thread count" >&2; exit 2; }
done
[ "${#threads_wanted[@]}" -gt 0 ] || threads_wanted=(all)
[ "$reps" -ge 1 ] || reps=1
[ -x /usr/bin/time ] || { echo "bench/run.sh needs GNU time (/usr/bin/time; Debian package time)" >&2; exit 2; }

pin=()
if [ -n "${BENCH_CPU:-}" ]; then pin=(taskset -c "$BENCH_CPU"); fi

# The sources measured: the commit and the time of the build.
commit=$(bench_commit "$root")
when=$(date -u '+%Y-%m-%d %H:%M UTC')

# --- builds ----------------------------------------------------------------
bench_build "$build_dir" aggregate aggregate_plain floor
build_dir=$(cd "$build_dir" && pwd)
exe_floor=$build_dir/bench/floor
measure_floor=${FLOOR:-1}
if [ "$measure_floor" = 1 ] && [ ! -x "$exe_floor" ]; then
  echo "bench/run.sh: no $exe_floor; no floor rows" >&2; measure_floor=0
fi
exe_indexed=$build_dir/aggregate
exe_plain=$build_dir/aggregate_plain
for e in "$exe_indexed" "$exe_plain"; do
  [ -x "$e" ] || { echo "bench/run.sh: missing executable $e" >&2; exit 3; }
done
exe_before=""
if [ -n "${BENCH_BEFORE:-}" ]; then
  before_src=$(cd "$BENCH_BEFORE" && pwd)
  before_dir=${BENCH_BEFORE_BUILD_DIR:-$before_src/build-bench}
  if [ "${BENCH_BEFORE_NO_BUILD:-0}" != 1 ]; then
    bench_build_checkout "$before_src" "$before_dir" aggregate || exit 3
  fi
  before_dir=$(cd "$before_dir" && pwd)
  exe_before=$before_dir/aggregate
  [ -x "$exe_before" ] || { echo "bench/run.sh: missing executable $exe_before" >&2; exit 3; }
  before_commit=$(bench_commit "$before_src")
fi

# --- scratch and busy processes ----------------------------------------------
if [ -n "${BENCH_SCRATCH:-}" ]; then
  mkdir -p "$BENCH_SCRATCH"; scratch=$(cd "$BENCH_SCRATCH" && pwd); own_scratch=0
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-bench.XXXXXX"); own_scratch=1
fi
cleanup() {
  bench_busy_stop
  if [ "$own_scratch" = 1 ] && [ "${BENCH_KEEP:-0}" != 1 ]; then rm -rf "$scratch"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
printf '\n\n' > "$scratch/stdin"   # Enter at each of the two pauses
if [ "$busy" -gt 0 ]; then
  echo "== starting $busy busy processes" >&2
  bench_busy_start "$busy"
  sleep 2
fi
load_start=$(bench_load)

# --- one measured run ------------------------------------------------------
# run_once EXE DIR LIMIT THREADS: runs EXE in DIR (which holds input_.dat)
# with AGGREGATE_THREADS=THREADS ("all": unset); sets r_status (ok |
# timeout | error), r_rc, r_wall, r_cpu (seconds) and r_kb (peak RSS).
run_once() {
  local exe=$1 dir=$2 limit=$3 threads=$4 rc
  local -a tmo=() env_threads=(env -u AGGREGATE_THREADS)
  [ "$limit" -gt 0 ] && tmo=(timeout -k 10 "$limit")
  [ "$threads" = all ] || env_threads=(env AGGREGATE_THREADS="$threads")
  ( cd "$dir" && bench_timed "$dir/measured" "$scratch/stdin" "$dir/console.txt" \
      "$dir/stderr.txt" "${tmo[@]}" "${pin[@]}" "${env_threads[@]}" "$exe" )
  read -r r_wall r_cpu r_kb rc < "$dir/measured"
  rm -f "$dir/measured"
  r_rc=$rc
  if [ "$rc" -eq 0 ]; then r_status=ok
  elif [ "${#tmo[@]}" -gt 0 ] && { [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; }; then r_status=timeout
  else r_status=error
  fi
}

# run_case NAME EXE CASEDIR LIMIT THREADS: first run, and repeats when it
# was short. Sets c_status, c_rc, c_wall and c_cpu (medians), c_mb (largest
# peak), c_runs, c_selfsame (1 when every repeat gave the first run's bytes),
# c_load (load average before the first run). The outputs stay in
# CASEDIR/NAME.
run_case() {
  local name=$1 exe=$2 cdir=$3 limit=$4 threads=$5 k walls="" cpus="" kbmax=0
  local ref=$cdir/$name
  rm -rf "$ref"; mkdir -p "$ref"; cp "$cdir/input_.dat" "$ref/"
  c_load=$(bench_load)
  run_once "$exe" "$ref" "$limit" "$threads"
  c_status=$r_status; c_rc=$r_rc; c_runs=1; c_selfsame=1
  walls=$r_wall; cpus=$r_cpu; kbmax=$r_kb
  if [ "$c_status" = ok ] && awk -v s="$r_wall" -v b="$repeat_below" 'BEGIN { exit !(s < b) }'; then
    for ((k = 2; k <= reps; k++)); do
      local rd=$cdir/$name.rep
      rm -rf "$rd"; mkdir -p "$rd"; cp "$cdir/input_.dat" "$rd/"
      run_once "$exe" "$rd" "$limit" "$threads"
      if [ "$r_status" != ok ]; then c_status=$r_status; c_rc=$r_rc; break; fi
      for f in out.dat console.txt stderr.txt; do
        cmp -s "$ref/$f" "$rd/$f" || c_selfsame=0
      done
      walls="$walls $r_wall"; cpus="$cpus $r_cpu"; c_runs=$k
      [ "$r_kb" -gt "$kbmax" ] && kbmax=$r_kb
      rm -rf "$rd"
    done
  fi
  c_wall=$(bench_median $walls)
  c_cpu=$(bench_median $cpus)
  c_mb=$(awk -v k="$kbmax" 'BEGIN { printf "%.1f", k / 1024 }')
}

# same_outputs DIR_A DIR_B: "same" when the two runs wrote the same bytes.
same_outputs() {
  local f
  for f in out.dat console.txt stderr.txt; do
    cmp -s "$1/$f" "$2/$f" || { echo DIFFERENT; return 0; }
  done
  echo same
}

# run_floor N KF DF: the floor of a particle-cluster case, repeated like a
# short run; sets f_cpu, f_wall (medians of the pass four at a time, the
# floor), f1_cpu, f1_wall (of the pass one by one), f_load, or f_cpu=""
# when the floor program failed.
run_floor() {
  local n=$1 kf=$2 df=$3 k out a b c d cpu4="" cpu1="" wall4="" wall1=""
  f_cpu=""; f_load=$(bench_load)
  for ((k = 1; k <= reps; k++)); do
    out=$("${pin[@]}" "$exe_floor" "$n" "$kf" "$df" 2> "$scratch/floor-stderr.txt") || return 0
    read -r _ a b c d _ <<< "$out"
    cpu4="$cpu4 $a"; cpu1="$cpu1 $b"; wall4="$wall4 $c"; wall1="$wall1 $d"
    awk -v s="$c" -v b="$repeat_below" 'BEGIN { exit !(s < b) }' || break
  done
  f_cpu=$(bench_median $cpu4); f1_cpu=$(bench_median $cpu1)
  f_wall=$(bench_median $wall4); f1_wall=$(bench_median $wall1)
}

fmt_secs() { awk -v s="$1" 'BEGIN { if (s < 10) printf "%.3f", s; else if (s < 100) printf "%.2f", s; else printf "%.1f", s }'; }
fmt_ratio() {
  awk -v p="$1" -v i="$2" -v gt="${3:-}" 'BEGIN {
    if (p == "" || i == "" || i <= 0) { printf "—"; exit }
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

# row CASE BUILD THREADS WALL CPU MB LOAD SAME WALLX CPUX FLOORX ONEX
row() { rows+=("| $1 | $2 | $3 | $4 | $5 | $6 | $7 | $8 | $9 | ${10} | ${11} | ${12} |"); }

# A finished run's cells, or the reason it has none; sets cell_wall,
# cell_cpu, cell_mb.
cells_of_run() {
  case "$c_status" in
    ok) cell_wall=$(fmt_secs "$c_wall"); cell_cpu=$(fmt_secs "$c_cpu"); cell_mb=$c_mb ;;
    timeout) cell_wall="> $1 s"; cell_cpu="—"; cell_mb="—" ;;
    *) cell_wall="error (status $c_rc)"; cell_cpu="—"; cell_mb="—"; any_error=1 ;;
  esac
}

# The indexed runs of a case (and the other checkout's, interleaved) on each
# thread count; the first indexed run is the reference of the case's rows.
# Sets ref_wall, ref_cpu, ref_status, ref_dir.
indexed_rows() {
  local label=$1 cdir=$2 mode=$3 t k=0 same
  local -a counts=("${threads_wanted[@]}")
  [ "$mode" -eq 1 ] && counts=("${threads_wanted[0]}")
  ref_status=""
  for t in "${counts[@]}"; do
    k=$((k + 1))
    if [ -n "$exe_before" ]; then
      echo "   before, threads $t" >&2
      run_case "before-$k" "$exe_before" "$cdir" "$indexed_limit" "$t"
      b_status=$c_status b_wall=$c_wall b_cpu=$c_cpu b_mb=$c_mb b_load=$c_load b_self=$c_selfsame
      cells_of_run "$indexed_limit"; b_cells=("$cell_wall" "$cell_cpu" "$cell_mb")
    fi
    echo "   indexed, threads $t" >&2
    run_case "indexed-$k" "$exe_indexed" "$cdir" "$indexed_limit" "$t"
    cells_of_run "$indexed_limit"
    if [ -z "$ref_status" ]; then
      ref_status=$c_status; ref_wall=$c_wall; ref_cpu=$c_cpu; ref_dir=$cdir/indexed-$k
    fi
    same="—"
    if [ "$c_status" = ok ] && [ "$ref_status" = ok ]; then
      same=$(same_outputs "$ref_dir" "$cdir/indexed-$k")
      [ "$c_selfsame" = 1 ] || same="DIFFERENT (repeat)"
      [ "$same" = same ] || any_diff=1
    fi
    local wx="—" cx="—"
    if [ "$c_status" = ok ] && [ "$ref_status" = ok ] && [ "$k" -gt 1 ]; then
      wx=$(fmt_ratio "$c_wall" "$ref_wall"); cx=$(fmt_ratio "$c_cpu" "$ref_cpu")
    fi
    local fx="" ox=""
    [ "$k" -gt 1 ] || { fx="@FLOOR@"; ox="@ONE@"; }
    row "$label" indexed "$t" "$cell_wall" "$cell_cpu" "$cell_mb" "$c_load" "$same" "$wx" "$cx" "$fx" "$ox"
    echo "   indexed: $cell_wall s wall, $cell_cpu s CPU, $same" >&2
    if [ -n "$exe_before" ]; then
      same="—"; wx="—"; cx="—"
      if [ "$b_status" = ok ] && [ "$ref_status" = ok ]; then
        same=$(same_outputs "$ref_dir" "$cdir/before-$k")
        [ "$b_self" = 1 ] || same="DIFFERENT (repeat)"
        [ "$same" = same ] || any_diff=1
        wx=$(fmt_ratio "$b_wall" "$ref_wall"); cx=$(fmt_ratio "$b_cpu" "$ref_cpu")
      fi
      row "$label" "before" "$t" "${b_cells[0]}" "${b_cells[1]}" "${b_cells[2]}" "$b_load" "$same" "$wx" "$cx" "" ""
      echo "   before: ${b_cells[0]} s wall, ${b_cells[1]} s CPU, $same" >&2
    fi
  done
}

# The plain run of a case, unless its series says it cannot finish in time.
plain_row() {
  local label=$1 cdir=$2 series=$3 n=$4 status=run est same="—" wx="—" cx="—"
  if [ "$plain_limit" -le 0 ]; then return 0; fi
  if [ -n "${plain_out[$series]:-}" ]; then status=skipped; fi
  if [ "$status" = run ] && [ -n "${plain_last_n[$series]:-}" ]; then
    est=$(awk -v t="${plain_last_s[$series]}" -v n0="${plain_last_n[$series]}" -v n="$n" \
      -v p="$plain_growth" 'BEGIN { printf "%.0f", t * (n / n0) ^ p }')
    if [ "$est" -gt "$plain_limit" ]; then
      plain_out[$series]=1
      row "$label" plain "1" "— (est. $est s)" "—" "—" "—" "—" "—" "—" "" ""
      return 0
    fi
  fi
  if [ "$status" = skipped ]; then row "$label" plain "1" "—" "—" "—" "—" "—" "—" "—" "" ""; return 0; fi
  echo "   plain (limit $plain_limit s)" >&2
  run_case plain "$exe_plain" "$cdir" "$plain_limit" 1
  cells_of_run "$plain_limit"
  case "$c_status" in
    ok) plain_last_n[$series]=$n; plain_last_s[$series]=$c_wall ;;
    *) plain_out[$series]=1 ;;
  esac
  if [ "$c_status" = ok ] && [ "$ref_status" = ok ]; then
    same=$(same_outputs "$ref_dir" "$cdir/plain")
    [ "$c_selfsame" = 1 ] || same="DIFFERENT (repeat)"
    [ "$same" = same ] || any_diff=1
    wx=$(fmt_ratio "$c_wall" "$ref_wall"); cx=$(fmt_ratio "$c_cpu" "$ref_cpu")
  elif [ "$c_status" = timeout ] && [ "$ref_status" = ok ]; then
    wx=$(fmt_ratio "$plain_limit" "$ref_wall" gt)
  fi
  row "$label" plain "1" "$cell_wall" "$cell_cpu" "$cell_mb" "$c_load" "$same" "$wx" "$cx" "" ""
  echo "   plain: $cell_wall s wall, $cell_cpu s CPU, $same" >&2
}

# The floor of a particle-cluster case, and the indexed CPU time as a
# multiple of it (on the reference row).
floor_rows() {
  local label=$1 n=$2 kf=$3 df=$4
  echo "   floor" >&2
  run_floor "$n" "$kf" "$df"
  if [ -z "$f_cpu" ]; then
    row "$label" "floor" "1" "error" "—" "—" "$f_load" "—" "—" "—" "" ""
    echo "   floor: failed ($(head -c 200 "$scratch/floor-stderr.txt"))" >&2
    return 0
  fi
  row "$label" "floor, four at a time" "1" "$(fmt_secs "$f_wall")" "$(fmt_secs "$f_cpu")" "" "$f_load" "" "" "" "" ""
  row "$label" "floor, one by one" "1" "$(fmt_secs "$f1_wall")" "$(fmt_secs "$f1_cpu")" "" "$f_load" "" "" "" "" ""
  if [ "$ref_status" = ok ]; then
    # Onto the case's first row (the reference run).
    local i=$ref_row
    rows[i]=${rows[i]/@FLOOR@/$(fmt_ratio "$ref_cpu" "$f_cpu")}
    rows[i]=${rows[i]/@ONE@/$(fmt_ratio "$ref_cpu" "$f1_cpu")}
  fi
  echo "   floor: $(fmt_secs "$f_cpu") s CPU (one by one $(fmt_secs "$f1_cpu") s)" >&2
}

idx=0
for c in "${selected[@]}"; do
  read -r mode kf df n <<< "$c"
  idx=$((idx + 1))
  if [ "$mode" -eq 0 ]; then mname=CC; else mname=PC; fi
  cdir=$scratch/case-$idx-$mname-$n-kf$kf-df$df
  mkdir -p "$cdir"
  printf 'bench %s N=%s kf=%s Df=%s seed=%s\n%s %s %s %s %s %s\nout.dat\n' \
    "$mname" "$n" "$kf" "$df" "$seed" "$n" "$n" "$kf" "$df" "$mode" "$seed" > "$cdir/input_.dat"
  label="$mname | $n | $kf | $df"
  echo "== [$idx/${#selected[@]}] $mname N=$n kf=$kf Df=$df seed=$seed" >&2
  ref_row=${#rows[@]}
  indexed_rows "$label" "$cdir" "$mode"
  plain_row "$label" "$cdir" "$mode $kf $df" "$n"
  if [ "$mode" -eq 1 ] && [ "$measure_floor" = 1 ]; then floor_rows "$label" "$n" "$kf" "$df"; fi
  rows[ref_row]=${rows[ref_row]/@FLOOR@/}
  rows[ref_row]=${rows[ref_row]/@ONE@/}
  # Keep the scratch small: the outputs of a finished case are not needed.
  [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$cdir"
done
load_end=$(bench_load)
bench_busy_stop

# --- the table -------------------------------------------------------------
cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
[ -n "$cpu" ] || cpu=unknown
cores=$(nproc 2>/dev/null || echo "?")
cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
[ -n "$cxx" ] || cxx=c++
cxx_version=$("$cxx" --version 2>/dev/null | head -n 1 || echo unknown)
release_flags=$(sed -n 's/^CMAKE_CXX_FLAGS_RELEASE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
[ -n "$release_flags" ] || release_flags="?"
pin_note="not pinned to a CPU"
[ "${#pin[@]}" -eq 0 ] || pin_note="pinned to CPUs $BENCH_CPU"
busy_note="no busy processes of its own"
[ "$busy" -eq 0 ] || busy_note="beside $busy busy processes of its own (loops that only spin)"
before_note=""
[ -z "$exe_before" ] || before_note=" \"before\": the console program of $before_src (commit $before_commit), run just before the current one with the same thread count."

table=$(
  echo "Machine: $cpu, $cores logical CPUs (nproc); load average $load_start at the start, $load_end at the end, $busy_note; $cxx_version; Release ($release_flags); commit $commit; $when; $pin_note."
  echo
  echo "Measured: for each run the wall-clock seconds and the CPU seconds (user + system, of all its threads; GNU time), runs one at a time. A run that took less than $repeat_below s is repeated to $reps runs and the median wall time and the median CPU time are shown (peak memory: the largest, GNU time %M, MB); longer runs are measured once. Threads: AGGREGATE_THREADS of the run (\"all\": unset, all free cores; particle-cluster builds use one thread whatever it says). load: the load average over the last minute just before the run.$before_note \"identical\" compares the coordinate file, the console output and the error output with the first indexed run of the case byte for byte. wall × and CPU ×: this row's seconds over the first indexed row's. Plain runs are stopped at $plain_limit s; a plain run is skipped (\"—\") when an earlier size of its series was stopped or skipped, or when its time at the previous size t0 gives t0 · (N/N0)^$plain_growth > $plain_limit s (the estimate is shown). Floor (particle-cluster only): bench/floor for the same N, kf and Df in the same run, the growth of a cluster by one monomer at a time with only the recentring pass that each addition costs (shift by the new centroid, running sums of x, y, z and r² in index order), formed four monomers at a time (the pace of the dependent additions) and one by one; it times its loop alone by its CPU time (and its wall time). × floor and × one-by-one: the first indexed row's CPU seconds over the floor's."
  echo
  echo "| mode | N | kf | Df | build | threads | wall s | CPU s | MB | load | identical | wall × | CPU × | × floor | × one-by-one |"
  echo "|---|---:|---:|---:|---|---|---:|---:|---:|---:|---|---:|---:|---:|---:|"
  printf '%s\n' "${rows[@]}"
)
printf '%s\n' "$table"

results=${BENCH_RESULTS-$root/bench/results/$(date -u '+%Y%m%d-%H%M%S').md}
if [ -n "$results" ]; then
  mkdir -p "$(dirname "$results")"
  printf '%s\n' "$table" > "$results"
  echo "== table also written to $results" >&2
fi

if [ "$any_diff" = 1 ]; then echo "bench/run.sh: the builds gave DIFFERENT outputs" >&2; exit 1; fi
if [ "$any_error" = 1 ]; then echo "bench/run.sh: a run failed with an error status" >&2; exit 3; fi
exit 0
