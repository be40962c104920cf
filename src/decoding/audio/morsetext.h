// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyinglevels.h"

#include <QString>

#include <vector>

namespace vornak::dsp {

// Plain Morse copy of the keying between two steps, mark by mark, for the
// text around the frames (fillers, the callsign): words separated by blanks,
// "?" for a mark pattern that spells nothing. starts, when given, gets the
// step each character of the copy begins at.
QString copyMorse(const KeyingLevels &levels, double from, double to, std::vector<double> *starts = nullptr);

} // namespace vornak::dsp
