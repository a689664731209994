# shellcheck shell=bash
# sanitizer_breakdown FILE: prints the lines of FILE (a program's standard
# error) from a sanitizer's own breakdown on, and succeeds, when it holds
# one: LeakSanitizer's "has encountered a fatal error" (it could not stop
# the program's threads: ptrace refused, no room for its thread) or the
# runtime's refused map of its own memory. Such a run failed for the
# machine, not for the program. The same patterns as tests/child_process.cpp
# and tests/program_runs.py.
sanitizer_breakdown() {
  local pattern='[A-Za-z]+Sanitizer has encountered a fatal error|ERROR: [A-Za-z]+Sanitizer failed to (de)?allocate .*\(error code: [0-9]+\)'
  grep -qE "$pattern" "$1" 2>/dev/null || return 1
  sed -nE "/$pattern/,\$p" "$1"
}
