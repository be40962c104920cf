// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/lineformat.h"

#include <array>
#include <vector>

namespace vornak::dsp {

// A frame's digit count is the text's (FrameDigitCount in lineformat.h).

// Slots (dot lengths) of the "HIHI" mark sequence, from its first mark to
// the end of its last.
inline constexpr int FrameMarkSlots = 29;
// From the start of a frame's "HIHI" to the end of its longest possible
// digits: 46 zeros, with their gaps.
int maxFrameSlots();

// Whether each slot of "HIHI" and the word gaps around it is key-down.
// Index 0 is the first slot of the gap before the mark.
const std::vector<bool> &frameMarkPattern();
inline constexpr int FrameMarkLeadSlots = 7;

struct DigitChoice {
    std::array<char, FrameDigitCount> digits{};
    // How much likelier, in nepers, the chosen digit is than the best other
    // digit at its place, with every other place free to change; never more
    // than twice the digit's support.
    std::array<float, FrameDigitCount> margins{};
    // The log likelihood ratio summed over each digit's own key-down slots.
    std::array<float, FrameDigitCount> support{};
    float minMargin = 0;
    // Log likelihood against all key-up, less what the frame's key-up slots
    // (its final word gap included) would have had as key-down: 0 for a
    // frame that fits every slot, lower the more it leaves unexplained.
    float score = 0;
    int endSlot = 0; // one past the last slot of the last digit
    std::vector<bool> keyDown; // the choice's keying, slot by slot, "HIHI" included
};

// The 46 digits most likely to follow "HIHI", given each slot's log
// likelihood ratio of key-down to key-up. slotLlr[0] is the first slot of the
// "HIHI"; it must hold maxFrameSlots() slots. Digits are sent in pairs, a
// character gap inside a pair and a word gap between pairs, as a machine keys
// them; so every choice is a whole frame, never a free text matched afterwards.
DigitChoice chooseFrameDigits(const std::vector<float> &slotLlr);

} // namespace vornak::dsp
