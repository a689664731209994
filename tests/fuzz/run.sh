#!/usr/bin/env bash
# Builds the fuzz target of the settings-file reader with clang++
# (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) in its own build
# directory and runs it for a bounded time, starting from the seed corpus in
# tests/fuzz/corpus. Exits non-zero on any finding: a failed check, a crash,
# a leak, undefined behaviour, an input that runs too long or takes too much
# memory.
#
# A finding leaves its input in build-fuzz/findings/. Copy it into
# tests/fuzz/corpus/ (the replay in the unit tests then runs it in every
# build) and add its case, with the result it should give, to the reader's
# test table in tests/input_reader_test.cpp.
#
#   FUZZ_SECONDS   how long to fuzz (default 60)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DAGGREGATE_FUZZ=ON -DAGGREGATE_BUILD_TESTS=OFF -DAGGREGATE_BUILD_PLAIN=OFF >/dev/null
cmake --build "$build" -j "$jobs"

# New inputs go to the working corpus; the committed seeds are only read.
mkdir -p "$build/corpus" "$build/findings"
rm -f "$build"/findings/*

status=0
"$build/input_reader_fuzz" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
  -max_len=65536 -dict=tests/fuzz/reader.dict -print_final_stats=1 \
  -artifact_prefix="$build/findings/" \
  "$build/corpus" tests/fuzz/corpus </dev/null >"$build/fuzz.log" 2>&1 || status=$?

grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/fuzz.log" || true
if [ "$status" -ne 0 ] || compgen -G "$build/findings/*" >/dev/null; then
  echo "fuzz: FINDING (exit status $status); the end of the log:" >&2
  tail -n 60 "$build/fuzz.log" >&2
  ls -l "$build"/findings/ >&2 || true
  exit 1
fi
echo "fuzz: no finding in ${seconds} s"
