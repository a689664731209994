#!/usr/bin/env bash
# The console program gives the same bytes on one thread, on two and on all
# the cores (AGGREGATE_THREADS unset), over the table of tests/same_bytes.sh.
# Usage: threads_same_bytes.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(readlink -f "$1")
wrappers=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-threads.XXXXXX")
trap 'rm -rf "$wrappers"' EXIT
for t in 1 2 all; do
  if [ "$t" = all ]; then setting="unset AGGREGATE_THREADS"; else setting="export AGGREGATE_THREADS=$t"; fi
  printf '#!/usr/bin/env bash\n%s\nexec "%s" "$@"\n' "$setting" "$program" > "$wrappers/on-$t"
  chmod +x "$wrappers/on-$t"
done
status=0
for t in 2 all; do
  echo "== one thread against $t"
  bash "$here/same_bytes.sh" "$wrappers/on-1" "$wrappers/on-$t" || status=1
done
exit $status
