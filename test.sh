#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole suite, then again with address and
# undefined-behaviour sanitizers, then a short fuzz run of every harness.
# FUZZ_SECONDS (default 60) sets the time each harness runs.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
jobs=$(nproc)

bash setup/install-deps.sh

echo "== release build and tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs" | tee build/release-ctest.log

echo "== sanitizer build and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j "$jobs" | tee build/asan-ctest.log

echo "== fuzzing"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DENABLE_FUZZING=ON -DBUILD_TESTING=ON -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs" >/dev/null
seconds=${FUZZ_SECONDS:-60}
for f in $(find build/fuzz/tests/fuzz -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x | sort); do
    name=$(basename "$f")
    corpus=.fuzz-corpus/$name
    seeds=tests/fuzz/seeds/$name
    mkdir -p "$corpus"
    [[ -d $seeds ]] || seeds=""
    log=build/fuzz/$name.log
    echo "-- $name for ${seconds}s"
    if ! ASAN_OPTIONS=detect_leaks=0 "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$corpus" $seeds >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzzer $name failed"
        exit 1
    fi
    grep -E '^Done|stat::number_of_executed_units' "$log" || true
done
# One closing line over both runs (ctest has already failed the script on any failure).
total=$(grep -hoE 'tests failed out of [0-9]+' build/release-ctest.log build/asan-ctest.log | awk '{s += $5} END {print s + 0}')
echo "== all passed"
echo "tests: $total passed, 0 failed"
