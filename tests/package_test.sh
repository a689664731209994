#!/usr/bin/env bash
# The installed package seen from another project: installs the build in
# BUILD_DIR into a scratch prefix, configures and builds EXAMPLE_DIR against
# it with COMPILER, and checks that the example's coordinate file is the
# console program's (CONSOLE_EXE) for a table of settings.
# Usage: package_test.sh BUILD_DIR EXAMPLE_DIR CONSOLE_EXE COMPILER
set -euo pipefail
build_dir=$1 example_dir=$2 console=$3 compiler=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build_dir" --prefix "$scratch/prefix" > "$scratch/install.log"
for f in include/aggregate/aggregate.h bin/aggregate; do
  [ -e "$scratch/prefix/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The installed library defines nothing outside namespace aggregate.
installed=$(find "$scratch/prefix" -name libaggregate.a | head -n 1)
[ -n "$installed" ] || { echo "not installed: libaggregate.a"; exit 1; }
python3 "$(dirname "$0")/house/library_symbols.py" "$installed"
cmake -S "$example_dir" -B "$scratch/example" -DCMAKE_PREFIX_PATH="$scratch/prefix" \
      -DCMAKE_CXX_COMPILER="$compiler" -DCMAKE_BUILD_TYPE=Release > "$scratch/configure.log" ||
  { cat "$scratch/configure.log"; exit 1; }
cmake --build "$scratch/example" > "$scratch/build.log" 2>&1 || { cat "$scratch/build.log"; exit 1; }

status=0
while read -r npart nsamp kf df mode seed; do
  run=$scratch/run-$npart-$mode-$seed
  mkdir -p "$run"
  printf 'package\r\n%s %s %s %s %s %s\r\nout.dat\r\n' "$npart" "$nsamp" "$kf" "$df" "$mode" \
    "$seed" > "$run/input_.dat"
  (cd "$run" && "$console" <<< $'\n\n' > console.txt)
  "$scratch/example/one_aggregate" "$npart" "$nsamp" "$kf" "$df" "$mode" "$seed" \
    "$run/example.dat" > "$run/example.txt"
  if cmp -s "$run/out.dat" "$run/example.dat"; then
    echo "same bytes: $npart $nsamp $kf $df $mode $seed ($(cat "$run/example.txt"))"
  else
    echo "DIFFERENT: $npart $nsamp $kf $df $mode $seed"
    status=1
  fi
done <<'CASES'
1000 1000 4.5 1.8 0 12345
1000 1000 4.5 1.8 1 -7
300 300 1.3 1.8 0 5
30 100 1.3 1.8 0 7
200 200 20 2.5 1 9
50 50 1 1 -1 3
CASES
exit $status
