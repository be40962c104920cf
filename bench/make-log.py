#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a realistic Morse decoder log of about SIZE megabytes: timestamps,
# callsigns, noise, broken frames, and about 2% frame lines, some with
# slashed zeros, lower case and blanks. Usage: make-log.py SIZE_MB OUT
import random
import sys

size = int(float(sys.argv[1]) * 1024 * 1024)
out = sys.argv[2]
rng = random.Random(2026)
calls = ["DL0XYZ", "OK1ABC", "G4XYZ", "JA1QRS", "W1AW", "VK2DEF", "PA3GHI"]
noise = ["E", "T", "EE", "TT", "EEEE", "I", "S", "H", "5", "N", "A"]


def frame():
    raw = [rng.randrange(256) for _ in range(23)]
    text = " ".join(f"{b:02X}" for b in raw)
    r = rng.random()
    if r < 0.3:
        text = text.replace("0", "\u00d8")
    elif r < 0.5:
        text = text.lower()
    elif r < 0.6:
        text = text.replace(" ", "")
    return ("HIHI " if rng.random() < 0.8 else "hihi ") + text


written = 0
second = 0
with open(out, "w", encoding="utf-8", newline="\n") as f:
    while written < size:
        second += rng.randrange(1, 4)
        r = rng.random()
        if r < 0.02:
            line = frame()
        elif r < 0.03:
            line = frame()[: rng.randrange(6, 60)]
        elif r < 0.25:
            line = f"CQ CQ DE {rng.choice(calls)} {rng.choice(calls)} K"
        elif r < 0.45:
            line = f"{second // 3600 % 24:02d}:{second // 60 % 60:02d}:{second % 60:02d}  QSB  S{rng.randrange(1, 9)}"
        else:
            line = " ".join(rng.choice(noise) for _ in range(rng.randrange(1, 12)))
        f.write(line + "\n")
        written += len(line.encode("utf-8")) + 1
