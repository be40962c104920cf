#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up: process start to the first painted window, and peak memory, of the
# decoder beside a minimal Qt program that shows a window of the same size
# holding one chart of 200 points. Offscreen platform, medians of 21 runs.
# Usage: bench/startup.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$top/build}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # name command...: prints "name median_ms median_peak_kb"
    local name=$1
    shift
    local times=() peaks=()
    for _ in $(seq 21); do
        local start end
        start=$(date +%s%N)
        /usr/bin/time -o "$work/time" -f "%M" "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times+=($(( (end - start) / 1000 )))
        peaks+=("$(cat "$work/time")")
    done
    local t p
    t=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 11p)
    p=$(printf '%s\n' "${peaks[@]}" | sort -n | sed -n 11p)
    printf '%-22s %8.1f ms %8d KB\n' "$name" "$(echo "$t" | awk '{print $1 / 1000}')" "$p"
    echo "$t $p" > "$work/$name"
}

cd "$work"
run minimal-chart "$build/bench/bench_minimal_chart"
run vornak-decoder "$build/src/vornak-decoder" --quit-when-shown
read -r mt mp < "$work/minimal-chart"
read -r at ap < "$work/vornak-decoder"
awk -v at="$at" -v mt="$mt" -v ap="$ap" -v mp="$mp" \
    'BEGIN { printf "ratio: time %.2fx, peak memory %.2fx\n", at / mt, ap / mp }'
