#!/usr/bin/env bash
# The build without the program of the plain searches: configuring with
# -DAGGREGATE_BUILD_PLAIN=OFF succeeds with the tests on, the unit tests
# build without aggregate_plain, and the test that runs both programs runs
# the indexed one alone and says so.
# Usage: build_options_test.sh SOURCE_DIR COMPILER [JOBS]
set -euo pipefail
src=$1 compiler=$2 jobs=${3:-2}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-options.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake -S "$src" -B "$scratch/b" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
      -DAGGREGATE_BUILD_PLAIN=OFF -DAGGREGATE_BUILD_PYTHON=OFF > "$scratch/configure.log" 2>&1 ||
  { cat "$scratch/configure.log"; echo "configuring with AGGREGATE_BUILD_PLAIN=OFF failed"; exit 1; }
cmake --build "$scratch/b" -j "$jobs" --target unit_tests > "$scratch/build.log" 2>&1 ||
  { tail -40 "$scratch/build.log"; echo "unit_tests did not build without aggregate_plain"; exit 1; }
[ -x "$scratch/b/aggregate" ] || { echo "the program was not built"; exit 1; }
[ ! -e "$scratch/b/aggregate_plain" ] || { echo "aggregate_plain was built although it is off"; exit 1; }

"$scratch/b/unit_tests" --gtest_filter='SmallRuns.*' > "$scratch/run.log" 2>&1 ||
  { cat "$scratch/run.log"; exit 1; }
grep -q "aggregate_plain is not built" "$scratch/run.log" ||
  { cat "$scratch/run.log"; echo "the test did not say that the plain program is left out"; exit 1; }
grep -q "\[  PASSED  \] 1 test" "$scratch/run.log" || { cat "$scratch/run.log"; exit 1; }
echo "configured, built and ran without aggregate_plain"
