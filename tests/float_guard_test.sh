#!/usr/bin/env bash
# The build refuses a target that evaluates float arithmetic wider than
# float (here the x87 unit of x86, FLT_EVAL_METHOD 2): configuring fails
# with the message, and a source of the core compiled for it stops at its
# #error. Usage: float_guard_test.sh SOURCE_DIR COMPILER
set -euo pipefail
src=$1 compiler=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-guard.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Exit status 77: skipped (no x87 evaluation to try with this compiler).
case "$(uname -m)" in x86_64|i?86) ;; *) echo "not x86: no x87 unit to refuse"; exit 77 ;; esac
printf 'int main() { return 0; }\n' > "$scratch/t.cpp"
if ! "$compiler" -mfpmath=387 -c "$scratch/t.cpp" -o "$scratch/t.o" 2> /dev/null; then
  echo "$compiler cannot evaluate floats on the x87 unit here: nothing to refuse"; exit 77
fi

if cmake -S "$src" -B "$scratch/b" -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_CXX_FLAGS=-mfpmath=387 \
     -DAGGREGATE_BUILD_TESTS=OFF > "$scratch/log" 2>&1; then
  echo "configured although float arithmetic is evaluated in x87 precision"; exit 1
fi
grep -q "FLT_EVAL_METHOD is not 0" "$scratch/log" || { cat "$scratch/log"; exit 1; }

if "$compiler" -std=c++20 -mfpmath=387 -fsyntax-only -I "$src/src" "$src/src/geometry/angles.cpp" \
     > "$scratch/cc" 2>&1; then
  echo "the core compiled for x87 precision"; exit 1
fi
grep -q "FLT_EVAL_METHOD 0" "$scratch/cc" || { cat "$scratch/cc"; exit 1; }
# And the same source compiles for the target's own precision.
"$compiler" -std=c++20 -fsyntax-only -I "$src/src" "$src/src/geometry/angles.cpp"
echo "refused"
