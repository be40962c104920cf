# SPDX-License-Identifier: GPL-3.0-or-later
# shellcheck shell=bash
# Sourced, not run: starts a virtual X server for the scripts and tests that
# need the real window, and waits for effects instead of fixed times.
#
#   start_xvfb [WxH]      starts Xvfb on a free display with a screen of WxH
#                         (default 1024x900), exports DISPLAY and sets
#                         XVFB_PID; fails when the server would not start
#   wait_for CMD ARGS...  runs CMD every tenth of a second until it succeeds,
#                         for at most WAIT_SECONDS (default 30: a sanitizer
#                         build beside other tests can take seconds a step)
#   find_window NAME      prints the id of the first visible window whose
#                         title is NAME, once there is one

start_xvfb() {
    local told display
    command -v Xvfb >/dev/null || return 1
    told=$(mktemp)
    # The server picks a free display itself and writes its number once it
    # accepts clients, so servers started side by side never share one. It
    # listens on its socket file only: the abstract socket of the same name
    # is shared with containers and chroots, whose servers pick their
    # displays by their own lock files and would take our clients.
    Xvfb -displayfd 3 -screen 0 "${1:-1024x900}x24" -nolisten tcp -nolisten local 3>"$told" >/dev/null 2>&1 &
    XVFB_PID=$!
    wait_for _xvfb_settled "$told" || true
    display=$(head -1 "$told")
    rm -f "$told"
    if [ -n "$display" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
        export DISPLAY=":$display"
        return 0
    fi
    kill "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=""
    return 1
}

# Told its display, or gone.
_xvfb_settled() {
    [ -s "$1" ] || ! kill -0 "$XVFB_PID" 2>/dev/null
}

wait_for() {
    local tries=$(( ${WAIT_SECONDS:-30} * 10 ))
    until "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

_visible_window() {
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1) || true
    [ -n "$id" ] && printf '%s\n' "$id"
}

find_window() {
    wait_for _visible_window "$1"
}
