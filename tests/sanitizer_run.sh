#!/usr/bin/env bash
# Runs one test program of a sanitizer build: ctest starts every test
# program of such a build through this script (CMAKE_CROSSCOMPILING_EMULATOR).
# When the program fails and its standard error holds a sanitizer's own
# breakdown (tests/sanitizer_breakdown.sh), a line says that it is a
# failure of the machine, not a finding about the program, above the
# sanitizer's text; the status stays the program's, so the test still
# fails. Usage: sanitizer_run.sh PROGRAM ARGS...
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/sanitizer_breakdown.sh"
log=$(mktemp "${TMPDIR:-/tmp}/sanitizer-run.XXXXXX") ||
  { echo "sanitizer_run.sh: cannot make a temporary file to run $1" >&2; exit 1; }
trap 'rm -f "$log"' EXIT
# Standard error is passed on as it comes (through tee) and kept for the
# look afterwards; standard output goes straight on.
{ "$@" 2>&1 1>&3 3>&- | tee "$log" >&2; } 3>&1
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ] && breakdown=$(sanitizer_breakdown "$log"); then
  printf 'ENVIRONMENT FAILURE, not a fault of the program: the sanitizer of %s could not do its own work on this machine (ptrace refused, no room for its thread or its memory), so this run says nothing about the program. Its text:\n%s\n' "$1" "$breakdown" >&2
fi
exit "$status"
