# Sourced by the import benchmarks (run_import_bench.sh, run_hostile_bench.sh): sets root, bench
# (bench_import, built in build/release if missing, or BENCH_IMPORT), repeat (REPEAT, default 2),
# a temporary folder work removed on exit, and value OUTPUT KEY, which reads one tab-separated
# figure out of bench_import's output.
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=${BENCH_IMPORT:-$root/build/release/bench/bench_import}
repeat=${REPEAT:-2}
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

if [[ ! -x $bench ]]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" --target bench_import -j4 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

value() { awk -F'\t' -v k="$2" '$1 == k { print $2 }' <<<"$1"; }
