# shellcheck shell=bash
# Checks of the cluster tests: each counts as passed or failed and a failure
# says what was expected. Source this file, then end the script with
#   echo "$passed passed, $failed failed"; [ "$failed" -eq 0 ]

passed=0 failed=0
check() {  # check NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3" >&2
  fi
}
contains() {  # contains NAME TEXT PART
  if [[ $2 == *"$3"* ]]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED: %s\n  expected to find: %s\n  in: %s\n' "$1" "$3" "$2" >&2
  fi
}
