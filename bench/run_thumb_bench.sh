#!/usr/bin/env bash
# Thumbnails of JPEG, TIFF and PSD originals: MakeThumbBytes (bench_thumbs, one thread, 200 x 200
# box, with caption) beside vipsthumbnail -s 200 and ImageMagick on the same files.
#   bench/run_thumb_bench.sh [CORPUS]
# CORPUS holds jpg/, tif/ and psd/ as bench/make_corpus.py writes them. Without it a corpus of 6 JPEGs,
# 3 TIFFs and 3 PSDs (6000 x 4000) is made in a temporary folder and removed afterwards.
# Times are the median of RUNS (default 3) warm runs per file; ours is measured inside the process
# (what an import of a folder pays per file), the tools per process. Memory: the rise of peak
# resident memory of one MakeThumbBytes call, and the tools' whole peak resident memory.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bench=${BENCH_THUMBS:-$root/build/release/bench/bench_thumbs}
make_corpus=$root/bench/make_corpus.py
runs=${RUNS:-3}
export LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=offscreen

if [[ ! -x $bench ]]; then
    cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$root/build/release" --target bench_thumbs -j4 >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
corpus=${1:-}
if [[ -z $corpus ]]; then
    corpus=$work/corpus
    echo "making the corpus in $corpus ..."
    /usr/bin/python3 "$make_corpus" "$corpus" --jpeg 6 --tiff 3 --psd 3 --jobs 4 >/dev/null
fi

# median wall time in ms of running "$@" $runs times (after one warm-up run); peak RSS in MB
ms_now() { local t=$EPOCHREALTIME; echo "${t/./}"; }
time_cmd() {
    local times=() peak=0 i start end kb
    "$@" >/dev/null 2>&1 || { echo "- -"; return; }
    for ((i = 0; i < runs; i++)); do
        start=$(ms_now)
        "$@" >/dev/null 2>&1
        end=$(ms_now)
        times+=($(((end - start) / 1000)))
    done
    kb=$(/usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1)
    [[ $kb =~ ^[0-9]+$ ]] && peak=$((kb / 1024))
    echo "$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p") $peak"
}

printf '%-22s %7s | %9s %9s | %9s %9s | %9s %9s\n' file "MB" "ours ms" "rise MB" "vips ms" "peak MB" "IM ms" "peak MB"
declare -A sum_ours sum_vips sum_im count
for f in "$corpus"/jpg/*.jpg "$corpus"/tif/*.tif "$corpus"/psd/*.psd; do
    [[ -e $f ]] || continue
    ext=${f##*.}
    name=$(basename "$f")
    mb=$(awk -v b="$(stat -c %s "$f")" 'BEGIN { printf "%.1f", b / 1048576 }')
    ours=$("$bench" --repeat "$runs" "$f" 2>/dev/null | awk -F'\t' '{ print $2 + 0 }')
    rise=$("$bench" --memory "$f" 2>/dev/null | awk -F'\t' '{ split($3, a, " "); printf "%d", a[3] / 1024 }')
    if [[ $ext == psd ]]; then
        read -r vips vips_peak < <(time_cmd vipsthumbnail -s 200 -o "$work/v.jpg" "$f")
        read -r im im_peak < <(time_cmd convert "$f[0]" -thumbnail 200x200 "$work/m.jpg")
    else
        read -r vips vips_peak < <(time_cmd vipsthumbnail -s 200 -o "$work/v.jpg" "$f")
        read -r im im_peak < <(time_cmd convert -define jpeg:size=400x400 "$f" -thumbnail 200x200 "$work/m.jpg")
    fi
    printf '%-22s %7s | %9s %9s | %9s %9s | %9s %9s\n' "$name" "$mb" "$ours" "$rise" "$vips" "$vips_peak" "$im" "$im_peak"
    sum_ours[$ext]=$(awk -v a="${sum_ours[$ext]:-0}" -v b="$ours" 'BEGIN { print a + b }')
    [[ $vips == - ]] || sum_vips[$ext]=$(( ${sum_vips[$ext]:-0} + vips ))
    [[ $im == - ]] || sum_im[$ext]=$(( ${sum_im[$ext]:-0} + im ))
    count[$ext]=$(( ${count[$ext]:-0} + 1 ))
done
echo
echo "mean per file (ms): format  ours  vipsthumbnail  ImageMagick (PSD: convert file.psd[0])"
for ext in jpg tif psd; do
    n=${count[$ext]:-0}
    ((n)) || continue
    awk -v e="$ext" -v n="$n" -v o="${sum_ours[$ext]}" -v v="${sum_vips[$ext]:-}" -v m="${sum_im[$ext]:-}" \
        'BEGIN { printf "  %-4s %8.1f %10s %10s\n", e, o / n, (v == "" ? "-" : sprintf("%.1f", v / n)), (m == "" ? "-" : sprintf("%.1f", m / n)) }'
done
