#!/usr/bin/env bash
# Installs what the builds and the tests need when it is missing, then runs
# every test: the normal build and its tests, the fuzz target of the
# settings-file reader for a bounded time, the whole test suite again in a
# build with AddressSanitizer and UndefinedBehaviorSanitizer, and the
# library's concurrency test in a build with ThreadSanitizer.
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
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" </dev/null

echo "== fuzzing the settings-file reader"
bash tests/fuzz/run.sh </dev/null

echo "== sanitizer build and tests"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs" </dev/null

echo "== thread sanitizer build of the library and its concurrency test"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DAGGREGATE_THREAD_SANITIZE=ON
cmake --build build-tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1" build-tsan/concurrency_tests </dev/null
