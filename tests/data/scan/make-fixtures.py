#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes one log a Morse decoding program format, byte for byte as the program
# writes a received pass, and beside each a .frames file: the frames a person
# reads in it, in order, "L" for a frame on a line of its own and "S" for one
# only a scan finds. Rerun after changing a pass here.
import random
from pathlib import Path

here = Path(__file__).parent
rng = random.Random(13)


def frame():
    return "".join(rng.choice("0123456789ABCDEF") for _ in range(46))


def grouped(digits):
    return " ".join(digits[i:i + 2] for i in range(0, 46, 2))


def frame_text(digits):
    return "HIHI " + grouped(digits)


def write(name, text, expected, encoding="utf-8"):
    (here / name).write_bytes(text.encode(encoding))
    lines = [f"{kind} {frame_text(d)}" for kind, d in expected]
    (here / (name.rsplit(".", 1)[0] + ".frames")).write_text("\n".join(lines) + "\n")


def fldigi_escaped(text):
    # fldigi writes every byte from 128 to 255 as <NNN>.
    return "".join(c if ord(c) < 128 else "".join(f"<{b}>" for b in c.encode("utf-8"))
                   for c in text)


# fldigi, "Log all RX/TX text": a session header, the pass on the header's line,
# CR LF (Windows). A zero as Ø, one "Ö" for a misread zero, one "*".
f = [frame() for _ in range(5)]
f[0] = f[0][:10] + "0" + f[0][11:]
f[2] = f[2][:20] + "0" + f[2][21:]
f[3] = f[3][:45] + "C"
with_slashed = grouped(f[0]).replace("0", "\u00d8", 1)
broken = grouped(f[2])[:30] + "\u00d6" + grouped(f[2])[31:]  # "---." read as Ö
starred = grouped(f[1])[:12] + "*" + grouped(f[1])[13:]
rx = ("VVV VVV DE VORNAK HIHI " + with_slashed + " HIHI " + starred
      + " HIHI " + broken + " DE VORNAK HIHI" + f[3] + "HIHI " + f[4] + " K")
write("fldigi-rx.log",
      "--- Logging started at Thu Mar 05 10:11:58 2026 UTC ---\r\n\r\n"
      "RX 435795700 : CW (2026-03-05 10:12Z): " + fldigi_escaped(rx) + "\r\n"
      "--- Logging stopped at Thu Mar 05 10:21:40 2026 UTC ---\r\n"
      "--- Logging started at Thu Mar 05 11:48:02 2026 UTC ---\r\n\r\n"
      "RX 435795700 : CW (2026-03-05 11:48Z): \r\n"
      "HIHI " + grouped(f[1]) + "\r\n"
      "--- Logging stopped at Thu Mar 05 11:49:10 2026 UTC ---\r\n",
      [("S", f[0]), ("S", f[3]), ("S", f[4]), ("L", f[1])])

# fldigi's receive pane, "Save as...": no header, no final line end; the
# decoder missed the word gaps between frames, one of which ends in "C".
g = [frame() for _ in range(4)]
g[1] = g[1][:45] + "C"
write("fldigi-saved.txt",
      "VVV DE VORNAK HIHI" + g[0] + "HIHI" + g[1] + "HIHI" + g[2]
      + "  DE VORNAK  hihi " + grouped(g[3]).lower() + " DE VORNAK",
      [("S", d) for d in g])

# multimon-ng -a MORSE_CW > file: the demodulator line, then every character,
# a blank at each word gap, failed characters in angle brackets, no line end
# until the end.
m = [frame() for _ in range(4)]
m[1] = m[1][:8] + "1" + m[1][9:]
damaged = m[1][:8] + "<ERR_10>" + m[1][9:]
dotted = m[2][:30] + "<._.._>" + m[2][31:]
write("multimon-ng.txt",
      "Enabled demodulators: MORSE_CW\n"
      "E T VVV DE VORNAK HIHI " + m[0] + " HIHI " + damaged + " HIHI " + dotted
      + " HIHI " + grouped(m[3]) + " DE VORNAK EE \n",
      [("S", m[0]), ("S", m[3])])

# SatNOGS' message sink: one word a line behind a time stamp. A frame keyed
# without gaps is one word; one keyed with a gap is two words, two lines.
s = [frame() for _ in range(3)]
words = ["VVV", "DE", "VORNAK", "HIHI" + s[0], "HIHI" + s[1][:20], s[1][20:],
         "HIHI" + s[2], "DE", "VORNAK"]
write("satnogs.txt",
      "".join(f"[2026-03-05 10:12:{41 + i:02d} +0100]{w}\n" for i, w in enumerate(words)),
      [("S", s[0]), ("S", s[2])])

# A multimon-ng pass wrapped at 64 columns by a terminal: frames broken at
# the edge are joined over one line end.
w = [frame() for _ in range(4)]
line = ("E T VVV DE VORNAK HIHI " + grouped(w[0]) + " HIHI " + grouped(w[1])
        + " DE VORNAK HIHI " + w[2] + " HIHI " + grouped(w[3]) + " DE VORNAK")
write("wrapped.txt",
      "\n".join(line[i:i + 64] for i in range(0, len(line), 64)) + "\n",
      [("S", d) for d in w])

# Typed by ear: a time in front, lower case, ø for zero, a frame broken over
# two lines, a head that faded out before another frame, a clean frame line.
e = [frame() for _ in range(5)]
write("by-ear.txt",
      "1012z vvv de vornak\n"
      "1014z hihi " + grouped(e[0]).lower().replace("0", "\u00f8") + "\n"
      "1015z hihi " + grouped(e[1])[:35].lower() + "\n"
      + grouped(e[1])[35:].lower() + "  qsb\n"
      "1016z hihi a5 3c 7f\n"
      "hihi " + grouped(e[2]).lower() + "\n"
      "HIHI " + grouped(e[3]) + "\n"
      "1019z hihi 12 34\n"
      "\n"
      + grouped(e[4])[6:] + "\n"
      "1020z de vornak k\n",
      [("S", e[0]), ("S", e[1]), ("L", e[2]), ("L", e[3])])

# morse2ascii: a clean pass with no blank between words, so each frame runs
# into the word after it; the last one into "DE", whose D is a 47th digit.
a = [frame() for _ in range(4)]
write("morse2ascii.txt",
      "VVVVVVDEVORNAKHIHI" + a[0] + "VVVHIHI" + a[1] + "HIHI" + a[2] + "QSTHIHI" + a[3]
      + "DEVORNAK\n",
      [("S", a[0]), ("S", a[1]), ("S", a[2])])

# multimon-ng with a fade in one frame: the gap inside its eighth byte and a
# misread digit left two lone digits between blanks, which joined would make
# a byte that was never sent.
d = [frame() for _ in range(3)]
misread = "D" if grouped(d[1])[22] != "D" else "E"
faded = grouped(d[1])[:22] + " " + misread + grouped(d[1])[23:]
write("multimon-ng-fade.txt",
      "Enabled demodulators: MORSE_CW\n"
      "VVV DE VORNAK HIHI " + grouped(d[0]) + " HIHI " + faded + " HIHI " + grouped(d[2])
      + " DE VORNAK \n",
      [("S", d[0]), ("S", d[2])])
