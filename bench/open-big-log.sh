#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# File/Open of a 5 GB log in the window, offscreen, with the real progress
# dialog: the whole read, and a Cancel after 2 s. The log is made in /tmp
# from a generated 100 MB log and removed afterwards; it needs 5.1 GB free.
# Usage: bench/open-big-log.sh [BUILD_DIR]
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build=${1:-$top/build}
work=$(mktemp -d /tmp/vornak-open.XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 "$top/bench/make-log.py" 100 "$work/log100.txt"
for _ in $(seq 50); do cat "$work/log100.txt"; done > "$work/pass.log"
rm "$work/log100.txt"
cat "$work/pass.log" > /dev/null  # warm in the page cache, as the other figures
(cd "$work" && VORNAK_BENCH_LOG="$work/pass.log" QT_QPA_PLATFORM=offscreen \
    "$build/bench/bench_window" --benchmark_filter='openBigLog' 2>&1 | grep -v propagateSizeHints)
