#!/usr/bin/env bash
# The measurements behind the quality record (docs/record.md): ensembles of
# both modes and both precisions built by `aggtool batch --sweep`, every
# file measured by bench/record_study (contact errors, tolerances, shape,
# verdicts), and the tables of docs/record.md printed from them by
# bench/record_tables.py.
#
# Usage: bench/record.sh [quick|full] [-h|--help]
#   quick   a few seeds of each law up to N = 10000 (about a minute)
#   full    the ensembles of docs/record.md: 5,719 aggregates up to
#           N = 80000 (about 10 minutes on 5 cores; 3 GB of files)
#
# Environment (all optional):
#   BENCH_BUILD_DIR  build directory with aggtool and bench/record_study
#                    (default: <project>/build; record_study is built there)
#   RECORD_DIR       folder of the ensembles and tables (default: a new
#                    folder under /tmp, kept)
#   JOBS             aggregates built at once (default 5)
#
# The tables (Markdown) go to standard output and to RECORD_DIR/tables.md;
# progress to standard error. The exit status is 0 unless a build failed
# (3) or the usage was wrong (2).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=bench/timing.sh
. "$root/bench/timing.sh"

subset=full
bench_subset "quick full" "$@"
build=${BENCH_BUILD_DIR:-$root/build}
jobs=${JOBS:-5}
[[ $jobs =~ ^[0-9]+$ ]] || { echo "bench/record.sh: JOBS must be a number" >&2; exit 2; }
out=${RECORD_DIR:-$(mktemp -d /tmp/record-XXXXXX)}
mkdir -p "$out"
cmake --build "$build" -j 4 --target aggtool record_study >&2

# The seeds of a row: "1-<full>", or "1-<quick>" in the quick subset.
seeds() { if [ "$subset" = quick ]; then echo "1-$2"; else echo "1-$1"; fi; }
# Sizes of a row list, the quick subset keeping those up to 10000.
sizes() { for n in "$@"; do [ "$subset" = quick ] && [ "$n" -gt 10000 ] && continue; echo "$n"; done; }
law_of() { if [ "$1" = 2.5 ]; then echo 5.66; else echo 4.5; fi; }

{
  # 1. Both modes (and, run twice, both precisions), Df 1.5 to 2.5 up to
  # the largest size, and the cluster-cluster law of 13 disconnected in 50
  # at the tolerance of a table by N.
  echo "npart,kf,df,mode,seeds"
  for m in cca pca; do
    for d in 1.5 1.8 2.1 2.5; do
      k=$(law_of $d)
      for n in $(sizes 1000 3000 10000 30000 80000); do
        case $n in 1000) s=$(seeds 10 3) ;; 3000) s=$(seeds 8 3) ;; 10000) s=$(seeds 6 2) ;; 30000) s=$(seeds 4 1) ;; *) s=$(seeds 3 1) ;; esac
        echo "$n,$k,$d,$m,$s"
      done
    done
  done
  echo "10000,4.5,1.6,cca,$(seeds 50 5)"
} > "$out/contacts.csv"
{
  # 2. Cluster-cluster ensembles: the bias, the law across sizes, the shapes.
  echo "npart,kf,df,mode,seeds"
  for d in 1.6 1.7 1.8 1.9 2.0 2.1 2.2 2.3; do
    for n in $(sizes 500 1000 2000 5000 10000); do echo "$n,4.5,$d,cca,$(seeds 50 5)"; done
  done
} > "$out/cca.csv"
{
  # 3. Particle-cluster ensembles: where they become elongated.
  echo "npart,kf,df,mode,seeds"
  for n in $(sizes 500 1000 2000 5000 10000 20000); do echo "$n,4.5,1.8,pca,$(seeds 20 3)"; done
  for n in $(sizes 40000); do echo "$n,4.5,1.8,pca,$(seeds 8 1)"; done
  for n in $(sizes 80000); do echo "$n,4.5,1.8,pca,$(seeds 5 1)"; done
  for law in "4.5,2.1" "5.66,2.5" "1.3,1.8" "6,1.5"; do
    for n in $(sizes 500 2000 5000 10000 20000); do echo "$n,$law,pca,$(seeds 10 3)"; done
  done
} > "$out/pca.csv"
{
  # 4. More laws of both modes: other kf, Df 1.5, 2.4 and 2.5, and
  # cluster-cluster aggregates up to 80000.
  echo "npart,kf,df,mode,seeds"
  for law in "4.5,1.5" "4.5,2.4" "4.5,2.5" "5.66,2.5" "3,1.8" "6,1.8" "8,1.8" "6,2.2" "8,2.2"; do
    for n in $(sizes 500 1000 2000 5000 10000); do echo "$n,$law,cca,$(seeds 50 5)"; done
  done
  for d in 1.6 1.8 2.0 2.3; do for n in $(sizes 20000 40000 80000); do echo "$n,4.5,$d,cca,$(seeds 10 2)"; done; done
  for d in 1.6 1.7 1.9 2.0 2.2 2.3 2.5; do
    for n in $(sizes 500 1000 2000 5000 10000 20000); do echo "$n,4.5,$d,pca,$(seeds 10 3)"; done
  done
} > "$out/more.csv"

status=0
run() {  # sweep precision folder
  echo "== aggtool batch --sweep $1 --precision $2 (into $out/$3)" >&2
  nice -n 10 "$build/aggtool" batch --sweep "$out/$1" --precision "$2" --jobs "$jobs" --out "$out/$3" \
    > "$out/$3.log" 2>&1 || { echo "bench/record.sh: the batch $3 failed (see $out/$3.log)" >&2; status=3; }
}
run contacts.csv reference contacts_reference
run contacts.csv refined contacts_refined
run cca.csv reference cca
run pca.csv reference pca
run more.csv reference more

echo "== measuring" >&2
study="$build/bench/record_study"
{
  "$study"
  find "$out" -name '*.dat' -print0 | sort -z | xargs -0 -P "$jobs" -n 20 nice -n 10 "$study" | grep -v '^file,'
} > "$out/study.csv"
py=/usr/bin/python3; [ -x "$py" ] || py=python3  # Debian's, which sees python3-numpy
"$py" "$root/bench/record_tables.py" "$out/study.csv" | tee "$out/tables.md"
echo "== tables in $out/tables.md" >&2
exit $status
