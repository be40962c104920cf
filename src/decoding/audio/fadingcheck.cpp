// SPDX-License-Identifier: GPL-3.0-or-later
#include "fadingcheck.h"

#include "framedigits.h"
#include "morsecode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <utility>
#include <vector>

namespace vornak::dsp {

namespace {

constexpr auto DigitCount = int(morse::HexDigits.size());
// The processes tried, from fading over a few cells to a tone steady over a
// frame: second order, smooth at short lags as random fading is, by their
// double poles; and first order, by their correlation from cell to cell,
// which fits a periodic fade's turns better (at 6 dB every half second the
// second order alone left 8 frames of 64 unsure that the first took).
constexpr double DoublePoles[] = {0.3, 0.5, 0.65, 0.75, 0.8, 0.85, 0.9, 0.93, 0.95, 0.97, 0.98, 0.99};
constexpr double CellCorrelations[] = {0.3, 0.6, 0.8, 0.9, 0.95, 0.98, 0.99, 0.995, 0.999};
// A digit's reading is judged over this many dots around it: the fade's
// state before it, and what follows.
constexpr double CheckContextDots = 40;
// The process is a rough model of fading, so its odds for a digit run low;
// a digit keeps its margin unless the check's falls under this much less
// than it. Calibrated on random fading of 0.1 to 2 Hz at +3 and +6 dB (48
// short passes each at 0.5 Hz, 24 at the others): the only frame taken wrong
// with an allowance of 5 had a digit at 2.2 (a C read as 6), none with 4 or
// less.
constexpr double CheckAllowance = 3;
// Where the amplitude's correlation over 100 cells is this or higher the
// signal is steady over seconds, as slow fading or none is, and the slot
// likelihoods hold: such passes are spared the check, whose rougher model
// would cost weak steady signals frames (at -8 dB, 9 of 52) and gain nothing.
constexpr int SteadyLag = 100;
constexpr double SteadyCorrelation = 0.366;
// Character gaps longer than this, in dots, are Farnsworth's.
constexpr double LongestCheckedCharGap = 4.5;
// A cell is never taken as surer than a key-down level 30 dB over the
// noise: a clean recording's gaps are not silent to the last bit.
constexpr double TrustedCellSignalToNoise = 1000;

struct Cells {
    std::vector<std::complex<double>> sum; // coherent sum over each cell
    std::vector<double> noise; // noise power of a cell's sum
    std::vector<double> keyUpLog; // log p(sum | key-up)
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
        if (n > 0)
            n = std::max(n, cells.power / TrustedCellSignalToNoise);
    for (int c = 0; c < count; ++c) {
        const double n = cells.noise[c];
        cells.keyUpLog.push_back(n > 0 ? -std::log(n) - std::norm(cells.sum[c]) / n : 0.0);
    }
    return cells;
}

// A process the tone's amplitude may follow from cell to cell, its power
// steady: a(c) = first a(c-1) + second a(c-2) + a drive of this share of
// the power.
struct Process {
    double first = 0;
    double second = 0;
    double drive = 0;
    double lag1 = 0; // correlation of neighbouring cells

    // First order: correlation rho from cell to cell.
    static Process firstOrder(double rho) { return {rho, 0, 1 - rho * rho, rho}; }
    // Second order with a double pole at r: smooth at short lags as real
    // fading is, where a first-order process jumps from cell to cell.
    static Process secondOrder(double r)
    {
        const double r2 = r * r;
        return {2 * r, -r2, std::pow(1 - r2, 3) / (1 + r2), 2 * r / (1 + r2)};
    }

    double correlationAt(int lag) const
    {
        double before = 1;
        double now = lag1;
        for (int k = 1; k < lag; ++k)
            before = std::exchange(now, first * now + second * before);
        return lag == 0 ? 1 : now;
    }
};

// The Kalman filter's state: the amplitude now and a cell before, their
// covariance (real, the amplitude being circular), and the log likelihood of
// the sums so far.
struct FilterState {
    std::complex<double> now;
    std::complex<double> before;
    double p00 = 0;
    double p01 = 0;
    double p11 = 0;
    double logSum = 0;
};

// The amplitude unknown but for its power, as at the start of a stretch.
FilterState unknownAmplitude(const Cells &cells, const Process &process)
{
    return {{}, {}, cells.power, process.lag1 * cells.power, cells.power, 0};
}

// Adds log p(sums over [from, to) | keying) to the state, the amplitude
// following the process at the mean power.
void runFilter(FilterState &state, const Cells &cells, const std::vector<bool> &keyDown, int from, int to,
               const Process &process)
{
    const double a = process.first;
    const double b = process.second;
    const double drive = process.drive * cells.power;
    for (int c = from; c < to; ++c) {
        state.before = std::exchange(state.now, a * state.now + b * state.before);
        const double q00 = a * a * state.p00 + 2 * a * b * state.p01 + b * b * state.p11 + drive;
        const double q01 = a * state.p00 + b * state.p01;
        state.p11 = state.p00;
        state.p00 = q00;
        state.p01 = q01;
        const double noise = cells.noise[c];
        if (noise <= 0)
            continue; // past the recording's end: no evidence either way
        if (keyDown[c]) {
            const double spread = state.p00 + noise;
            const std::complex<double> surprise = cells.sum[c] - state.now;
            state.logSum += -std::log(spread) - std::norm(surprise) / spread;
            const double g0 = state.p00 / spread;
            const double g1 = state.p01 / spread;
            state.now += g0 * surprise;
            state.before += g1 * surprise;
            state.p11 -= g1 * state.p01;
            state.p01 -= g0 * state.p01;
            state.p00 -= g0 * state.p00;
        } else {
            state.logSum += cells.keyUpLog[c];
        }
    }
}

// Whether two states would add the same to the log likelihood from here on,
// to well under a thousandth of a neper: the keying after a stretch soon
// makes the filter forget what was in it.
bool sameState(const FilterState &x, const FilterState &y, double power)
{
    const double amplitude = 1e-14 * power;
    const double covariance = 1e-9 * power;
    return std::norm(x.now - y.now) <= amplitude && std::norm(x.before - y.before) <= amplitude
            && std::abs(x.p00 - y.p00) <= covariance && std::abs(x.p01 - y.p01) <= covariance
            && std::abs(x.p11 - y.p11) <= covariance;
}

double logLikelihood(const Cells &cells, const std::vector<bool> &keyDown, int from, int to,
                     const Process &process)
{
    FilterState state = unknownAmplitude(cells, process);
    runFilter(state, cells, keyDown, from, to, process);
    return state.logSum;
}

Process bestProcess(const Cells &cells, const std::vector<bool> &keyDown)
{
    Process best;
    double bestLog = -std::numeric_limits<double>::infinity();
    std::vector<Process> tried;
    for (const double r : DoublePoles)
        tried.push_back(Process::secondOrder(r));
    for (const double rho : CellCorrelations)
        tried.push_back(Process::firstOrder(rho));
    for (const Process &process : tried) {
        const double log = logLikelihood(cells, keyDown, 0, int(keyDown.size()), process);
        if (log > bestLog) {
            bestLog = log;
            best = process;
        }
    }
    return best;
}

// The digits' marks as the keyer times them on cells, their lengths, and
// where a pair's second digit starts after each first one.
using Shapes = std::array<DigitShape, DigitCount>;

// Judges the reading against every other pair of digits keyed from the
// cell `first`, with key-up after it to `end`, the rest of the frame as read.
class PairCheck
{
public:
    PairCheck(const Cells &cells, const std::vector<bool> &keyDown, const Process &process,
              const Shapes &shapes, int context)
        : m_cells(cells)
        , m_keyDown(keyDown)
        , m_process(process)
        , m_shapes(shapes)
        , m_context(context)
        , m_other(keyDown)
    {}

    // How much likelier the reading is than the likeliest pair keyed over
    // [first, end) whose first digit is not `firstRead` (margins[0]), or
    // whose second is not `secondRead` (margins[1]). A digit read outside
    // the stretch, -1, is never the same.
    std::array<double, 2> margins(int first, int end, int firstRead, int secondRead)
    {
        const auto count = int(m_keyDown.size());
        const int from = std::max(0, first - m_context);
        const int to = std::min(count, end + m_context);
        FilterState before = unknownAmplitude(m_cells, m_process);
        runFilter(before, m_cells, m_keyDown, from, first, m_process);
        // The reading's state after each cell, so that an alternative's
        // run can stop once the keying after it has made both the same.
        m_track.assign(1, before);
        for (int c = first; c < to; ++c) {
            m_track.push_back(m_track.back());
            runFilter(m_track.back(), m_cells, m_keyDown, c, c + 1, m_process);
        }
        const double mine = m_track.back().logSum;
        std::array<double, 2> lowest{std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::infinity()};
        for (int a = 0; a < DigitCount; ++a) {
            const int second = first + m_shapes[a].advance[0];
            for (int b = 0; b < DigitCount; ++b) {
                // Only pairs that end a cell before the stretch does.
                if (second + m_shapes[b].length + 1 > end || (a == firstRead && b == secondRead))
                    continue;
                place(first, end, a, second, b);
                const double margin = mine - logLikelihoodOfOther(first, end, to);
                if (a != firstRead)
                    lowest[0] = std::min(lowest[0], margin);
                if (b != secondRead)
                    lowest[1] = std::min(lowest[1], margin);
            }
        }
        std::copy(m_keyDown.begin() + first, m_keyDown.begin() + end, m_other.begin() + first);
        return lowest;
    }

private:
    // log p(sums over [first, to)) with the other keying over [first, end).
    double logLikelihoodOfOther(int first, int end, int to) const
    {
        FilterState other = m_track.front();
        runFilter(other, m_cells, m_other, first, end, m_process);
        for (int c = end; c < to; ++c) {
            const FilterState &mine = m_track[size_t(c - first)];
            if (sameState(other, mine, m_cells.power))
                return other.logSum + (m_track.back().logSum - mine.logSum);
            runFilter(other, m_cells, m_other, c, c + 1, m_process);
        }
        return other.logSum;
    }

    void place(int first, int end, int a, int second, int b)
    {
        std::fill(m_other.begin() + first, m_other.begin() + end, false);
        for (const auto &[at, cells] : m_shapes[a].marks)
            std::fill_n(m_other.begin() + first + at, cells, true);
        for (const auto &[at, cells] : m_shapes[b].marks)
            std::fill_n(m_other.begin() + second + at, cells, true);
    }

    const Cells &m_cells;
    const std::vector<bool> &m_keyDown;
    const Process &m_process;
    const Shapes &m_shapes;
    const int m_context;
    std::vector<bool> m_other;
    std::vector<FilterState> m_track;
};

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
    const Process process = bestProcess(cells, choice.keyDown);
    if (process.correlationAt(SteadyLag) >= SteadyCorrelation)
        return;
    const auto cellCount = int(choice.keyDown.size());
    const auto wordGapCells = int(std::lround(timing.wordGap * timing.cellsPerDot));
    const Shapes shapes = digitShapes(timing);
    PairCheck check(cells, choice.keyDown, process, shapes, int(CheckContextDots * timing.cellsPerDot));
    // Where each pair starts; the last is followed by a word gap.
    std::array<int, FrameByteCount + 1> pairStart{};
    for (int p = 0; p < FrameByteCount; ++p)
        pairStart[p] = choice.firstCells[2 * p];
    pairStart[FrameByteCount] = std::min(cellCount, choice.endCell + wordGapCells);
    const auto digitAt = [&](int k) {
        return int(morse::HexDigits.find(choice.digits[k]));
    };
    std::array<double, FrameDigitCount> margins;
    for (int p = 0; p < FrameByteCount; ++p) {
        const auto [m0, m1]
                = check.margins(pairStart[p], pairStart[p + 1], digitAt(2 * p), digitAt(2 * p + 1));
        margins[2 * p] = m0;
        margins[2 * p + 1] = m1;
    }
    // A fade over a dash or two can split one pair into two, the rest of
    // the frame read a pair late: each two pairs are judged against one.
    for (int p = 0; p + 1 < FrameByteCount; ++p) {
        const auto [m0, m1] = check.margins(pairStart[p], pairStart[p + 2], -1, -1);
        for (int k = 2 * p; k < 2 * p + 4; ++k)
            margins[k] = std::min(margins[k], std::min(m0, m1));
    }
    choice.minMargin = std::numeric_limits<float>::infinity();
    for (int k = 0; k < FrameDigitCount; ++k) {
        choice.margins[k] = float(std::clamp(margins[k] + CheckAllowance, 0.0, double(choice.margins[k])));
        choice.minMargin = std::min(choice.minMargin, choice.margins[k]);
    }
}

} // namespace vornak::dsp
