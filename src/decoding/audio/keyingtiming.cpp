// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingtiming.h"

#include "decoding/lineformat.h"
#include "morsecode.h"

#include <algorithm>
#include <cmath>

namespace vornak::dsp {

void AppendSlotOffsets(std::vector<double> &offsets, double start, double length)
{
    const int count = std::max(1, int(std::lround(length)));
    if (count == 1) {
        // A lone slot, even one longer than its element, is centred: length 0.6 puts it at start -
        // 0.2.
        offsets.push_back(start + (length - 1) / 2);
        return;
    }
    for (int j = 0; j < count; ++j)
        offsets.push_back(start + double(j) * (length - 1) / double(count - 1));
}

namespace {

// The frame mark's keying as the Morse table spells it, mark and gap after
// mark: each as its length in dots, key-down or not.
template<typename Length> void forEachMarkElement(const KeyingTiming &timing, Length length)
{
    for (qsizetype c = 0; c < FrameMark.size(); ++c) {
        // Gaps come only between characters and between elements, never before the first or after
        // the last.
        if (c > 0)
            length(timing.charGap, false);
        const std::string_view code = morse::codeOf(FrameMark[c]);
        for (size_t e = 0; e < code.size(); ++e) {
            if (e > 0)
                length(timing.markGap, false);
            length(code[e] == '-' ? timing.dash : timing.dot, true);
        }
    }
}

} // namespace

double KeyingTiming::markSequenceDots() const
{
    double total = 0;
    forEachMarkElement(*this, [&total](double length, bool) { total += length; });
    return total;
}

std::vector<MarkProbe> FrameMarkProbes(const KeyingTiming &timing, bool withGaps)
{
    std::vector<MarkProbe> probes;
    std::vector<double> offsets;
    double at = 0;
    const auto add = [&probes, &offsets, &at](double length, bool keyDown) {
        offsets.clear();
        AppendSlotOffsets(offsets, at, length);
        for (const double offset : offsets)
            probes.push_back({offset, keyDown});
        // Each element starts where the one before ended, so probe offsets are in dots from the
        // mark's start.
        at += length;
    };
    if (withGaps) {
        // The leading word gap starts wordGap before the mark, so the mark itself still starts at
        // offset 0.
        at = -timing.wordGap;
        add(timing.wordGap, false);
    }
    forEachMarkElement(timing, add);
    if (withGaps)
        add(timing.wordGap, false);
    return probes;
}

} // namespace vornak::dsp
