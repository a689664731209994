#!/usr/bin/env bash
# Times aggtool render (PNG, SVG, PDF), plot, view and export on aggregates
# of 1000, 10000 and 80000 monomers (cluster-cluster, kf 4.5, Df 1.8, seed
# 1) and prints a Markdown table: wall seconds and CPU seconds (user +
# system, all threads) of each command, file read and quality record
# included, and the size of what it wrote, with the load average at the
# start and the end. A benchmark, not a test: no time fails it.
#
#   bash bench/pictures.sh [BUILD_DIR]     (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"
aggtool=$(cd "${1:-$root/build}" && pwd)/aggtool
[ -x "$aggtool" ] || { echo "bench/pictures.sh: $aggtool is missing; build first" >&2; exit 1; }
work="$root/build-bench-pictures"
mkdir -p "$work"

seconds() {  # runs the command, prints "wall s / CPU s"
  local wall cpu _kb rc
  bench_timed "$work/measured" /dev/null /dev/null /dev/stderr "$@"
  read -r wall cpu _kb rc < "$work/measured"
  [ "$rc" -eq 0 ] || { echo "bench/pictures.sh: $* failed (status $rc)" >&2; exit 1; }
  awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "%.2f / %.2f", w, c }'
}
size() { du -h "$1" | cut -f1; }

load_start=$(bench_load)
echo "Wall s / CPU s of each command (the size of what it wrote); $(nproc) logical CPUs; load average $load_start at the start."
echo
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
echo
echo "Load average at the end: $(bench_load)."
