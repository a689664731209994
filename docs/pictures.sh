#!/usr/bin/env bash
# Makes the pictures of the bundled example that README.md and
# docs/pictures.md show: runs the console program on examples/input_.dat
# (1000 monomers, cluster-cluster, kf 4.5, Df 1.8, seed 12345) in a scratch
# folder, then
#   aggtool render out.dat --size 1200 -o example-render.png
#   aggtool plot out.dat --size 900 -o example-plot.png
#
#   bash docs/pictures.sh [BUILD_DIR [OUTPUT_DIR]]     (defaults: build, docs/images)
#
# BUILD_DIR must hold aggregate and aggtool (cmake -S . -B build && cmake --build build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
mkdir -p "${2:-$root/docs/images}"
out=$(cd "${2:-$root/docs/images}" && pwd)
for exe in aggregate aggtool; do
  [ -x "$build/$exe" ] || { echo "docs/pictures.sh: $build/$exe is missing; build first" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/examples/input_.dat" "$work/"
(cd "$work" && printf '\n\n' | "$build/aggregate" >/dev/null)
(cd "$work" && "$build/aggtool" render out.dat --size 1200 -o "$out/example-render.png" &&
               "$build/aggtool" plot out.dat --size 900 -o "$out/example-plot.png")
echo "wrote $out/example-render.png and $out/example-plot.png"
