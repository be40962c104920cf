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
    local display tries
    command -v Xvfb >/dev/null || return 1
    # A display picked at random well above those a desktop, or a server in
    # a chroot or container beside us, takes: those pick the lowest free one
    # by their own lock files, and a container shares the abstract socket's
    # name with us. Ours listens on its socket file only, so that a client
    # never reaches another server of the same number.
    for tries in 1 2 3 4 5 6 7 8 9 10; do
        display=$((200 + RANDOM % 700))
        [ -e "/tmp/.X$display-lock" ] && continue
        grep -q "@/tmp/.X11-unix/X$display\$" /proc/net/unix 2>/dev/null && continue
        Xvfb ":$display" -screen 0 "${1:-1024x900}x24" -nolisten tcp -nolisten local >/dev/null 2>&1 &
        XVFB_PID=$!
        wait_for _xvfb_settled "$display" || true
        if [ -S "/tmp/.X11-unix/X$display" ] && kill -0 "$XVFB_PID" 2>/dev/null; then
            export DISPLAY=":$display"
            return 0
        fi
        kill "$XVFB_PID" 2>/dev/null || true
    done
    XVFB_PID=""
    return 1
}

# Accepting clients on its socket, or gone.
_xvfb_settled() {
    [ -S "/tmp/.X11-unix/X$1" ] || ! kill -0 "$XVFB_PID" 2>/dev/null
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
