// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framesearch.h"
#include "keyinglevels.h"

namespace vornak::dsp {

// Checks each digit of a reading against the tone's amplitude followed from
// cell to cell. In random fading a mark can fade into the noise for a slot
// or several; the slot likelihoods take each slot on its own and read such a
// mark as a sure gap. Here the keying is judged as a whole: the tone's
// complex amplitude drifts as a random process, smooth from cell to cell as
// fading is, its order and speed the ones that fit the reading best, so that a
// mark in a fade is as likely as the fade's depth and length make it, and a
// fade over several cells counts once. Each digit's margin becomes at most
// how much likelier the reading is than with any other pair of digits in
// its pair's place, or one pair in place of its own and the next, the rest
// of the frame as read.
void CheckAgainstFading(const KeyingLevels &levels, FrameReading &reading);

} // namespace vornak::dsp
