#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite, then again with address and
# undefined-behaviour sanitizers, then a short fuzz run of every harness.
# FUZZ_SECONDS (default 60) sets the time each harness runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
jobs=$(nproc)
started=$SECONDS
stage_at=$SECONDS
# Prints how long the stage that just ended took, and the whole run so far.
stage_done() {
    echo "-- $1: $((SECONDS - stage_at)) s (run so far: $((SECONDS - started)) s)"
    stage_at=$SECONDS
}

bash setup/install-deps.sh
stage_done "install"

echo "== release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
stage_done "release build"
ctest --test-dir build/release --output-on-failure -j "$jobs" | tee build/release-ctest.log
stage_done "release suite"

echo "== sanitizer build and tests"
# Line tables only (-g1): the sanitizers' reports keep their functions, files and lines, and the
# build spends far less on debug information.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1 \
    -DENABLE_SANITIZERS=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$jobs"
stage_done "sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" | tee build/asan-ctest.log
stage_done "sanitizer suite"

echo "== fuzzing"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DENABLE_FUZZING=ON -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF >/dev/null
# Only the harnesses and the libraries they link: the rest was built twice already.
fuzzers=()
for src in tests/fuzz/fuzz_*.cpp; do
    fuzzers+=("$(basename "$src" .cpp)")
done
cmake --build build/fuzz -j "$jobs" --target "${fuzzers[@]}" >/dev/null
stage_done "fuzz build"
seconds=${FUZZ_SECONDS:-60}
# One harness a core at a time; each is one process of libFuzzer.
run_fuzzer() {
    local name=$1 f=build/fuzz/tests/fuzz/$1
    local corpus=.fuzz-corpus/$name seeds=tests/fuzz/seeds/$name
    mkdir -p "$corpus"
    [[ -d $seeds ]] || seeds=""
    local log=build/fuzz/$name.log
    if ! ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzzer $name failed"
        return 1
    fi
    echo "-- $name: $(grep -hE '^Done [0-9]+ runs' "$log" | tail -n 1)"
}
failed=0
running=0
for name in "${fuzzers[@]}"; do
    if ((running >= jobs)); then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_fuzzer "$name" &
    running=$((running + 1))
done
while ((running > 0)); do
    wait -n || failed=1
    running=$((running - 1))
done
stage_done "fuzzers"
if ((failed)); then
    echo "a fuzzer failed"
    exit 1
fi
# One closing line over both runs (ctest has already failed the script on any failure).
total=$(grep -hoE 'tests failed out of [0-9]+' build/release-ctest.log build/asan-ctest.log | awk '{s += $5} END {print s + 0}')
echo "== all passed"
echo "tests: $total passed, 0 failed"
