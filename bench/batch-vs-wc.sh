#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Times vornak-decode beside wc -l on generated logs of 1, 10, 100 MB and 1 GB,
# and on 100 MB of lines of 30 to 80 characters of noise ("noisy") and the
# same with some lines of 10 KB ("long"), with peak memory, median of five
# runs each (files warm in the page cache), by the clock and in CPU time.
# Usage: bench/batch-vs-wc.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$top/build}
work=${BENCH_DIR:-/tmp/vornak-bench}
mkdir -p "$work"

[ -f "$work/log100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/log100.txt"
[ -f "$work/log1.txt" ] || head -c 1048576 "$work/log100.txt" > "$work/log1.txt"
[ -f "$work/log10.txt" ] || head -c 10485760 "$work/log100.txt" > "$work/log10.txt"
[ -f "$work/log1000.txt" ] || for _ in $(seq 10); do cat "$work/log100.txt"; done > "$work/log1000.txt"
[ -f "$work/noisy100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/noisy100.txt" noisy
[ -f "$work/long100.txt" ] || python3 "$top/bench/make-log.py" 100 "$work/long100.txt" long

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {  # prints "seconds cpuSeconds peakKB" medians
    local secs=() cpus=() kbs=()
    for _ in 1 2 3 4 5; do
        # Wall time to the microsecond: time's own %e has only hundredths,
        # too coarse beside wc -l on 100 MB. The CPU time (user + system,
        # to the millisecond from bash's time) wanders less when the machine
        # is shared.
        local start=$EPOCHREALTIME
        local TIMEFORMAT='%3U %3S'
        { time /usr/bin/time -o "$work/time.out" -f "%M" "$@" >/dev/null 2>&1; } 2> "$work/cpu.out"
        local end=$EPOCHREALTIME
        read -r k < "$work/time.out"
        read -r user sys < "$work/cpu.out"
        secs+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')"); kbs+=("$k")
        cpus+=("$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.3f", u + s }')")
    done
    echo "$(printf '%s\n' "${secs[@]}" | median) $(printf '%s\n' "${cpus[@]}" | median) $(printf '%s\n' "${kbs[@]}" | median)"
}
ratio() { awk -v d="$1" -v w="$2" 'BEGIN { if (w > 0) printf "%.2f", d / w; else print "-" }'; }

printf '%-10s %9s %9s %12s %9s %9s %7s %9s\n' log decode_s decode_cpu decode_peak wc_l_s wc_cpu ratio cpu_ratio
for name in log1 log10 log100 log1000 noisy100 long100; do
    f="$work/$name.txt"
    cat "$f" > /dev/null
    # Generated logs stay out of the user's archive of frames heard.
    read -r ds dc dk < <(measure "$build/src/vornak-decode" --no-archive "$f")
    read -r ws wc _ < <(measure wc -l "$f")
    printf '%-10s %9s %9s %9s KB %9s %9s %7s %9s\n' "$name" "$ds" "$dc" "$dk" "$ws" "$wc" "$(ratio "$ds" "$ws")" \
        "$(ratio "$dc" "$wc")"
done
