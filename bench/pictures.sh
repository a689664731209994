#!/usr/bin/env bash
# Times aggtool render (PNG, SVG, PDF), plot, view and export on aggregates
# of 1000, 10000 and 80000 monomers (cluster-cluster, kf 4.5, Df 1.8, seed
# 1) and prints a Markdown table: seconds of each command, file read and
# quality record included, and the size of what it wrote. A benchmark, not a
# test: no time fails it.
#
#   bash bench/pictures.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
aggtool=$(cd "${1:-$root/build}" && pwd)/aggtool
[ -x "$aggtool" ] || { echo "bench/pictures.sh: $aggtool is missing; build first" >&2; exit 1; }
work="$root/build-bench-pictures"
mkdir -p "$work"

seconds() {  # runs the command, prints its wall-clock seconds
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }'
}
size() { du -h "$1" | cut -f1; }

echo "| N | render PNG | render SVG | render PDF | plot PNG | view | export vtk |"
echo "|---:|---:|---:|---:|---:|---:|---:|"
for n in 1000 10000 80000; do
  dir="$work/n$n"
  [ -f "$dir/manifest.csv" ] || "$aggtool" batch --npart "$n" --kf 4.5 --df 1.8 --seeds 1 --out "$dir" >/dev/null
  file=$(ls "$dir"/*.dat | head -1)
  row="| $n"
  for ext in png svg pdf; do
    t=$(seconds "$aggtool" render "$file" -o "$dir/render.$ext")
    row+=" | $t s ($(size "$dir/render.$ext"))"
  done
  t=$(seconds "$aggtool" plot "$file" -o "$dir/plot.png"); row+=" | $t s ($(size "$dir/plot.png"))"
  t=$(seconds "$aggtool" view "$file" -o "$dir/view.html"); row+=" | $t s ($(size "$dir/view.html"))"
  t=$(seconds "$aggtool" export "$file" --to vtk -o "$dir/export.vtk"); row+=" | $t s ($(size "$dir/export.vtk"))"
  echo "$row |"
done
