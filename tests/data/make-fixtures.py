#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the fixture logs: the same pass in three line-end styles and three
# encodings and behind NUL padding, a log without frames, and a log of
# near-miss lines. Rerun after changing a line here; the expected outputs in
# expected/ are written by hand.
from pathlib import Path

here = Path(__file__).parent

# A Morse decoder's view of a pass: noise, calls, a broken frame, three frames.
PASS = [
    "2026-03-05 10:12:02  AOS VORNAK  az 143 el 0",
    "E E T  EEEE  T",
    "VVV VVV DE VORNAK",
    "hihi a5 3c f0 11 22 33 \u00f84 8\u00d8 12 4\u00d8 1\u00d8 \u00d81 \u00d8a 64 70 80 99 20 80 81 7f 00 ff",
    "HIHI A5 3C F0 11 22 33 04 8",
    "",
    "CQ CQ DE DL0XYZ 73 J\u00fcrgen",
    "  HIHI \u00d8\u00d8 \u00d8\u00d8 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    "HIHI FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF",
    "2026-03-05 10:21:40  LOS",
]

NEAR_MISSES = [
    "HIHI" + "A5" * 22 + "A",         # 49 characters
    "HIHI" + "A5" * 23 + "A",         # 51 characters
    "HIHI\t" + "A5" * 23,             # a tab is a character
    "HIHJ" + "A5" * 23,               # wrong mark
    "HIHI " + "ZZ " * 23,             # a frame all the same: non-hex fields read 0
    "A5" * 22 + "A",                  # 45 digits
]

# A live log opened while its last frame was being written, then the frame
# in full: the cut line has "HIHI" and 21 bytes, 46 characters without blanks.
CUT_SHORT = [
    "HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F",
    "HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF",
]

NOISE = ["VVV DE VORNAK", "EEEE", "2026-03-05 10:30:00 no signal", ""]


def write(name, lines, end, encoding, final_end=True):
    text = end.join(lines) + (end if final_end else "")
    (here / name).write_bytes(text.encode(encoding))


write("pass-crlf.txt", PASS, "\r\n", "cp1252")
write("pass-lf.txt", PASS, "\n", "utf-8", final_end=False)
write("pass-cr.txt", PASS, "\r", "cp1252")
write("pass-mixed.txt", PASS[:4], "\n", "utf-8")
with open(here / "pass-mixed.txt", "ab") as f:  # appended to by a Windows program
    f.write("\r\n".join(PASS[4:]).encode("cp1252") + b"\r\n")
write("noframe.txt", NOISE, "\r\n", "cp1252")
write("near-misses.txt", NEAR_MISSES, "\n", "utf-8")
write("cut-short.txt", CUT_SHORT, "\r\n", "cp1252")
# Saved by Windows Notepad as "Unicode": UTF-16 LE behind its byte-order mark.
(here / "pass-utf16.txt").write_bytes(b"\xff\xfe" + ("\r\n".join(PASS) + "\r\n").encode("utf-16-le"))
# A logger that crashed after 8 KB of noise and the pass's first frame, in
# the middle of a line: the file holds NULs where its unwritten buffer was,
# and the text of the restart follows them on the same line.
CRASHED = ["E E T  EEEE  T  no signal"] * 330 + PASS[:4]
(here / "pass-nul.txt").write_bytes(
    ("\n".join(CRASHED) + "\n" + PASS[4]).encode("utf-8") + b"\0" * 4096
    + "\n".join(PASS[7:]).encode("utf-8") + b"\n")
