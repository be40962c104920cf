// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <vector>

namespace vornak::dsp {

// How long a keyer holds its marks and gaps, in dots of the keying's clock
// (the unit its edges repeat at). Keyers weight their marks, lengthen their
// dashes and widen their gaps, so these are learnt from the signal; the
// textbook keyer is 1, 3, 1, 3 and 7.
struct KeyingTiming {
    double dot = 1;
    double dash = 3;
    double markGap = 1; // between the marks of a character
    double charGap = 3;
    double wordGap = 7;
    // The frame lattice places characters on cells of this fraction of a
    // dot, so that every length falls within a small part of a dot of a
    // whole number of cells; a textbook keyer needs whole dots only.
    int cellsPerDot = 1;

    bool operator==(const KeyingTiming &) const = default;

    // From the start of a "HIHI" to the end of its last mark.
    double markSequenceDots() const;
    // Between a dot and a dash, between gaps of each kind: where a copy
    // decides which one a run of key-down or key-up is.
    double dashThreshold() const { return (dot + dash) / 2; }
    double charGapThreshold() const { return (markGap + charGap) / 2; }
    double wordGapThreshold() const { return (charGap + wordGap) / 2; }
};

// Where slots one dot long lie on a mark or gap of `length` dots that starts
// at `start`: as many slots as whole dots it holds (one at least), spread
// from its start to its end. Offsets in dots, appended.
void AppendSlotOffsets(std::vector<double> &offsets, double start, double length);

// One probe of the "HIHI" mark and the word gaps before and after it: a
// slot's offset from the mark's first dot, in dots, and whether the keyer
// holds the key down there.
struct MarkProbe {
    double offsetDots;
    bool keyDown;
};
std::vector<MarkProbe> FrameMarkProbes(const KeyingTiming &timing, bool withGaps = true);

} // namespace vornak::dsp
