#!/usr/bin/env bash
# The import of a shoot through the real ReadFolderPics (bench_import), side by side with
#  - a floor of our own: every file read, hashed (MD5) and, for a JPEG, decoded at 1/8 scale, on the
#    same number of threads (what no import can beat), and
#  - vipsthumbnail -s 200 + md5sum per file, as many processes at once as we have workers;
# on 1, 2 and all cores. Then, on all cores: the mixed corpus with the longest gap between two
# events of the window thread, TIFF and PSD per file on one worker against vipsthumbnail, and the
# peak resident memory of an import of 1,000 files.
# Last, small pictures: 10,000 JPEGs of 1600 x 1067 on all cores against the floor, where the
# thumbnail's own work (caption, PNG) weighs most beside the decoding.
#   bench/run_import_bench.sh [CORPUS [SMALL]]
# CORPUS holds jpg/, tif/ and psd/ as bench/make_corpus.py writes them. Without it the corpus is
# made in a temporary folder (200 JPEGs, 20 TIFFs, 20 PSDs of 6000 x 4000; about 5 GB, a few
# minutes) and removed afterwards. SMALL holds jpg/ with the small pictures; without it they are
# made in the temporary folder too (about 7 GB, a quarter of an hour on four cores). SMALL_ONLY=1
# runs the small pictures alone. Every file is read once before timing, so all runs read from the
# page cache. REPEAT (default 2) runs of each figure, the best kept.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/import_bench_common.sh"
corpus=${1:-}
small=${2:-}
if [[ ${SMALL_ONLY:-} == 1 ]]; then
    corpus=skipped
elif [[ -z $corpus ]]; then
    corpus=$work/corpus
    echo "making the corpus in $corpus ..."
    /usr/bin/python3 "$root/bench/make_corpus.py" "$corpus" >/dev/null
fi

cores=$(nproc)

# The small pictures: import and floor on all cores, alternately, best of REPEAT each.
small_pictures() {
    if [[ -z $small ]]; then
        small=$work/small
        echo "making 10,000 JPEGs of 1600 x 1067 in $small ..."
        /usr/bin/python3 "$root/bench/make_corpus.py" "$small" --jpeg 10000 --tiff 0 --psd 0 --size 1600x1067 \
            --jobs "$(( cores > 4 ? 4 : cores ))" >/dev/null
    fi
    small=$(cd "$small" && pwd)
    cat "$small"/jpg/*.jpg >/dev/null
    local o=0 f=0 i ours floor
    for ((i = 0; i < repeat; i++)); do
        floor=$("$bench" floor "$small/jpg" 2>/dev/null)
        ours=$("$bench" import "$small/jpg" 2>/dev/null)
        f=$(awk -v a="$f" -v b="$(value "$floor" files_per_s)" 'BEGIN { print (b > a ? b : a) }')
        o=$(awk -v a="$o" -v b="$(value "$ours" files_per_s)" 'BEGIN { print (b > a ? b : a) }')
    done
    echo
    echo "Small pictures: $(value "$ours" files) JPEGs of 1600 x 1067 on $cores cores, files per second, best of $repeat:"
    printf '  %10s %10s %12s %12s\n' import floor "import/floor" "peak memory"
    printf '  %10s %10s %12s %9s MB\n' "$o" "$f" "$(awk -v a="$o" -v b="$f" 'BEGIN { printf "%.2fx", a / b }')" \
        "$(value "$ours" peak_rss_mb)"
}
if [[ ${SMALL_ONLY:-} == 1 ]]; then
    small_pictures
    exit 0
fi
corpus=$(cd "$corpus" && pwd)

# Folders of links: the JPEGs, each kind, everything, and 1,000 files cycling over everything.
link_all() { local dest=$1; shift; mkdir -p "$dest"; for f in "$@"; do ln -s "$f" "$dest/"; done; }
link_all "$work/jpg" "$corpus"/jpg/*.jpg
link_all "$work/tif" "$corpus"/tif/*.tif
link_all "$work/psd" "$corpus"/psd/*.psd
link_all "$work/mixed" "$corpus"/jpg/*.jpg "$corpus"/tif/*.tif "$corpus"/psd/*.psd
mkdir -p "$work/thousand"
mapfile -t everything < <(ls "$corpus"/jpg/*.jpg "$corpus"/tif/*.tif "$corpus"/psd/*.psd)
for ((i = 0; i < 1000; i++)); do
    f=${everything[i % ${#everything[@]}]}
    ln -s "$f" "$work/thousand/$(printf '%04d' "$i")_$(basename "$f")"
done
cat "$corpus"/*/* >/dev/null

# vipsthumbnail + md5sum (only vipsthumbnail with a third argument "thumb") over a folder with N
# processes at once: files per second.
vips_rate() {
    local folder=$1 n=$2 best=0 i start end rate hash='&& md5sum "$1" >/dev/null'
    [[ ${3:-} == thumb ]] && hash=
    mkdir -p "$work/vout"
    for ((i = 0; i < repeat; i++)); do
        start=$EPOCHREALTIME
        find "$folder" -maxdepth 1 -type l -print0 | xargs -0 -P "$n" -n 1 sh -c \
            "vipsthumbnail -s 200 -o \"\$0/%s.jpg\" \"\$1\" $hash" "$work/vout"
        end=$EPOCHREALTIME
        rate=$(awk -v c="$(ls "$folder" | wc -l)" -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", c / (b - a) }')
        best=$(awk -v a="$best" -v b="$rate" 'BEGIN { print (b > a ? b : a) }')
    done
    echo "$best"
}

echo "Import of $(ls "$work/jpg" | wc -l) JPEGs (6000 x 4000), files per second, best of $repeat:"
printf '  %-9s %10s %10s %10s %18s %10s\n' cores import floor "import/floor" "vipsthumbnail+md5" "longest gap"
for n in 1 2 "$cores"; do
    ours=$("$bench" import "$work/jpg" --workers "$n" --repeat "$repeat" 2>/dev/null)
    floor=$("$bench" floor "$work/jpg" --workers "$n" --repeat "$repeat" 2>/dev/null)
    vips=$(vips_rate "$work/jpg" "$n")
    o=$(value "$ours" files_per_s)
    f=$(value "$floor" files_per_s)
    printf '  %-9s %10s %10s %10s %18s %8s ms\n' "$n" "$o" "$f" "$(awk -v a="$o" -v b="$f" 'BEGIN { printf "%.2fx", a / b }')" \
        "$vips" "$(value "$ours" longest_gap_ms)"
done

echo
echo "Per file on one worker (ms), best of $repeat:"
printf '  %-4s %16s %18s %14s\n' kind "thumbnail + MD5" "vipsthumbnail+md5" vipsthumbnail
for kind in jpg tif psd; do
    ours=$("$bench" import "$work/$kind" --workers 1 --repeat "$repeat" 2>/dev/null)
    vips=$(vips_rate "$work/$kind" 1)
    thumb=$(vips_rate "$work/$kind" 1 thumb)
    printf '  %-4s %16.1f %18.1f %14.1f\n' "$kind" "$(awk -v r="$(value "$ours" files_per_s)" 'BEGIN { print 1000 / r }')" \
        "$(awk -v r="$vips" 'BEGIN { print 1000 / r }')" "$(awk -v r="$thumb" 'BEGIN { print 1000 / r }')"
done

echo
mixed=$("$bench" import "$work/mixed" --workers 0 --repeat "$repeat" 2>/dev/null)
echo "Mixed corpus ($(value "$mixed" files) files) on all cores: $(value "$mixed" files_per_s) files/s," \
    "longest gap between two window events $(value "$mixed" longest_gap_ms) ms"
thousand=$("$bench" import "$work/thousand" --workers 0 2>/dev/null)
echo "1,000 files (the mixed corpus over and over) on all cores: $(value "$thousand" files_per_s) files/s," \
    "$(value "$thousand" records) records, peak resident memory $(value "$thousand" peak_rss_mb) MB," \
    "longest gap $(value "$thousand" longest_gap_ms) ms"
small_pictures
