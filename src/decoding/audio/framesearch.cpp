// SPDX-License-Identifier: GPL-3.0-or-later
#include "framesearch.h"

#include <algorithm>
#include <cmath>

namespace vornak::dsp {

namespace {

// A candidate must stand out this far among the marks a frame's length around
// it; the true "HIHI" is nearly always the strongest, and a few others cost
// little to read.
constexpr double CandidateShareOfBest = 0.5;
constexpr int CandidateSeparationDots = 3;
// The grid a frame is read on is tried at these speeds and offsets around
// the estimate, since a frame of some 800 dots must not slip by half a dot.
constexpr double SpeedSteps[] = {-0.004, -0.003, -0.002, -0.001, 0, 0.001, 0.002, 0.003, 0.004};
constexpr double OffsetDots[] = {-0.15, -0.075, 0, 0.075, 0.15};
// Fading is followed over this many key-down slots of the frame's own keying.
constexpr int FadeWindowSlots = 3;

// How well "HIHI" and the word gaps around it fit, and what share of the
// evidence agrees with it: a "HIHI" read a few slots off, over the tail of
// the true one and the first digits, can still score well, but part of its
// slots say otherwise.
double markScoreAt(const KeyingLevels &levels, double start, double dot, double *agreement = nullptr)
{
    const std::vector<bool> &pattern = frameMarkPattern();
    double score = 0;
    double evidence = 0;
    for (size_t n = 0; n < pattern.size(); ++n) {
        const float llr = levels.llrAt(start + (double(n) - FrameMarkLeadSlots) * dot);
        score += pattern[n] ? llr : -llr;
        evidence += std::abs(llr);
    }
    if (agreement)
        *agreement = evidence > 0 ? score / evidence : 0;
    return score;
}

std::vector<double> markScores(const KeyingLevels &levels)
{
    std::vector<double> scores(levels.size(), 0.0);
    const std::vector<float> &llr = levels.llrs();
    const std::vector<bool> &pattern = frameMarkPattern();
    const auto steps = (long long)llr.size();
    // The slots' offsets from k, rounded once for each speed rather than for
    // every step: k is whole, so k + round(offset) is round(k + offset).
    std::vector<long long> offsets(pattern.size());
    double offsetsDot = -1;
    for (size_t k = 0; k < levels.size(); ++k) {
        const double dot = levels.dotStepsAt(double(k));
        if (dot != offsetsDot) {
            for (size_t n = 0; n < pattern.size(); ++n)
                offsets[n] = (long long)std::floor((double(n) - FrameMarkLeadSlots) * dot + 0.5);
            offsetsDot = dot;
        }
        double score = 0;
        for (size_t n = 0; n < pattern.size(); ++n) {
            const long long at = (long long)k + offsets[n];
            const float value = at >= 0 && at < steps ? llr[size_t(at)] : 0.0f;
            score += pattern[n] ? value : -value;
        }
        scores[k] = score;
    }
    return scores;
}

// The largest score over any stretch, from maxima kept per block.
class RangeMax
{
public:
    explicit RangeMax(const std::vector<double> &values)
        : m_values(values)
    {
        for (size_t b = 0; b < values.size(); b += Block)
            m_blocks.push_back(*std::max_element(values.begin() + b,
                                                 values.begin() + std::min(values.size(), b + Block)));
    }

    // Over [from, to), clipped to the values.
    double over(long long from, long long to) const
    {
        const auto first = size_t(std::max(0LL, from));
        const size_t last = std::min(m_values.size(), size_t(std::max(0LL, to)));
        double best = -1e300;
        size_t i = first;
        while (i < last) {
            if (i % Block == 0 && i + Block <= last) {
                best = std::max(best, m_blocks[i / Block]);
                i += Block;
            } else {
                best = std::max(best, m_values[i]);
                ++i;
            }
        }
        return best;
    }

private:
    static constexpr size_t Block = 64;
    const std::vector<double> &m_values;
    std::vector<double> m_blocks;
};

std::vector<size_t> candidates(const std::vector<double> &scores, const KeyingLevels &levels)
{
    const RangeMax range(scores);
    std::vector<size_t> found;
    for (size_t k = 0; k < scores.size(); ++k) {
        if (scores[k] <= 0)
            continue;
        const double dot = levels.dotStepsAt(double(k));
        const auto near = (long long)(CandidateSeparationDots * dot);
        const auto frame = (long long)(maxFrameSlots() * dot);
        const auto at = (long long)k;
        // The first step of a flat top stands for it.
        if (range.over(at - near, at) >= scores[k] || range.over(at + 1, at + near + 1) > scores[k])
            continue;
        if (scores[k] >= CandidateShareOfBest * range.over(at - frame, at + frame + 1))
            found.push_back(k);
    }
    return found;
}

std::vector<float> slotLlrs(const KeyingLevels &levels, double start, double dot)
{
    std::vector<float> llr(maxFrameSlots());
    for (int s = 0; s < maxFrameSlots(); ++s)
        llr[s] = levels.llrAt(start + s * dot);
    return llr;
}

// How well a keying fits the slots of a grid, from the energies themselves:
// clipped likelihoods are flat over a third of a slot on a strong signal,
// energies peak where the grid lies on the marks.
double fitOf(const KeyingLevels &levels, const std::vector<bool> &keyDown, double start, double dot)
{
    double sum = 0;
    for (size_t s = 0; s < keyDown.size(); ++s) {
        const double at = start + double(s) * dot;
        if (at < 0 || at >= double(levels.size()))
            continue;
        const double level = levels.energyAt(at) / (levels.signalAt(at) + levels.noiseAt(at));
        sum += keyDown[s] ? level : -level;
    }
    return sum;
}

std::vector<bool> markKeying()
{
    const std::vector<bool> &pattern = frameMarkPattern();
    return {pattern.begin() + FrameMarkLeadSlots, pattern.end()};
}

// The step where the "HIHI" lies best on the grid, near a candidate.
double alignMark(const KeyingLevels &levels, double candidate)
{
    const double dot = levels.dotStepsAt(candidate);
    const std::vector<bool> keying = markKeying();
    double best = candidate;
    double bestFit = fitOf(levels, keying, candidate, dot);
    for (double at = candidate - dot / 2; at <= candidate + dot / 2; at += 1) {
        const double fit = fitOf(levels, keying, at, dot);
        if (fit > bestFit) {
            bestFit = fit;
            best = at;
        }
    }
    return best;
}

// The grid near the estimate that the chosen keying fits best.
void refineGrid(const KeyingLevels &levels, FrameReading &reading)
{
    const double dot = reading.dotSteps;
    const double start = reading.start;
    double best = fitOf(levels, reading.choice.keyDown, start, dot);
    for (const double speed : SpeedSteps) {
        for (const double offset : OffsetDots) {
            const double d = dot * (1 + speed);
            const double s = start + offset * dot;
            const double fit = fitOf(levels, reading.choice.keyDown, s, d);
            if (fit > best) {
                best = fit;
                reading.start = s;
                reading.dotSteps = d;
            }
        }
    }
}

// Slot ratios again, with the key-down level taken from the frame's own
// key-down slots nearby, so a fade deeper than the general estimate allows
// is followed mark by mark.
std::vector<float> fadeFollowingLlrs(const KeyingLevels &levels, const FrameReading &reading)
{
    const std::vector<bool> &keyDown = reading.choice.keyDown;
    const int slotCount = int(keyDown.size());
    std::vector<int> downSlots;
    for (int s = 0; s < slotCount; ++s) {
        if (keyDown[s])
            downSlots.push_back(s);
    }
    std::vector<float> llr(slotCount);
    for (int s = 0; s < slotCount; ++s) {
        const double at = reading.start + s * reading.dotSteps;
        const float noise = levels.noiseAt(at);
        const auto nearest = std::lower_bound(downSlots.begin(), downSlots.end(), s) - downSlots.begin();
        const ptrdiff_t from = std::max<ptrdiff_t>(0, nearest - FadeWindowSlots / 2);
        const ptrdiff_t to = std::min<ptrdiff_t>(ptrdiff_t(downSlots.size()), from + FadeWindowSlots);
        double sum = 0;
        for (ptrdiff_t i = from; i < to; ++i)
            sum += levels.energyAt(reading.start + downSlots[i] * reading.dotSteps);
        const float signal = to > from ? std::max(float(sum / double(to - from)) - noise, 0.3f * noise)
                                       : levels.signalAt(at);
        llr[s] = at < double(levels.size()) ? KeyingLevels::llr(levels.energyAt(at), signal, noise) : 0.0f;
    }
    return llr;
}

FrameReading readFrame(const KeyingLevels &levels, size_t candidate)
{
    FrameReading reading;
    reading.start = alignMark(levels, double(candidate));
    reading.dotSteps = levels.dotStepsAt(reading.start);
    reading.choice = chooseFrameDigits(slotLlrs(levels, reading.start, reading.dotSteps));
    refineGrid(levels, reading);
    reading.choice = chooseFrameDigits(slotLlrs(levels, reading.start, reading.dotSteps));
    reading.choice = chooseFrameDigits(fadeFollowingLlrs(levels, reading));
    reading.markScore = markScoreAt(levels, reading.start, reading.dotSteps, &reading.markAgreement);
    return reading;
}

double totalScore(const FrameReading &reading)
{
    return reading.choice.score + reading.markScore;
}

} // namespace

double strongestMark(const KeyingLevels &levels)
{
    const std::vector<double> scores = markScores(levels);
    return scores.empty() ? 0.0 : *std::max_element(scores.begin(), scores.end());
}

std::vector<FrameReading> findFrames(const KeyingLevels &levels)
{
    std::vector<FrameReading> readings;
    for (const size_t candidate : candidates(markScores(levels), levels))
        readings.push_back(readFrame(levels, candidate));
    std::sort(readings.begin(), readings.end(),
              [](const FrameReading &a, const FrameReading &b) { return totalScore(a) > totalScore(b); });
    std::vector<FrameReading> kept;
    for (const FrameReading &reading : readings) {
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&reading](const FrameReading &k) {
            return reading.start < k.end() && k.start < reading.end();
        });
        if (!overlaps)
            kept.push_back(reading);
    }
    std::sort(kept.begin(), kept.end(),
              [](const FrameReading &a, const FrameReading &b) { return a.start < b.start; });
    return kept;
}

} // namespace vornak::dsp
