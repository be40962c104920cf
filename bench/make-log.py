#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a Morse decoder log of about SIZE megabytes. Usage:
#   make-log.py SIZE_MB OUT [SHAPE]
# SHAPE "decoder" (the default): timestamps, callsigns, noise, broken frames,
#   and about 2% frame lines, some with slashed zeros, lower case and blanks.
# SHAPE "noisy": every line 30 to 80 characters of noise (callsigns, time
#   stamps, random letters and digits), so many are near a frame line's
#   length, and 2% frame lines.
# SHAPE "long": the noisy log with one line in 200 of 10 KB of the same noise.
import random
import string
import sys

size = int(float(sys.argv[1]) * 1024 * 1024)
out = sys.argv[2]
shape = sys.argv[3] if len(sys.argv) > 3 else "decoder"
rng = random.Random(2026)
calls = ["DL0XYZ", "OK1ABC", "G4XYZ", "JA1QRS", "W1AW", "VK2DEF", "PA3GHI"]
noise = ["E", "T", "EE", "TT", "EEEE", "I", "S", "H", "5", "N", "A"]
alnum = string.ascii_uppercase + string.digits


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


def decoder_line(second):
    r = rng.random()
    if r < 0.02:
        return frame()
    if r < 0.03:
        return frame()[: rng.randrange(6, 60)]
    if r < 0.25:
        return f"CQ CQ DE {rng.choice(calls)} {rng.choice(calls)} K"
    if r < 0.45:
        return f"{second // 3600 % 24:02d}:{second // 60 % 60:02d}:{second % 60:02d}  QSB  S{rng.randrange(1, 9)}"
    return " ".join(rng.choice(noise) for _ in range(rng.randrange(1, 12)))


def noise_of(length, second):
    words = []
    total = 0
    while total < length:
        r = rng.random()
        if r < 0.2:
            words.append(rng.choice(calls))
        elif r < 0.3:
            words.append(f"{second // 3600 % 24:02d}{second // 60 % 60:02d}Z")
        else:
            words.append("".join(rng.choices(alnum, k=rng.randrange(1, 9))))
        total += len(words[-1]) + 1
    return " ".join(words)[:length]


def noisy_line(second):
    if rng.random() < 0.02:
        return frame()
    if shape == "long" and rng.random() < 0.005:
        return noise_of(10240, second)
    return noise_of(rng.randrange(30, 81), second)


written = 0
second = 0
with open(out, "w", encoding="utf-8", newline="\n") as f:
    while written < size:
        second += rng.randrange(1, 4)
        line = decoder_line(second) if shape == "decoder" else noisy_line(second)
        f.write(line + "\n")
        written += len(line.encode("utf-8")) + 1
