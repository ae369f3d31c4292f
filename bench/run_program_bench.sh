#!/usr/bin/env bash
# The real program measured from outside, beside the floor: each round starts `Tavrinshel FOLDER`
# of every PROGRAM given, one after the other, with a fresh settings folder that sets the
# thumbnail box to BOX pixels, and times it from its start until the folder's data file
# Photodata.qbz is renamed into place (the import and its save, fsync and rename included), then ends it; its
# peak resident memory comes from /usr/bin/time -v. Then the floor (bench_import floor, one read,
# MD5 and the decode at the import's scale, on all cores) on the same folder, and the floor with
# the thumbnail's PNG (the same and the decoded picture encoded as the data file holds it).
#   xvfb-run -a bench/run_program_bench.sh FOLDER BOX ROUNDS PROGRAM...
# Runs needing a display get the one xvfb-run gives. Every file is read once before timing, so
# all runs read from the page cache. Prints one line per run and the best of each at the end.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
folder=$(cd "$1" && pwd)
box=$2
rounds=$3
shift 3
programs=("$@")
bench=${BENCH_IMPORT:-$root/build/release/bench/bench_import}
export LANG=C.UTF-8 LC_ALL=C.UTF-8
[[ -n ${DISPLAY:-} ]] || { echo "no display: run under xvfb-run" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
files=$(find "$folder" -maxdepth 1 \( -type f -o -type l \) -iname '*.jp*g' | wc -l)
find "$folder" -maxdepth 1 \( -type f -o -type l \) -iname '*.jp*g' -print0 | xargs -0 cat >/dev/null

# One start of program: prints "seconds peak_mb cpu_seconds" (cpu: user + system time of the
# process, the measure that holds when other work shares the machine).
run_program() {
    local program=$1 cfg=$work/cfg start end pid child kb
    rm -rf "$cfg" "$folder/Photodata.qbz" "$folder"/.Photodata.qbz.*
    mkdir -p "$cfg/config/Tavrinshel" "$cfg/data"
    printf '[With]\nW1=%s\nW2=%s\n' "$box" "$box" >"$cfg/config/Tavrinshel/$(basename "$program").ini"
    start=$EPOCHREALTIME
    XDG_CONFIG_HOME=$cfg/config XDG_DATA_HOME=$cfg/data \
        /usr/bin/time -v -o "$work/time.txt" "$program" "$folder" >/dev/null 2>"$work/err.txt" &
    pid=$!
    # A slow look (a quick one would take cores from the program measured); the end is the moment
    # the data file was renamed into place, its change time.
    until [[ -e $folder/Photodata.qbz ]]; do
        if ! kill -0 "$pid" 2>/dev/null; then echo "program ended before the data file was written" >&2; exit 1; fi
        sleep 0.05
    done
    end=$(stat -c %.9Z "$folder/Photodata.qbz")
    child=$(pgrep -P "$pid" || true)
    [[ -n $child ]] && kill "$child"
    wait "$pid" || true
    kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    cpu=$(awk -F': ' '/User time|System time/ { c += $2 } END { print c }' "$work/time.txt")
    awk -v a="$start" -v b="$end" -v k="$kb" -v c="$cpu" 'BEGIN { printf "%.2f %.0f %.2f\n", b - a, k / 1024, c }'
}

declare -A best_rate best_peak
echo "folder $folder: $files files, box $box px, $rounds rounds, load $(cut -d' ' -f1-3 /proc/loadavg)"
for ((r = 1; r <= rounds; r++)); do
    for program in "${programs[@]}"; do
        read -r s peak cpu < <(run_program "$program")
        rate=$(awk -v n="$files" -v s="$s" 'BEGIN { printf "%.1f", n / s }')
        echo "round $r  $program: $s s, $rate files/s, peak $peak MB, $cpu CPU-s (load $(cut -d' ' -f1 /proc/loadavg))"
        best_rate[$program]=$(awk -v a="${best_rate[$program]:-0}" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
        best_peak[$program]=$peak
    done
    floor=$(QT_QPA_PLATFORM=offscreen /usr/bin/time -f 'cpu\t%U %S' "$bench" floor "$folder" --box "$box" 2>&1)
    echo "round $r  floor: $(awk -F'\t' '$1 == "files_per_s" { print $2 }' <<<"$floor") files/s," \
        "$(awk -F'\t' '$1 == "cpu" { split($2, t, " "); print t[1] + t[2] }' <<<"$floor") CPU-s (load $(cut -d' ' -f1 /proc/loadavg))"
    floor=$(awk -F'\t' '$1 == "files_per_s" { print $2 }' <<<"$floor")
    best_rate[floor]=$(awk -v a="${best_rate[floor]:-0}" -v b="$floor" 'BEGIN { print (b > a ? b : a) }')
    png=$(QT_QPA_PLATFORM=offscreen "$bench" floor "$folder" --box "$box" --png 2>&1 | awk -F'\t' '$1 == "files_per_s" { print $2 }')
    echo "round $r  floor with the PNG: $png files/s (load $(cut -d' ' -f1 /proc/loadavg))"
    best_rate[png]=$(awk -v a="${best_rate[png]:-0}" -v b="$png" 'BEGIN { print (b > a ? b : a) }')
done
echo "best of $rounds: floor ${best_rate[floor]} files/s, floor with the PNG ${best_rate[png]} files/s"
for program in "${programs[@]}"; do
    echo "  $program: ${best_rate[$program]} files/s, $(awk -v a="${best_rate[$program]}" -v b="${best_rate[floor]}" \
        'BEGIN { printf "%.2fx", a / b }') the floor, $(awk -v a="${best_rate[$program]}" -v b="${best_rate[png]}" \
        'BEGIN { printf "%.2fx", a / b }') the floor with the PNG, peak ${best_peak[$program]} MB (last round)"
done
