#!/usr/bin/env bash
# The library's external symbols all lie in namespace aggregate (beside the
# standard library's instantiations): the library of the build passes the
# check, and the check finds a name defined outside aggregate in a small
# library made here, so that it cannot pass for want of looking.
# Usage: symbols_test.sh LIBRARY COMPILER
set -euo pipefail
library=$1 compiler=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/aggregate-symbols.XXXXXX") ||
  { echo "cannot make a scratch folder"; exit 1; }
trap 'rm -rf "$scratch"' EXIT

python3 "$here/library_symbols.py" "$library"

cat > "$scratch/outside.cpp" <<'CPP'
namespace aggregate { int inside(double d) { return static_cast<int>(d); } }
int exact_decimal(double d) { return static_cast<int>(d) + 1; }
template <class T> T fatan(const T& a, const T& b) { return a + b; }
template float fatan<float>(const float&, const float&);
CPP
"$compiler" -c "$scratch/outside.cpp" -o "$scratch/outside.o"
ar rcs "$scratch/liboutside.a" "$scratch/outside.o"
if python3 "$here/library_symbols.py" "$scratch/liboutside.a" 2> "$scratch/found.txt"; then
  echo "the check passed a library that defines exact_decimal and fatan outside aggregate"
  exit 1
fi
for name in exact_decimal fatan; do
  grep -q "$name" "$scratch/found.txt" || { echo "the check did not name $name"; cat "$scratch/found.txt"; exit 1; }
done
if grep -q 'inside' "$scratch/found.txt"; then
  echo "the check named aggregate::inside"; exit 1
fi
echo "the check names the two functions outside aggregate and not the one inside"
