#!/usr/bin/env bash
# The import's memory whatever a folder holds: the hostile pictures of bench/make_hostile.py (8
# lossless WebP of 16383 x 16383 named .jpg, progressive JPEGs of 20000 and 30000 px, a PSD of
# 30000 x 30000, PNG bombs, 8 ICOs announcing 256 x 256 that hold a 10000 x 10000 PNG and one
# holding 19000 x 19000, a TIFF of 200000 x 200000 in shared tiles, a progressive JPEG of 3,000
# scans) and four 11648 x 8736 TIFFs of a medium-format camera (8-bit tiled, 8-bit strips, 16-bit
# strips, CMYK) beside ordinary studio originals (bench/make_corpus.py), imported through the real
# ReadFolderPics on all cores. Prints the decode budget, the peak resident memory and, for each
# picture, whether it got its thumbnail or was named after the import, and why; the import of the
# 200000 x 200000 TIFF beside the ordinary JPEGs against the JPEGs alone; the
# time and memory of one thumbnail of each TIFF beside vipsthumbnail on the same file; then
# an ordinary import of 1,000 files (the originals over and over) on all cores with its peak
# memory, and 1,000 JPEGs beside the floor of run_import_bench.sh (read, MD5 and a 1/8 JPEG decode
# of every file).
#   bench/run_hostile_bench.sh [CORPUS]
# CORPUS holds jpg/, tif/ and psd/ as make_corpus.py writes them; without it a small one is made
# (16 JPEGs, 4 TIFFs, 4 PSDs of 6000 x 4000). REPEAT (default 2) runs of the 1,000-file figures.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/import_bench_common.sh"
corpus=${1:-}
if [[ -z $corpus ]]; then
    corpus=$work/corpus
    echo "making the ordinary originals in $corpus ..."
    /usr/bin/python3 "$root/bench/make_corpus.py" "$corpus" --jpeg 16 --tiff 4 --psd 4 >/dev/null
fi
corpus=$(cd "$corpus" && pwd)
echo "making the hostile pictures ..."
/usr/bin/python3 "$root/bench/make_hostile.py" "$work/hostile" >/dev/null
thumbs=${BENCH_THUMBS:-$root/build/release/bench/bench_thumbs}
[[ -x $thumbs ]] || cmake --build "$root/build/release" --target bench_thumbs -j4 >/dev/null
tiffs=(tiled8 strips8 strips16 cmyk)
for kind in "${tiffs[@]}"; do
    "$thumbs" --make-tiff "$kind" "$work/hostile/studio_$kind.tif"
done

mkdir -p "$work/folder"
for f in "$work"/hostile/* "$corpus"/jpg/*.jpg "$corpus"/tif/*.tif "$corpus"/psd/*.psd; do
    ln -s "$f" "$work/folder/"
done
cat "$corpus"/*/* "$work"/hostile/* >/dev/null

out=$("$bench" import "$work/folder" --workers 0 --list 2>/dev/null)
echo
echo "Hostile folder ($(value "$out" files) files) on $(value "$out" workers) workers:" \
    "decode budget $(value "$out" budget_mb) MB, hard cap $(value "$out" cap_mb) MB"
echo "  peak resident memory $(value "$out" peak_rss_mb) MB (must stay under 1500 MB)," \
    "$(value "$out" files_per_s) files/s, longest gap between two window events $(value "$out" longest_gap_ms) ms"
awk -F'\t' '$1 == "file" { printf "  %-10s %-24s %s\n", $2, $3, $4 }' <<<"$out"
failed=$(awk -F'\t' '$1 == "file" && $2 == "failed"' <<<"$out" | wc -l)
# Every ordinary original and every studio TIFF must have its thumbnail.
missing=$(awk -F'\t' '$1 == "file" && $2 != "thumbnail" && $3 !~ /^(webp_|prog_|psd_30000|pngbomb_|ico_|tiles_)/' <<<"$out" | wc -l)
# The pictures of too much work are named as too large.
overworked=$(awk -F'\t' '$1 == "file" && $3 ~ /^(tiles_200000|prog_scans_)/ && $4 != "too large"' <<<"$out" | wc -l)
peak=$(value "$out" peak_rss_mb)
verdict=ok
[[ $failed -eq 0 ]] || verdict="FAILED: $failed picture(s) left out without being named"
[[ $missing -eq 0 ]] || verdict="FAILED: $missing ordinary picture(s) or TIFF(s) without a thumbnail"
[[ $overworked -eq 0 ]] || verdict="FAILED: $overworked picture(s) of too much work not named as too large"
awk -v p="$peak" 'BEGIN { exit !(p < 1500) }' || verdict="FAILED: peak $peak MB"
echo "  $verdict"

# The 200000 x 200000 TIFF of shared tiles (4.9 MB; its tile-by-tile reduction once took a core for
# a minute and a half) beside the ordinary JPEGs, against the JPEGs alone: it is named at once.
mkdir -p "$work/tiffbeside" "$work/jpegsalone"
for f in "$corpus"/jpg/*.jpg; do
    ln -s "$f" "$work/tiffbeside/"
    ln -s "$f" "$work/jpegsalone/"
done
ln -s "$work/hostile/tiles_200000.tif" "$work/tiffbeside/"
beside=$("$bench" import "$work/tiffbeside" --workers 0 --list 2>/dev/null)
alone=$("$bench" import "$work/jpegsalone" --workers 0 2>/dev/null)
seconds() { awk -F'\t' '$1 == "run" { print $3; exit }' <<<"$1"; }
echo
echo "The 200000 x 200000 TIFF beside $(value "$alone" files) ordinary JPEGs, on all cores:" \
    "$(seconds "$beside"), the JPEGs alone $(seconds "$alone");" \
    "the TIFF: $(awk -F'\t' '$1 == "file" && $3 == "tiles_200000.tif" { print $2 ", " $4 }' <<<"$beside")," \
    "$(value "$beside" records) records"

# One thumbnail of each 100 MP TIFF, alone: ours (median of 3 warm calls, and the rise of peak
# memory in a fresh process) beside vipsthumbnail on the same file (best of 3, its peak memory).
echo
echo "One 200 px thumbnail of each 11648 x 8736 TIFF (ours: median of 3; vipsthumbnail: best of 3):"
for kind in "${tiffs[@]}"; do
    f=$work/hostile/studio_$kind.tif
    ours=$("$thumbs" --repeat 3 "$f" | awk -F'\t' '{ print $2 }')
    mem=$("$thumbs" --memory "$f" | awk -F'\t' '{ print $3 }')
    best=
    vmem=
    for _ in 1 2 3; do
        read -r secs kb < <( { /usr/bin/time -f '%e %M' vipsthumbnail -s 200 "$f" -o "$work/vips.jpg" 2>&1 >/dev/null; } | tail -1)
        best=$(awk -v a="$best" -v b="$secs" 'BEGIN { print (a == "" || b < a) ? b : a }')
        vmem=$kb
    done
    printf '  %-9s %6.1f MB on disk: ours %s, %s; vipsthumbnail %s ms, peak %d MB\n' "$kind" \
        "$(awk -v b="$(stat -c %s "$f")" 'BEGIN { print b / 1048576 }')" "$ours" "$mem" \
        "$(awk -v s="$best" 'BEGIN { printf "%.0f", s * 1000 }')" "$((vmem / 1024))"
done

# 1,000 files cycling over all the originals (peak memory), and 1,000 cycling over the JPEGs beside
# the floor (the floor decodes JPEGs only, so only they compare).
mkdir -p "$work/thousand" "$work/jpegs"
mapfile -t everything < <(ls "$corpus"/jpg/*.jpg "$corpus"/tif/*.tif "$corpus"/psd/*.psd)
mapfile -t jpegs < <(ls "$corpus"/jpg/*.jpg)
for ((i = 0; i < 1000; i++)); do
    f=${everything[i % ${#everything[@]}]}
    ln -s "$f" "$work/thousand/$(printf '%04d' "$i")_$(basename "$f")"
    f=${jpegs[i % ${#jpegs[@]}]}
    ln -s "$f" "$work/jpegs/$(printf '%04d' "$i")_$(basename "$f")"
done
mixed=$("$bench" import "$work/thousand" --workers 0 2>/dev/null)
echo
echo "1,000 ordinary files (JPEG, TIFF, PSD) on all cores: $(value "$mixed" files_per_s) files/s," \
    "peak resident memory $(value "$mixed" peak_rss_mb) MB, $(value "$mixed" budget_waits) decodes waited for the budget"
ours=$("$bench" import "$work/jpegs" --workers 0 --repeat "$repeat" 2>/dev/null)
floor=$("$bench" floor "$work/jpegs" --workers 0 --repeat "$repeat" 2>/dev/null)
o=$(value "$ours" files_per_s)
f=$(value "$floor" files_per_s)
echo "1,000 JPEGs on all cores, best of $repeat: import $o files/s, floor $f files/s," \
    "$(awk -v a="$o" -v b="$f" 'BEGIN { printf "%.2fx", a / b }') (must stay at or above 0.9x)"
