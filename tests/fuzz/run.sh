#!/usr/bin/env bash
# Builds the fuzz targets of the readers with clang++ (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) in their own build
# directory and runs them side by side for a bounded time, each from its
# seed corpus and with its dictionary:
#   input_reader_fuzz  the settings file       corpus/           reader.dict
#   manifest_fuzz      a batch's manifest      manifest_corpus/  manifest.dict
#   coordinate_fuzz    coordinate files        coordinate_corpus/ coordinates.dict
# Exits non-zero on any finding of any target: a failed check, a crash, a
# leak, undefined behaviour, an input that runs too long or takes too much
# memory.
#
# A finding leaves its input in build-fuzz/findings/TARGET/. Copy it into
# the target's corpus (the replays in the tests then run it in every
# build: tests/reader_corpus_test.cpp for the settings file,
# tests/tool/reader_corpus_test.cpp for the other two) and add its case,
# with the reading it should give, to the reader's tests.
#
#   FUZZ_SECONDS   how long each target fuzzes (default 60; they run at
#                  once, so the phase takes about that long on three cores)
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds="${FUZZ_SECONDS:-60}"
build=build-fuzz
jobs=$(nproc 2>/dev/null || echo 2)
targets=(input_reader_fuzz manifest_fuzz coordinate_fuzz)
declare -A corpus=([input_reader_fuzz]=corpus [manifest_fuzz]=manifest_corpus
                   [coordinate_fuzz]=coordinate_corpus)
declare -A dict=([input_reader_fuzz]=reader.dict [manifest_fuzz]=manifest.dict
                 [coordinate_fuzz]=coordinates.dict)

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
  -DAGGREGATE_FUZZ=ON -DAGGREGATE_BUILD_TESTS=OFF -DAGGREGATE_BUILD_PLAIN=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

# New inputs go to the working corpora; the committed seeds are only read.
declare -A pid
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus-$t" "$build/findings/$t"
  rm -f "$build/findings/$t"/*
  "$build/$t" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=1024 \
    -max_len=65536 -dict="tests/fuzz/${dict[$t]}" -print_final_stats=1 \
    -artifact_prefix="$build/findings/$t/" \
    "$build/corpus-$t" "tests/fuzz/${corpus[$t]}" </dev/null >"$build/$t.log" 2>&1 &
  pid[$t]=$!
done

failed=0
for t in "${targets[@]}"; do
  status=0
  wait "${pid[$t]}" || status=$?
  echo "== $t"
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$t.log" || true
  if [ "$status" -ne 0 ] || compgen -G "$build/findings/$t/*" >/dev/null; then
    echo "fuzz: $t: FINDING (exit status $status); the end of its log:" >&2
    tail -n 60 "$build/$t.log" >&2
    ls -l "$build/findings/$t/" >&2 || true
    failed=1
  fi
done
[ "$failed" -eq 0 ] || exit 1
echo "fuzz: no finding in ${seconds} s of each of ${targets[*]}"
