#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs the recording bench that a build already made and writes its Markdown
# table to stdout; builds nothing. The arguments go to the program
# (--quick, --only TEXT, --detail).
# BUILD_DIR names the build tree, default build/ at the top of the sources.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD_DIR:-$here/../../build}
program=$build/bench/audio/bench_recordings
if [ ! -x "$program" ]; then
    echo "run.sh: $program is not built (cmake --build $build --target bench_recordings)" >&2
    exit 1
fi
for tool in multimon-ng sox ebook2cw; do
    command -v "$tool" >/dev/null 2>&1 || echo "run.sh: no $tool; its rows say n/a" >&2
done
exec "$program" "$@"
