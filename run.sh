#!/usr/bin/env bash
# Installs what is missing, builds a release build and starts Tavrinshel.
# Usage: ./run.sh [FOLDER or FILE.qbz]
set -euo pipefail
# A folder or file named relative to where the command was typed keeps meaning that place.
args=()
for a in "$@"; do
    if [[ -e "$a" ]]; then args+=("$(realpath -- "$a")"); else args+=("$a"); fi
done
cd "$(dirname "${BASH_SOURCE[0]}")"
bash setup/install-deps.sh
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DBUILD_BENCHMARKS=OFF >/dev/null
cmake --build build/app --target Tavrinshel
export LANG=C.UTF-8
exec build/app/app/Tavrinshel "${args[@]}"
