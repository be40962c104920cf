// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framedigits.h"
#include "keyinglevels.h"

#include <functional>
#include <vector>

namespace vornak::dsp {

// A frame as read off the baseband: where its "HIHI" starts, the grid of
// slots it was read on, and the digits chosen.
struct FrameReading {
    double start = 0; // in steps
    double dotSteps = 0;
    int cellsPerDot = 1; // the lattice's cells, as the keyer's timing needs them
    double markScore = 0; // how well the "HIHI" and the word gaps around it fit
    double markAgreement = 0; // the share of the evidence that agrees with it, -1 to 1
    DigitChoice choice;
    double cellSteps() const { return dotSteps / cellsPerDot; }
    double end() const { return start + choice.endCell * cellSteps(); }
};

// Finds every "HIHI" the keying holds and reads the frame behind each, one
// reading for each stretch of the recording: where readings overlap, the
// likelier one stands.
// keepGoing, when given, is asked before each candidate is read; the search
// ends early when it answers false. worthReading, when given, is asked of
// each candidate's step first: a caller that has taken the frames before a
// point, or waits for the end of one, is spared reading them again.
std::vector<FrameReading> findFrames(const KeyingLevels &levels, const std::function<bool()> &keepGoing = {},
                                     const std::function<bool(double step)> &worthReading = {});

// The frame read where a "HIHI" is known to start near step (within a dot
// after it), as a free copy of the keying places it.
FrameReading readFrameNear(const KeyingLevels &levels, double step);

// How well the best "HIHI" of the recording fits, as the search scores it:
// what tells a wrong speed from the right one.
double strongestMark(const KeyingLevels &levels);

} // namespace vornak::dsp
