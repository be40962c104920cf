// SPDX-License-Identifier: GPL-3.0-or-later
#include "fadingcheck.h"

#include "framedigits.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace vornak::dsp {

namespace {

constexpr int DigitCount = 16;
// The correlations from cell to cell tried: from fading faster than a cell
// to a tone steady over a frame.
constexpr double CellCorrelations[] = {0.3, 0.6, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999};
// A digit's reading is judged over this many dots around it: the fade's
// state before it, and what follows.
constexpr double CheckContextDots = 40;
// A first-order process is rougher than fading is, so its odds for a digit
// run low; a digit keeps its margin unless the check's falls under this
// much less than it. Calibrated on random fading of 0.1 to 2 Hz at +3 and
// +6 dB (24 short passes each): digits the check gave 4 nepers or more were
// wrong 1 in 470, and no frame whose every digit passed was wrong, where 20
// of the 176 taken without the check were.
constexpr double CheckAllowance = 3;
// Where the best correlation is this or higher the signal is steady over a
// second, as slow fading or none is, and the slot likelihoods hold: such
// passes are spared the check, whose rougher model would cost weak steady
// signals frames (at -8 dB, 9 of 52) and gain nothing.
constexpr double SteadyCorrelation = 0.99;
// Character gaps longer than this, in dots, are Farnsworth's.
constexpr double LongestCheckedCharGap = 4.5;
// A cell is never taken as surer than a key-down level 30 dB over the
// noise: a clean recording's gaps are not silent to the last bit.
constexpr double TrustedCellSignalToNoise = 1000;

struct Cells {
    std::vector<std::complex<double>> sum; // coherent sum over each cell
    std::vector<double> noise; // noise power of a cell's sum
    double power = 0; // mean key-down power of a cell's sum, the noise taken out
};

Cells cellsOf(const KeyingLevels &levels, const FrameReading &reading)
{
    const auto count = int(reading.choice.keyDown.size());
    const double cell = reading.cellSteps();
    const double q = reading.cellsPerDot;
    Cells cells;
    double downPower = 0;
    double downNoise = 0;
    int down = 0;
    for (int c = 0; c < count; ++c) {
        const double at = reading.start + c * cell;
        const bool inside = at + cell <= double(levels.size());
        cells.sum.push_back(inside ? levels.sumOver(at, cell) : std::complex<double>());
        cells.noise.push_back(inside ? levels.keyUpNoiseAt(at) / q : 0.0);
        if (inside && reading.choice.keyDown[c]) {
            downPower += std::norm(cells.sum.back());
            downNoise += cells.noise.back();
            ++down;
        }
    }
    cells.power = down > 0 ? std::max((downPower - downNoise) / down, 1e-30) : 1e-30;
    for (double &n : cells.noise)
        n = std::max(n, cells.power / TrustedCellSignalToNoise);
    return cells;
}

// log p(sums over [from, to) | keying), the amplitude a Gauss-Markov process
// of this correlation and mean power, unknown at from.
double logLikelihood(const Cells &cells, const std::vector<bool> &keyDown, int from, int to, double rho)
{
    std::complex<double> mean;
    double variance = cells.power;
    double sum = 0;
    const double drift = (1 - rho * rho) * cells.power;
    for (int c = from; c < to; ++c) {
        mean *= rho;
        variance = rho * rho * variance + drift;
        const double noise = cells.noise[c];
        if (noise <= 0)
            continue;
        if (keyDown[c]) {
            const double spread = variance + noise;
            sum += -std::log(spread) - std::norm(cells.sum[c] - mean) / spread;
            const double gain = variance / spread;
            mean += gain * (cells.sum[c] - mean);
            variance *= 1 - gain;
        } else {
            sum += -std::log(noise) - std::norm(cells.sum[c]) / noise;
        }
    }
    return sum;
}

double bestCorrelation(const Cells &cells, const std::vector<bool> &keyDown)
{
    double best = CellCorrelations[0];
    double bestLog = -std::numeric_limits<double>::infinity();
    for (const double rho : CellCorrelations) {
        const double log = logLikelihood(cells, keyDown, 0, int(keyDown.size()), rho);
        if (log > bestLog) {
            bestLog = log;
            best = rho;
        }
    }
    return best;
}

// How much likelier the keying as read is, over [from, to), than with any
// other digit in place of the one over [first, next).
double digitMargin(const Cells &cells, const std::vector<bool> &keyDown, int first, int next, int from,
                   int to, const KeyingTiming &timing, double rho)
{
    const double mine = logLikelihood(cells, keyDown, from, to, rho);
    double margin = std::numeric_limits<double>::infinity();
    std::vector<bool> other;
    for (int c = 0; c < DigitCount; ++c) {
        const std::vector<std::pair<int, int>> marks = digitMarkCells(c, timing);
        // Only digits that end before the next one starts, a cell apart.
        if (marks.back().first + marks.back().second + 1 > next - first)
            continue;
        other = keyDown;
        std::fill(other.begin() + first, other.begin() + next, false);
        for (const auto &[at, count] : marks)
            std::fill_n(other.begin() + first + at, count, true);
        if (other != keyDown)
            margin = std::min(margin, mine - logLikelihood(cells, other, from, to, rho));
    }
    return margin;
}

} // namespace

void CheckAgainstFading(const KeyingLevels &levels, FrameReading &reading)
{
    // The cells must lie on the marks: on cells shorter than a dot, or
    // with Farnsworth's long gaps (where ebook2cw's marks sit off the grid),
    // a cell half over a mark's edge reads as a jump in the amplitude and
    // the check would doubt every digit (Farnsworth at +20 dB: 6 frames of
    // 32 taken without it, none with it).
    const KeyingTiming &timing = levels.timing();
    if (reading.cellsPerDot != 1 || timing.charGap > LongestCheckedCharGap)
        return;
    DigitChoice &choice = reading.choice;
    const Cells cells = cellsOf(levels, reading);
    const double rho = bestCorrelation(cells, choice.keyDown);
    if (rho >= SteadyCorrelation)
        return;
    const auto cellCount = int(choice.keyDown.size());
    const auto context = int(CheckContextDots * timing.cellsPerDot);
    const auto wordGapCells = int(std::lround(timing.wordGap * timing.cellsPerDot));
    choice.minMargin = std::numeric_limits<float>::infinity();
    for (int k = 0; k < FrameDigitCount; ++k) {
        const int first = choice.firstCells[k];
        // The next digit stays where it was read; the last is followed by a word gap.
        const int next = std::min(cellCount,
                                  k + 1 < FrameDigitCount ? choice.firstCells[k + 1]
                                                          : choice.endCell + wordGapCells);
        const double margin = digitMargin(cells, choice.keyDown, first, next, std::max(0, first - context),
                                          std::min(cellCount, next + context), timing, rho);
        choice.margins[k] = float(std::clamp(margin + CheckAllowance, 0.0, double(choice.margins[k])));
        choice.minMargin = std::min(choice.minMargin, choice.margins[k]);
    }
}

} // namespace vornak::dsp
