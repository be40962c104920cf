// SPDX-License-Identifier: GPL-3.0-or-later
#include "framesearch.h"

#include "fadingcheck.h"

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
    double score = 0;
    double evidence = 0;
    for (const MarkProbe &probe : FrameMarkProbes(levels.timing())) {
        const float llr = levels.llrAt(start + probe.offsetDots * dot);
        score += probe.keyDown ? llr : -llr;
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
    const std::vector<MarkProbe> probes = FrameMarkProbes(levels.timing());
    const auto steps = (long long)llr.size();
    // The slots' offsets from k, rounded once for each speed rather than for
    // every step: k is whole, so k + round(offset) is round(k + offset).
    std::vector<long long> offsets(probes.size());
    double offsetsDot = -1;
    for (size_t k = 0; k < levels.size(); ++k) {
        const double dot = levels.dotStepsAt(double(k));
        if (dot != offsetsDot) {
            for (size_t n = 0; n < probes.size(); ++n)
                offsets[n] = (long long)std::floor(probes[n].offsetDots * dot + 0.5);
            offsetsDot = dot;
        }
        double score = 0;
        for (size_t n = 0; n < probes.size(); ++n) {
            const long long at = (long long)k + offsets[n];
            const float value = at >= 0 && at < steps ? llr[size_t(at)] : 0.0f;
            score += probes[n].keyDown ? value : -value;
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
    const KeyingTiming &timing = levels.timing();
    const double frameDots = double(maxFrameCells(timing)) / timing.cellsPerDot;
    std::vector<size_t> found;
    for (size_t k = 0; k < scores.size(); ++k) {
        if (scores[k] <= 0)
            continue;
        const double dot = levels.dotStepsAt(double(k));
        const auto near = (long long)(CandidateSeparationDots * dot);
        const auto frame = (long long)(frameDots * dot);
        const auto at = (long long)k;
        // The first step of a flat top stands for it.
        if (range.over(at - near, at) >= scores[k] || range.over(at + 1, at + near + 1) > scores[k])
            continue;
        if (scores[k] >= CandidateShareOfBest * range.over(at - frame, at + frame + 1))
            found.push_back(k);
    }
    return found;
}

// A cell's log likelihood ratio: of the slot one dot long from it on whole
// dots, of the cell itself on finer cells, where it counts for the share of
// a dot it is. The evidence of a dot is then the same on any cells, each of
// its cells clipped as a slot would be, and so is the confidence rule.
float cellLlrAt(const KeyingLevels &levels, double at, double dot, int cellsPerDot)
{
    return cellsPerDot == 1 ? levels.llrAt(at) : levels.llrOver(at, dot / cellsPerDot) / float(cellsPerDot);
}

float cellLevelAt(const KeyingLevels &levels, double at, double dot, int cellsPerDot)
{
    return cellsPerDot == 1 ? levels.energyAt(at) / (levels.signalAt(at) + levels.noiseAt(at))
                            : levels.levelOver(at, dot / cellsPerDot);
}

std::vector<float> cellLlrs(const KeyingLevels &levels, double start, double dot)
{
    const KeyingTiming &timing = levels.timing();
    std::vector<float> llr(maxFrameCells(timing));
    const double cell = dot / timing.cellsPerDot;
    for (size_t s = 0; s < llr.size(); ++s)
        llr[s] = cellLlrAt(levels, start + double(s) * cell, dot, timing.cellsPerDot);
    return llr;
}

// How well a keying fits the cells of a grid, from the energies themselves:
// clipped likelihoods are flat over a third of a slot on a strong signal,
// energies peak where the grid lies on the marks.
double fitOf(const KeyingLevels &levels, const std::vector<bool> &keyDown, double start, double dot,
             int cellsPerDot)
{
    const double cell = dot / cellsPerDot;
    double sum = 0;
    for (size_t s = 0; s < keyDown.size(); ++s) {
        const double at = start + double(s) * cell;
        if (at < 0 || at >= double(levels.size()))
            continue;
        const double level = cellLevelAt(levels, at, dot, cellsPerDot);
        sum += keyDown[s] ? level : -level;
    }
    return sum;
}

// The "HIHI" and the word gap after it, cell by cell.
std::vector<bool> markKeying(const KeyingTiming &timing)
{
    std::vector<bool> cells(size_t(frameMarkCells(timing))
                                    + size_t(std::lround(timing.wordGap * timing.cellsPerDot)) + 1,
                            false);
    for (const MarkProbe &probe : FrameMarkProbes(timing, false)) {
        if (!probe.keyDown)
            continue;
        const double first = probe.offsetDots - (timing.dot - 1) / 2;
        const auto from = size_t(std::max(0L, std::lround(first * timing.cellsPerDot)));
        const auto to
                = std::min(cells.size(), size_t(std::lround((first + timing.dot) * timing.cellsPerDot)));
        std::fill(cells.begin() + ptrdiff_t(from), cells.begin() + ptrdiff_t(std::max(from, to)), true);
    }
    return cells;
}

// The step where the "HIHI" lies best on the grid, near a candidate.
double alignMark(const KeyingLevels &levels, double candidate)
{
    const double dot = levels.dotStepsAt(candidate);
    const int cellsPerDot = levels.timing().cellsPerDot;
    const std::vector<bool> keying = markKeying(levels.timing());
    double best = candidate;
    double bestFit = fitOf(levels, keying, candidate, dot, cellsPerDot);
    for (double at = candidate - dot / 2; at <= candidate + dot / 2; at += 1) {
        const double fit = fitOf(levels, keying, at, dot, cellsPerDot);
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
    double best = fitOf(levels, reading.choice.keyDown, start, dot, reading.cellsPerDot);
    for (const double speed : SpeedSteps) {
        for (const double offset : OffsetDots) {
            const double d = dot * (1 + speed);
            const double s = start + offset * dot;
            const double fit = fitOf(levels, reading.choice.keyDown, s, d, reading.cellsPerDot);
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
    const int cellCount = int(keyDown.size());
    const double cell = reading.cellSteps();
    const int q = reading.cellsPerDot;
    const auto energyAt = [&levels, cell, q](double at) {
        return q == 1 ? levels.energyAt(at) : levels.energyOver(at, cell);
    };
    std::vector<int> downCells;
    for (int s = 0; s < cellCount; ++s) {
        if (keyDown[s])
            downCells.push_back(s);
    }
    const int window = FadeWindowSlots * q;
    std::vector<float> llr(cellCount);
    for (int s = 0; s < cellCount; ++s) {
        const double at = reading.start + s * cell;
        const float noise = levels.noiseAt(at) / float(q);
        const auto nearest = std::lower_bound(downCells.begin(), downCells.end(), s) - downCells.begin();
        const ptrdiff_t from = std::max<ptrdiff_t>(0, nearest - window / 2);
        const ptrdiff_t to = std::min<ptrdiff_t>(ptrdiff_t(downCells.size()), from + window);
        double sum = 0;
        for (ptrdiff_t i = from; i < to; ++i)
            sum += energyAt(reading.start + downCells[i] * cell);
        const float signal = to > from ? std::max(float(sum / double(to - from)) - noise, 0.3f * noise)
                                       : levels.signalAt(at) / float(q * q);
        llr[s] = at < double(levels.size()) ? KeyingLevels::llr(energyAt(at), signal, noise) / float(q)
                                            : 0.0f;
    }
    return llr;
}

// How well "HIHI" and the word gaps around it fit on the reading's cells.
// A cell on an edge lies partly on a mark and partly in a gap whatever the
// grid, so only the cells inside a mark or a gap count.
double cellMarkScore(const KeyingLevels &levels, const FrameReading &reading, double *agreement)
{
    const KeyingTiming &timing = levels.timing();
    const std::vector<bool> keying = markKeying(timing);
    const auto lead = int(std::lround(timing.wordGap * timing.cellsPerDot));
    const auto down = [&keying](int s) {
        return s >= 0 && s < int(keying.size()) && keying[size_t(s)];
    };
    double score = 0;
    double evidence = 0;
    for (int s = -lead; s < int(keying.size()); ++s) {
        if (down(s - 1) != down(s) || down(s + 1) != down(s))
            continue;
        const double at = reading.start + s * reading.cellSteps();
        const float llr = cellLlrAt(levels, at, reading.dotSteps, reading.cellsPerDot);
        score += down(s) ? llr : -llr;
        evidence += std::abs(llr);
    }
    *agreement = evidence > 0 ? score / evidence : 0;
    return score;
}

FrameReading readFrame(const KeyingLevels &levels, double candidate)
{
    const KeyingTiming &timing = levels.timing();
    FrameReading reading;
    reading.cellsPerDot = timing.cellsPerDot;
    reading.start = alignMark(levels, candidate);
    reading.dotSteps = levels.dotStepsAt(reading.start);
    reading.choice = chooseFrameDigits(cellLlrs(levels, reading.start, reading.dotSteps), timing);
    refineGrid(levels, reading);
    reading.choice = chooseFrameDigits(cellLlrs(levels, reading.start, reading.dotSteps), timing);
    reading.choice = chooseFrameDigits(fadeFollowingLlrs(levels, reading), timing);
    reading.markScore = reading.cellsPerDot == 1
            ? markScoreAt(levels, reading.start, reading.dotSteps, &reading.markAgreement)
            : cellMarkScore(levels, reading, &reading.markAgreement);
    return reading;
}

double totalScore(const FrameReading &reading)
{
    return reading.choice.score + reading.markScore;
}

} // namespace

FrameReading readFrameNear(const KeyingLevels &levels, double step)
{
    const double dot = levels.dotStepsAt(step);
    FrameReading best;
    for (const double offset : {0.0, 0.5, 1.0}) {
        FrameReading reading = readFrame(levels, step + offset * dot);
        if (offset == 0 || totalScore(reading) > totalScore(best))
            best = std::move(reading);
    }
    CheckAgainstFading(levels, best);
    return best;
}

double strongestMark(const KeyingLevels &levels)
{
    const std::vector<double> scores = markScores(levels);
    return scores.empty() ? 0.0 : *std::max_element(scores.begin(), scores.end());
}

std::vector<FrameReading> findFrames(const KeyingLevels &levels, const std::function<bool()> &keepGoing,
                                     const std::function<bool(double step)> &worthReading)
{
    std::vector<FrameReading> readings;
    for (const size_t candidate : candidates(markScores(levels), levels)) {
        if (keepGoing && !keepGoing())
            return {};
        if (worthReading && !worthReading(double(candidate)))
            continue;
        readings.push_back(readFrame(levels, double(candidate)));
    }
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
    for (FrameReading &reading : kept)
        CheckAgainstFading(levels, reading);
    std::sort(kept.begin(), kept.end(),
              [](const FrameReading &a, const FrameReading &b) { return a.start < b.start; });
    return kept;
}

} // namespace vornak::dsp
