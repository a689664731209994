# Shared by the benchmark scripts (sourced, not run): the CPU time and the
# wall time of a command, the load average, busy processes of the script's
# own beside the runs, and the build of another checkout (the sources
# before a change) to run beside the current one.
#
# On a shared machine the wall time of a run grows with what else runs; the
# CPU time (user + system, of the process and its threads) much less. The
# tables give both, with the load average at the time.

# bench_timed OUT IN STDOUT STDERR CMD...: runs CMD with its standard
# input, output and error from and to those files, and writes
# "wall_s cpu_s peak_kB status" to OUT: wall and CPU seconds (user +
# system of CMD and every process it waited for, all threads) to the
# millisecond from the shell's own timing, the peak resident set from GNU
# time.
bench_timed() {
  local out=$1 in=$2 o=$3 e=$4 rc=0 TIMEFORMAT='%3R %3U %3S'
  shift 4
  { time /usr/bin/time -f "%M" -o "$out.kb" "$@" < "$in" > "$o" 2> "$e" || rc=$?; } 2> "$out.t"
  # GNU time writes "Command exited with non-zero status N" first then.
  awk -v rc="$rc" -v kb="$(tail -n 1 "$out.kb" 2>/dev/null || echo 0)" \
    '{ printf "%s %.3f %s %s\n", $1, $2 + $3, kb, rc }' "$out.t" > "$out"
  rm -f "$out.kb" "$out.t"
  return 0
}

# bench_load: the load average over the last minute.
bench_load() { awk '{ print $1 }' /proc/loadavg 2>/dev/null || echo "?"; }

# bench_median X...: the median of the numbers.
bench_median() {
  printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END {
    if (NR == 0) exit; if (NR % 2) m = a[(NR + 1) / 2]; else m = (a[NR / 2] + a[NR / 2 + 1]) / 2
    printf "%.6f", m }'
}

# bench_busy_start N: starts N processes that only spin, beside the runs
# (the load of a shared node); their ids in bench_busy_pids. bench_busy_stop
# ends them by those ids (the scripts call it from their exit trap).
bench_busy_pids=()
bench_busy_start() {
  local n=$1 k
  for ((k = 0; k < n; k++)); do
    bash -c 'while :; do :; done' &
    bench_busy_pids+=("$!")
  done
}
bench_busy_stop() {
  local p
  for p in "${bench_busy_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${bench_busy_pids[@]}"; do wait "$p" 2>/dev/null || true; done
  bench_busy_pids=()
}

# bench_build_checkout SOURCES BUILD_DIR TARGET...: configures and builds
# another checkout in Release (progress to standard error).
bench_build_checkout() {
  local src=$1 dir=$2
  shift 2
  [ -f "$src/CMakeLists.txt" ] || { echo "bench: $src holds no sources (no CMakeLists.txt)" >&2; return 3; }
  echo "== building Release of $src in $dir" >&2
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_BUILD_TESTS=OFF >&2
  cmake --build "$dir" -j "${BENCH_JOBS:-4}" --target "$@" >&2
}

# bench_commit DIR: the commit of a checkout, "with uncommitted changes"
# when it has them, "unknown" outside git.
bench_commit() {
  local c
  c=$(git -C "$1" rev-parse --short HEAD 2>/dev/null || echo unknown)
  if [ -n "$(git -C "$1" status --porcelain --untracked-files=no 2>/dev/null || true)" ]; then
    c="$c with uncommitted changes"
  fi
  echo "$c"
}
