#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program in a real X window (Xvfb, xcb): opens a log given on the
# command line, steps with the scroll bar, picks a channel, saves a
# screenshot through a stand-in converter and types a frame into the input
# box, then checks the files written. Usage: e2e.sh PROGRAM TEST_DATA
set -euo pipefail
program=$1
data=$2
dragsource=${3:-}
skip=77
# shellcheck source=../../scripts/xvfb.sh
. "$(dirname "$0")/../../scripts/xvfb.sh"

command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "SKIP: Xvfb or xdotool missing"; exit $skip; }

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The program reads conf.ini beside itself, so it runs from a folder of its own.
mkdir -p "$work/prog" "$work/shots" "$work/bin" "$work/run"
cp "$program" "$work/prog/"
printf 'IMAGE_PATH=%s/shots/\nSCREENSHOT=yes\n' "$work" > "$work/prog/conf.ini"
cat > "$work/bin/nconvert" <<EOS
#!/bin/sh
for a in "\$@"; do printf '%s\n' "\$a"; done > "$work/nconvert.args"
EOS
chmod +x "$work/bin/nconvert"
cp "$data/pass-crlf.txt" "$work/run/pass.log"

start_xvfb || { echo "SKIP: Xvfb could not start"; exit $skip; }
pids+=("$XVFB_PID")

cd "$work/run"
PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb "$work/prog/$(basename "$program")" "$work/run/pass.log" &
pids+=($!)

window=$(find_window "VORNAK CW Telemetry Decoder") || fail "the window did not appear"
# The report is written first, the CSV last.
wait_for cmp -s pass.info "$data/expected/pass.info" || fail "pass.info after opening is not the report of frame 1"
wait_for cmp -s pass.csv "$data/expected/pass.csv" || fail "pass.csv after opening differs"

# Client-area places: the window is the menu bar over the 768 x 798 client area.
eval "$(xdotool getwindowgeometry --shell "$window")"
menu=$((HEIGHT - 798))
click() {  # x y in the client area
    xdotool mousemove --window "$window" "$1" $(( $2 + menu )) click 1
}

# The right arrow of the scroll bar: frame 2.
click 755 780
wait_for grep -q '^HIHI 00 00' pass.info || fail "the scroll bar did not step to frame 2"
cmp -s pass.csv "$data/expected/pass.csv" || fail "pass.csv changed on stepping"

# The click gave the scroll bar the focus; its keys step the frames.
xdotool key End
wait_for cmp -s pass.info "$data/expected/pass-frame3.info" || fail "End did not go to the last frame"
xdotool key Home
wait_for cmp -s pass.info "$data/expected/pass.info" || fail "Home did not go to the first frame"

# From the status line, Tab skips the read-only readout: the scroll bar.
click 300 776
xdotool key Tab Right
wait_for grep -q '^HIHI 00 00' pass.info || fail "Tab did not reach the scroll bar"

# Tab in the input box moves on and types nothing: the pass stays loaded,
# so the scroll bar still steps.
click 100 50
xdotool key Tab
click 755 780
wait_for cmp -s pass.info "$data/expected/pass-frame3.info" || fail "Tab in the input box changed the pass"

# Battery Current's button (column 2, row 2 of the Analog box), then "S".
click 272 416
click 24 776
wait_for test -s "$work/nconvert.args" || fail "the converter was not started"
bitmap="$work/shots/vornak_pass.bmp"
[ -s "$bitmap" ] || fail "no bitmap at $bitmap"
[ "$(tail -1 "$work/nconvert.args")" = "$bitmap" ] || fail "the converter did not get the bitmap as its last argument"
[ "$(head -1 "$work/nconvert.args")" = "-out" ] || fail "the converter's options are wrong"

# The bitmap: 768 x 798, not blank, box 25 highlighted.
python3 - "$bitmap" <<'EOS' || fail "the screenshot is not what the window showed"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:2] == b"BM"
offset, = struct.unpack_from("<I", data, 10)
width, height, _, bpp = struct.unpack_from("<iiHH", data, 18)
assert (width, abs(height)) == (768, 798), (width, height)
step = bpp // 8
stride = (width * step + 3) & ~3
def pixel(x, y):
    row = abs(height) - 1 - y if height > 0 else y
    b, g, r = data[offset + row * stride + x * step: offset + row * stride + x * step + 3]
    return r, g, b
colours = {pixel(x, y) for x in range(0, 768, 4) for y in range(0, 798, 4)}
assert len(colours) > 8, len(colours)
assert pixel(700, 200) == (240, 240, 240), pixel(700, 200)
assert pixel(460, 412) == (255, 255, 192), pixel(460, 412)
# Inside the three group boxes: the window background.
for x, y in ((740, 340), (740, 480), (756, 752)):
    assert pixel(x, y) == (240, 240, 240), (x, y, pixel(x, y))
# Each box etched all round: a grey line with a white one beside it, on the
# right and the bottom too.
grey, white = (160, 160, 160), (255, 255, 255)
for top, tall in ((184, 169), (360, 137), (504, 257)):
    bottom = top + tall - 1
    middle = top + tall // 2
    assert (pixel(759, middle), pixel(760, middle)) == (grey, white), ("right edge", top)
    assert (pixel(400, bottom - 1), pixel(400, bottom)) == (grey, white), ("bottom edge", top)
    assert (pixel(8, middle), pixel(9, middle)) == (grey, white), ("left edge", top)
# The status line shows no selection: grey text only.
for x in range(48, 617):
    for y in range(768, 785):
        r, g, b = pixel(x, y)
        assert max(r, g, b) - min(r, g, b) < 24, ("status line", x, y, (r, g, b))
EOS

# Type the worked frame into the input box: a text run writes temp.info.
click 100 50
xdotool type --delay 5 "hihi a5 3c f0 11 22 33 04 80 12 40 10 01 0a 64 70 80 99 20 80 81 7f 00 ff"
wait_for cmp -s temp.info "$data/expected/pass.info" || fail "temp.info is not the report of the typed frame"

# A file manager's drag offers Move as well as Copy and proposes Move; the
# window takes the file as a copy, so the source keeps it. A folder is
# refused while it is dragged, with no message after the drop.
drag_onto_window() {  # the path the source drags; the source's id in $dragger
    rm -f "$work/drag.out"
    QT_QPA_PLATFORM=xcb "$dragsource" "$1" > "$work/drag.out" &
    dragger=$!
    pids+=("$dragger")
    local source
    source=$(find_window "drag source") || fail "the drag source did not appear"
    xdotool mousemove --window "$source" 50 50 mousedown 1 \
        mousemove --window "$source" 60 60 sleep 0.2 \
        mousemove --window "$window" 4 $((180 + menu)) sleep 0.2 \
        mousemove --window "$window" 6 $((182 + menu)) sleep 0.2 mouseup 1
    wait_for test -s "$work/drag.out" || fail "the drag of $1 did not end"
}
if [ -n "$dragsource" ]; then
    cp "$data/pass-crlf.txt" "$work/run/dropped.log"
    drag_onto_window "$work/run/dropped.log"
    [ "$(cat "$work/drag.out")" = copy ] || fail "the drop was answered with $(cat "$work/drag.out"), not copy"
    [ -f "$work/run/dropped.log" ] || fail "the dropped log was deleted"
    wait_for test -s dropped.csv || fail "the dropped log was not opened"
    kill "$dragger"
    mkdir "$work/run/folder.log"
    drag_onto_window "$work/run/folder.log"
    [ "$(cat "$work/drag.out")" = ignore ] || fail "a folder was taken: $(cat "$work/drag.out")"
    [ "$(xdotool search --onlyvisible --name "VORNAK CW Telemetry Decoder" | wc -l)" -eq 1 ] \
        || fail "a message came up after a folder was dragged"
    kill "$dragger"
fi

# A 1366 x 768 screen is lower than the window: it opens wholly on the
# screen, and the client area scrolls so that the bottom row can be reached.
start_xvfb 1366x768 || fail "the second Xvfb could not start"
pids+=("$XVFB_PID")
mkdir -p "$work/small"
cp "$data/pass-crlf.txt" "$work/small/small.log"
cd "$work/small"
PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb "$work/prog/$(basename "$program")" "$work/small/small.log" &
pids+=($!)
window=$(find_window "VORNAK CW Telemetry Decoder") || fail "the window did not appear on the small screen"
wait_for test -s small.csv || fail "small.log was not decoded"
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1366 ] && [ $((Y + HEIGHT)) -le 768 ] \
    || fail "the window ($X,$Y ${WIDTH}x$HEIGHT) is not wholly on the 1366 x 768 screen"
# The wheel over the System Status box scrolls to the bottom; "S" is then
# where the bottom row ends.
xdotool mousemove --window "$window" 400 300 click --repeat 20 5
xdotool mousemove --window "$window" 24 $((HEIGHT - 22)) click 1
wait_for test -s "$work/shots/vornak_small.bmp" || fail "S could not be reached on the small screen"
python3 - "$work/shots/vornak_small.bmp" <<'EOS' || fail "the screenshot on the small screen is not the whole client area"
import struct, sys
data = open(sys.argv[1], "rb").read()
width, height = struct.unpack_from("<ii", data, 18)
assert (width, abs(height)) == (768, 798), (width, height)
EOS

echo "PASS: window opened, stepped by mouse and keys, charted, saved a screenshot, decoded typed text and fit a small screen"
