#!/usr/bin/env bash
# Two builds of the console program give the same bytes: standard output,
# standard error, exit status and the coordinate file, over a table of
# settings (every mode, laws that meet the law, that exhaust merges, that do
# not fit, samples larger than the aggregate, negative seeds).
# Usage: same_bytes.sh PROGRAM_A PROGRAM_B
set -euo pipefail
. "$(dirname "$0")/sanitizer_breakdown.sh"
a=$(readlink -f "$1") b=$(readlink -f "$2")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-same.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
printf '\n\n' > "$scratch/answers"
# Runs PROGRAM in DIR with the answers to the two pauses; its exit status
# goes to DIR/status. A program that could not be executed at all is no
# run to compare (two such "runs" would look the same): the script stops
# with the shell's reason. A fork that fails stops it as well (bash).
run_in() {  # run_in DIR PROGRAM
  local st=0
  # A run that stops with status 2 is compared like any other.
  (cd "$1" && bash -c 'shopt -s execfail
    exec "$0" < "$1" > stdout 2> stderr
    echo "cannot execute $0 (status $?)" > not-started
    exit 1' "$2" "$scratch/answers") || st=$?
  if [ -e "$1/not-started" ]; then
    echo "same_bytes.sh: $(cat "$1/not-started"): $(cat "$1/stderr")" >&2
    exit 1
  fi
  if sanitizer_breakdown "$1/stderr" >/dev/null; then
    echo "same_bytes.sh: ENVIRONMENT FAILURE, not a fault of $2: its sanitizer could not do its" \
         "own work on this machine, so the run says nothing about the program:" >&2
    sanitizer_breakdown "$1/stderr" >&2
    exit 1
  fi
  echo "$st" > "$1/status"
}
status=0 n=0
while read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  for side in a b; do
    d=$scratch/$n-$side
    mkdir -p "$d"
    printf 'same bytes\r\n%s\r\nout.dat\r\n' "$line" > "$d/input_.dat"
    run_in "$d" "${!side}"
  done
  for f in stdout stderr status out.dat; do
    # A coordinate file that neither run wrote is the same on both sides.
    [ -e "$scratch/$n-a/$f" ] || [ -e "$scratch/$n-b/$f" ] || continue
    if ! cmp -s "$scratch/$n-a/$f" "$scratch/$n-b/$f"; then
      echo "DIFFERENT $f: $line"; status=1
    fi
  done
done <<'CASES'
1000 1000 4.5 1.8 0 12345
1000 1000 4.5 1.8 1 12345
3000 3000 1.3 1.8 0 12345
1000 1000 1.3 1.8 1 -5
300 300 20 2.5 1 9
60 60 20 2.5 0 13
1000 1000 1 1.5 0 17
300 500 4.5 1.8 0 19
500 800 4.5 1.8 1 41
10000 10000 4.5 1.8 0 7
10000 10000 4.5 1.8 1 8
2000 2000 5.66 2.5 0 3
500 500 8 1.0 1 5
64 64 2.0 2.0 0 -2147483647
80000 80000 1 1 -1 1
3 3 4.5 1.8 0 1
10 10 4.5 1e30 0 7
CASES
echo "compared $n settings: $([ $status = 0 ] && echo "the same bytes" || echo DIFFERENCES)"
exit $status
