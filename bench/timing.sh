# shellcheck shell=bash
# Shared by the benchmark scripts (sourced, not run): their usage and
# arguments, the build of the project or of another checkout (the sources
# before a change) to run beside the current one, the CPU time and the
# wall time of a command, the load average, busy processes of the script's
# own beside the runs.
#
# On a shared machine the wall time of a run grows with what else runs; the
# CPU time (user + system, of the process and its threads) much less. The
# tables give both, with the load average at the time.

# The script that sources this file (the first file of the call stack),
# its name in messages, and the project's top folder.
bench_script=${BASH_SOURCE[-1]}
bench_name=bench/${bench_script##*/}
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_usage: the script's usage, its header (the comments from its second
# line down to `set -euo pipefail`) without their leading "# ".
bench_usage() { sed -n '2,/^set -euo/p' "$bench_script" | sed '$d' | sed 's/^# \{0,1\}//'; }

# bench_help ARGS...: when the first argument is -h or --help, prints the
# usage and exits with status 0 (the scripts whose arguments are only that).
bench_help() {
  case "${1:-}" in -h|--help) bench_usage; exit 0 ;; esac
}

# bench_subset CHOICES ARGS...: sets subset to the last of ARGS, each of
# which is one of the words CHOICES, or -h / --help: the usage and exit
# status 0. Any other argument is a usage error (the usage to standard
# error, exit status 2). The arguments are taken in their order.
bench_subset() {
  local choices=$1 arg choice
  shift
  for arg in "$@"; do
    case "$arg" in -h|--help) bench_usage; exit 0 ;; esac
    for choice in $choices; do
      # shellcheck disable=SC2034  # the script's own variable
      if [ "$arg" = "$choice" ]; then subset=$arg; continue 2; fi
    done
    echo "$bench_name: unknown argument '$arg'" >&2
    bench_usage >&2
    exit 2
  done
}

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

# bench_load [all]: the load average over the last minute, or with "all"
# those over the last 1, 5 and 15 minutes.
# shellcheck disable=SC2120  # the argument is optional
bench_load() {
  local fields=1
  [ "${1:-}" != all ] || fields=1-3
  cut -d' ' -f"$fields" /proc/loadavg 2>/dev/null || echo "?"
}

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

# bench_build_checkout [--quiet] SOURCES BUILD_DIR TARGET...: configures
# and builds a checkout in Release, BENCH_JOBS jobs at once (default 4).
# Its progress goes to standard error, or with --quiet nowhere (cmake's
# errors still go to standard error).
bench_build_checkout() {
  if [ "$1" = --quiet ]; then
    shift
    bench_build_release "$@" > /dev/null
  else
    bench_build_release "$@" >&2
  fi
}
# bench_build_release SOURCES BUILD_DIR TARGET...: the build of
# bench_build_checkout, its progress to standard output.
bench_build_release() {
  local src=$1 dir=$2
  shift 2
  [ -f "$src/CMakeLists.txt" ] || { echo "bench: $src holds no sources (no CMakeLists.txt)" >&2; return 3; }
  echo "== building Release of $src in $dir"
  cmake -S "$src" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_BUILD_TESTS=OFF
  cmake --build "$dir" -j "${BENCH_JOBS:-4}" --target "$@"
}

# bench_build [--quiet] BUILD_DIR TARGET...: builds TARGET... of this
# project in BUILD_DIR as bench_build_checkout does, unless BENCH_NO_BUILD
# is 1 (the programs already there are used).
bench_build() {
  local quiet=()
  if [ "$1" = --quiet ]; then quiet=(--quiet); shift; fi
  if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then bench_build_checkout "${quiet[@]}" "$bench_root" "$@"; fi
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
