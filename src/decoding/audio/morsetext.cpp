// SPDX-License-Identifier: GPL-3.0-or-later
#include "morsetext.h"

#include "morsecode.h"

#include <string>

namespace vornak::dsp {

namespace {

// Marks and gaps shorter than this many dots are noise, not keying.
constexpr double ShortestDots = 0.4;

struct Run {
    bool keyDown;
    double steps;
};

// Steps in [from, to) are split into runs by the sign of their LLR. A run shorter than
// ShortestDots of a dot is folded into the run before it, and then a run with the same key state
// as the one before also joins it. For example, with a dot of 10 steps, down 10, up 1, down 8
// becomes a single down run of 19. The first run is never folded, however short.
std::vector<Run> runsOf(const KeyingLevels &levels, size_t from, size_t to)
{
    const std::vector<float> &llr = levels.llrs();
    std::vector<Run> runs;
    for (size_t i = from; i < to; ++i) {
        // An LLR of exactly zero counts as key up.
        const bool down = llr[i] > 0;
        if (runs.empty() || runs.back().keyDown != down)
            runs.push_back({down, 0});
        runs.back().steps += 1;
    }
    // Glitches join the runs around them.
    std::vector<Run> merged;
    for (const Run &run : runs) {
        // Every run is judged against the dot length at the span's start.
        const double dot = levels.dotStepsAt(double(from));
        if (!merged.empty() && (run.steps < ShortestDots * dot || merged.back().keyDown == run.keyDown)) {
            merged.back().steps += run.steps;
            continue;
        }
        merged.push_back(run);
    }
    return merged;
}

} // namespace

QString copyMorse(const KeyingLevels &levels, double from, double to, std::vector<double> *starts)
{
    // Bounds are truncated to whole steps and clamped to [0, size()). An empty or reversed span
    // yields empty text.
    const auto first = size_t(std::max(0.0, from));
    const size_t last = std::min(levels.size(), size_t(std::max(0.0, to)));
    if (first >= last)
        return {};
    // One dot length, taken at the first step, measures every run of the copy.
    const double dot = levels.dotStepsAt(double(first));
    const KeyingTiming &timing = levels.timing();
    QString text;
    std::string code;
    double at = double(first);
    double codeStart = at;
    if (starts)
        starts->clear();
    const auto append = [&text, starts](QLatin1Char c, double step) {
        text += c;
        if (starts)
            starts->push_back(step);
    };
    const auto closeCharacter = [&] {
        if (code.empty())
            return;
        const char c = morse::charOf(code);
        // An unknown pattern shows as '?'. It is stamped with the step where its first mark began.
        append(QLatin1Char(c ? c : '?'), codeStart);
        code.clear();
    };
    for (const Run &run : runsOf(levels, first, last)) {
        const double dots = run.steps / dot;
        if (run.keyDown) {
            if (code.empty())
                codeStart = at;
            // With the textbook timing the threshold is 2 dots, so 1.8 dots reads as '.' and 2.5
            // dots as '-'.
            code += dots < timing.dashThreshold() ? '.' : '-';
        } else if (dots >= timing.wordGapThreshold()) {
            closeCharacter();
            if (!text.isEmpty() && !text.endsWith(QLatin1Char(' ')))
                append(QLatin1Char(' '), at);
        } else if (dots >= timing.charGapThreshold()) {
            closeCharacter();
        }
        at += run.steps;
    }
    // The last character has no gap after it to close it.
    closeCharacter();
    // Trailing blanks are dropped together with their start steps, so starts keeps one entry per
    // character.
    while (text.endsWith(QLatin1Char(' '))) {
        text.chop(1);
        if (starts)
            starts->pop_back();
    }
    return text;
}

} // namespace vornak::dsp
