#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a widget test in a real X window (Xvfb, xcb) instead of offscreen:
# the history window's chart drawn, grabbed and saved by a real server.
# Usage: in-real-window.sh TEST [ARGS...]; skipped (77) where Xvfb cannot start.
set -euo pipefail
# shellcheck source=../../scripts/xvfb.sh
. "$(dirname "$0")/../../scripts/xvfb.sh"
start_xvfb || { echo "SKIP: Xvfb could not start"; exit 77; }
trap 'kill "$XVFB_PID" 2>/dev/null || true' EXIT
QT_QPA_PLATFORM=xcb "$@"
