#!/usr/bin/env bash
# Installs what the builds and the tests need when it is missing, then runs
# every test: the normal build and its tests, the fuzz targets of the
# readers (settings file, manifests, coordinate files) side by side for a
# bounded time, the whole test suite again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, a build with
# clang++ and its tests (whose programs must give the g++ build's bytes),
# and the library's concurrency tests in a build with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v cmake >/dev/null 2>&1 || need+=(cmake)
command -v g++ >/dev/null 2>&1 || need+=(g++)
command -v make >/dev/null 2>&1 || need+=(make)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
command -v clang++ >/dev/null 2>&1 || need+=(clang)
# libFuzzer and clang's sanitizer runtimes.
compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null ||
  need+=(libclang-rt-dev)
# ---- Python package: module, its tests, pip's offline install, the docs'
# example (plots), the batch's progress bar, and pandas, which reads the
# manifest in the tests.
for p in python3-dev python3-numpy python3-pybind11 pybind11-dev python3-pytest \
         python3-matplotlib python3-setuptools python3-wheel python3-pip python3-venv \
         python3-tqdm python3-pandas; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || need+=("$p")
done
# ---- end of the Python package's packages
# --- companion tool (aggtool): command line, JSON, HDF5 output, and h5py
# (Debian's python3) to read that output back in the tests.
[ -f /usr/include/CLI/CLI.hpp ] || need+=(libcli11-dev)
[ -f /usr/include/nlohmann/json.hpp ] || need+=(nlohmann-json3-dev)
[ -f /usr/include/hdf5/serial/hdf5.h ] || need+=(libhdf5-dev)
/usr/bin/python3 -c "import h5py" >/dev/null 2>&1 || need+=(python3-h5py)
# --- end of the companion tool's packages
# --- pictures (aggtool render, plot, view, export) ---
# cairo and a font for the pictures; Chromium for the web page's test;
# pdftotext to read the plot's legend; the readers that the exported files
# are checked with (Debian's python3: ASE, VTK, numpy) and PIL for the
# screenshots.
[ -f /usr/include/cairo/cairo.h ] || need+=(libcairo2-dev)
command -v pkg-config >/dev/null 2>&1 || need+=(pkg-config)
[ -d /usr/share/fonts/truetype/dejavu ] || need+=(fonts-dejavu-core)
command -v chromium >/dev/null 2>&1 || need+=(chromium)
command -v pdftotext >/dev/null 2>&1 || need+=(poppler-utils)
for module in ase:python3-ase vtk:python3-vtk9 numpy:python3-numpy PIL:python3-pil; do
  /usr/bin/python3 -c "import ${module%%:*}" >/dev/null 2>&1 || need+=("${module#*:}")
done
# --- end of pictures ---
if [ ${#need[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y "${need[@]}"
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}

echo "== normal build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"
# The benchmark programs are not part of all; they must still compile
# against the library as it is.
cmake --build build -j "$jobs" --target floor polydisperse_run record_study growth_bench \
  growth_validation analysis_bench
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" </dev/null

# The documentation's tests ran with the others above (their blocks need
# aggtool and the Python module; without them they are not registered).
listed=$(ctest --test-dir build -N -R '^Docs\.Blocks\.README$')
grep -q 'Total Tests: 1' <<<"$listed" || {
  echo "the documentation's blocks were not configured (see cmake's messages)" >&2
  exit 1
}

# ---- Python package: its tests ran with the others above; make sure they
# were there (a module left out for want of a package would skip them).
echo "== Python package"
listed=$(ctest --test-dir build -N -R '^python_(module|install)$')
grep -q 'Total Tests: 2' <<<"$listed" || {
  echo "the Python module or its tests were not configured (see cmake's messages)" >&2
  exit 1
}
# ---- end of the Python package's phase

echo "== fuzzing the readers of settings files, manifests and coordinate files"
bash tests/fuzz/run.sh </dev/null

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs" </dev/null

echo "== clang++ build and tests, and the same bytes as the g++ build"
cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j "$jobs"
# (Docs.FreshBuilds builds with the default compiler: it ran in build/.)
ctest --test-dir build-clang --output-on-failure --no-tests=error -j "$jobs" \
  -E '^Docs\.FreshBuilds$' </dev/null
bash tests/same_bytes.sh build/aggregate build-clang/aggregate </dev/null

# The concurrency tests: builds in several workspaces at once, and the
# trials of merges tested side by side by the threads of one build.
echo "== thread sanitizer build of the library and its concurrency tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_THREAD_SANITIZE=ON
cmake --build build-tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1" build-tsan/concurrency_tests </dev/null

# --- companion tool: a batch on eight threads under ThreadSanitizer (any
# race between the workers, the manifest writer and the progress line
# stops it), checked against the same batch on one thread.
echo "== thread sanitizer run of aggtool batch"
cmake --build build-tsan -j "$jobs" --target aggtool
tsan_dir=$(mktemp -d)
TSAN_OPTIONS="halt_on_error=1" build-tsan/aggtool batch --npart 400 --kf 4.5 --df 1.8 \
  --seeds 1-60 --jobs 8 --out "$tsan_dir/many" </dev/null
build/aggtool batch --npart 400 --kf 4.5 --df 1.8 --seeds 1-60 --jobs 1 --out "$tsan_dir/one" </dev/null
for f in "$tsan_dir"/one/*.dat; do cmp "$f" "$tsan_dir/many/$(basename "$f")"; done
# A sweep: the jobs move from one row's folder to the next.
printf 'npart,kf,df,mode,seeds\n300,4.5,1.8,cca,1-13\n200,4.5,2.2,pca,1-11\n60,,,chain,1-5\n' >"$tsan_dir/grid.csv"
TSAN_OPTIONS="halt_on_error=1" build-tsan/aggtool batch --sweep "$tsan_dir/grid.csv" --jobs 8 \
  --out "$tsan_dir/sweep-many" </dev/null
build/aggtool batch --sweep "$tsan_dir/grid.csv" --jobs 1 --out "$tsan_dir/sweep-one" </dev/null
for f in "$tsan_dir"/sweep-one/*/*.dat; do cmp "$f" "$tsan_dir/sweep-many/${f#"$tsan_dir"/sweep-one/}"; done
rm -rf "$tsan_dir"
# --- end of the companion tool's thread sanitizer run

# --- cluster scripts: a private single-node Slurm (it installs Debian's
# munge, slurmctld, slurmd and slurm-client when missing), its own check,
# then cluster/slurm's job scripts on it with build/aggtool: shards and
# join against one batch, killed tasks and their rerun, refusals, a sweep.
# The daemons run as root.
echo "== cluster scripts on a private Slurm"
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: a private Slurm needs root"
elif [ ! -x build/aggtool ]; then
  echo "skipped: aggtool was not built"
else
  bash tests/slurm/harness_check.sh </dev/null
  bash tests/slurm/ensemble_test.sh build/aggtool </dev/null
fi
# --- end of the cluster scripts
