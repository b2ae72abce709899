#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j2
ctest --test-dir build --output-on-failure -j2

# Reliability: the whole suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer (a run stops at the first report of either, a
# leak included), then a bounded, seeded fuzzing run of both programs on that
# build (see fuzz/README.md).
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBLE_SANITIZE=ON
cmake --build build-asan -j2
ctest --test-dir build-asan --output-on-failure -j2
build-asan/bin/fuzz --bindir build-asan/bin --seeds tests/cases examples --seed 1 \
    --execs 1500 --seconds 100 --jobs 2 --timeout-ms 5000 --failures build-asan/fuzz-failures

# In-process, coverage-guided fuzzing with libFuzzer (clang): a few seconds a
# target from the committed seeds, with a fixed seed and a fresh corpus so
# that every run tries the same inputs in the same order (see fuzz/README.md).
rm -rf build-libfuzzer/fuzz-test
bash scripts/fuzz.sh --seconds 5 --seed 1 --work build-libfuzzer/fuzz-test
