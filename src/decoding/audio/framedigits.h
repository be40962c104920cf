// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/lineformat.h"
#include "keyingtiming.h"

#include <array>
#include <vector>

namespace vornak::dsp {

// A frame's digit count is the text's (FrameDigitCount in lineformat.h).
// The lattice reads a frame on cells of 1 / timing.cellsPerDot of a dot,
// from the first mark of its "HIHI".

// Cells of the "HIHI" mark sequence, from its first mark to the end of its last.
int frameMarkCells(const KeyingTiming &timing);
// From the start of a frame's "HIHI" to the end of its longest possible
// digits: 46 zeros, with their gaps and the slips the lattice allows.
int maxFrameCells(const KeyingTiming &timing);

struct DigitChoice {
    std::array<char, FrameDigitCount> digits{};
    // How much likelier, in nepers, the chosen digit is than the best other
    // digit at its place, with every other place free to change; never more
    // than twice the digit's support.
    std::array<float, FrameDigitCount> margins{};
    // The log likelihood ratio summed over each digit's own key-down slots.
    std::array<float, FrameDigitCount> support{};
    // The cell each digit starts at.
    std::array<int, FrameDigitCount> firstCells{};
    float minMargin = 0;
    // Log likelihood against all key-up, less what the frame's key-up slots
    // (its final word gap included) would have had as key-down: 0 for a
    // frame that fits every slot, lower the more it leaves unexplained.
    float score = 0;
    int endCell = 0; // one past the last cell of the last digit
    std::vector<bool> keyDown; // the choice's keying, cell by cell, "HIHI" included
};

// The 46 digits most likely to follow "HIHI", given for each cell the log
// likelihood ratio of key-down to key-up over it: over a slot one dot long
// starting there when the cells are whole dots, else over the cell itself,
// so that no cell spans a mark and a gap shorter than a dot. cellLlr[0] is the first cell of the "HIHI"; it
// must hold maxFrameCells(timing) cells. Digits are sent in pairs, a character gap inside a pair and a word
// gap between pairs, as a machine keys them; so every choice is a whole frame, never a free text matched
// afterwards. On cells finer than a dot, the start of each digit may slip by a cell, so that lengths rounded
// to cells, or learnt a little short or long, do not add up over the frame, nor inside a pair.
// A digit as the keyer times it on cells, from the digit's start.
struct DigitShape {
    char digit = 0;
    int length = 0; // cells from the first mark to the end of the last
    std::vector<std::pair<int, int>> marks; // first cell and cell count of each mark
    std::array<int, 2> advance{}; // to the next digit's start: inside a pair, after it
};
// The sixteen, in the order of morse::HexDigits.
std::array<DigitShape, 16> digitShapes(const KeyingTiming &timing);

DigitChoice chooseFrameDigits(const std::vector<float> &cellLlr, const KeyingTiming &timing = {});

} // namespace vornak::dsp
