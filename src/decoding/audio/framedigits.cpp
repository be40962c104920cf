// SPDX-License-Identifier: GPL-3.0-or-later
#include "framedigits.h"

#include "morsecode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace vornak::dsp {

namespace {

constexpr float Impossible = -std::numeric_limits<float>::infinity();
constexpr int HexCount = 16;
// What a slip of one cell costs: less than any mark's evidence, so it is
// taken only where the keying itself moved.
constexpr float SlipPenalty = 0.5f;

int cellsOf(double dots, const KeyingTiming &timing)
{
    return int(std::lround(dots * timing.cellsPerDot));
}

// The shape of each digit as the keyer times it, on cells. Each edge is
// rounded to its cell from the digit's start, so rounding never adds up
// within a digit; from one digit to the next it is the lattice's slips that
// keep the grid on the keying.
std::array<DigitShape, HexCount> shapesOf(const KeyingTiming &timing)
{
    std::array<DigitShape, HexCount> shapes;
    for (int i = 0; i < HexCount; ++i) {
        DigitShape &shape = shapes[i];
        shape.digit = morse::HexDigits[i];
        const std::string_view code = morse::codeOf(QChar(shape.digit));
        double at = 0;
        for (const char symbol : code) {
            if (at > 0)
                at += timing.markGap;
            const double length = symbol == '-' ? timing.dash : timing.dot;
            const int first = cellsOf(at, timing);
            const int count = std::max(1, cellsOf(at + length, timing) - first);
            shape.marks.emplace_back(first, count);
            at += length;
        }
        shape.length = cellsOf(at, timing);
        shape.advance = {cellsOf(at + timing.charGap, timing), cellsOf(at + timing.wordGap, timing)};
    }
    return shapes;
}

// Digit k is followed by a character gap inside its pair, a word gap after it.
int gapKind(int k)
{
    return k % 2;
}

class Lattice
{
public:
    Lattice(const std::vector<float> &cellLlr, const KeyingTiming &timing)
        : m_shapes(shapesOf(timing))
        , m_cells(maxFrameCells(timing))
        , m_slips(timing.cellsPerDot > 1)
    {
        const int markEnd = frameMarkCells(timing);
        m_firstStarts
                = {markEnd + cellsOf(timing.wordGap, timing), markEnd + cellsOf(timing.charGap, timing)};
        std::vector<float> claimed(m_cells + 1, 0.0f);
        m_prefix.assign(m_cells + 1, 0.0f);
        for (int s = 0; s < m_cells; ++s) {
            const float llr = s < int(cellLlr.size()) ? cellLlr[s] : 0.0f;
            m_prefix[s + 1] = m_prefix[s] + llr;
            claimed[s + 1] = claimed[s] + std::max(0.0f, llr);
        }
        // Each digit's score at each start, once: the passes below read it
        // many times over.
        m_scores.assign(HexCount, std::vector<float>(m_cells + 1, Impossible));
        for (int c = 0; c < HexCount; ++c) {
            const DigitShape &shape = m_shapes[c];
            for (int start = 0; start + shape.length <= m_cells; ++start) {
                float sum = 0;
                for (const auto &[first, count] : shape.marks)
                    sum += m_prefix[start + first + count] - m_prefix[start + first];
                m_scores[c][start] = sum;
            }
        }
        m_forward.assign(FrameDigitCount + 1, std::vector<float>(m_cells + 1, Impossible));
        // Behind the frame's last word gap the keying is free text, so a
        // frame pays for every key-down slot it claims as key-up: without
        // that, a frame that slips by a group in the middle would gain a
        // group of the filler behind it.
        m_backward.assign(FrameDigitCount + 1, std::vector<float>(m_cells + 1, 0.0f));
        for (int s = 0; s <= m_cells; ++s)
            m_backward[FrameDigitCount][s] = -claimed[s];
    }

    const DigitShape &shape(int c) const { return m_shapes[c]; }

    // The cells the next digit may start at after digit k of shape c at s,
    // each with its cost; calls visit(next, cost) for each that fits. The
    // character gap slips as the word gap does: learnt 0.15 dot short, as
    // broken gaps once left it, it put a pair's second digit a cell early,
    // where a C reads as a 6.
    template<typename Visit> void forEachNext(int k, int c, int s, Visit visit) const
    {
        const int base = s + m_shapes[c].advance[gapKind(k)];
        const int spread = m_slips ? 1 : 0;
        for (int slip = -spread; slip <= spread; ++slip) {
            const int next = base + slip;
            if (next <= m_cells && next > s + m_shapes[c].length)
                visit(next, slip == 0 ? 0.0f : -SlipPenalty);
        }
    }

    void runForward()
    {
        const int spread = m_slips ? 1 : 0;
        for (const int start : m_firstStarts) {
            for (int slip = -spread; slip <= spread; ++slip)
                m_forward[0][start + slip]
                        = std::max(m_forward[0][start + slip], slip == 0 ? 0.0f : -SlipPenalty);
        }
        for (int k = 0; k < FrameDigitCount; ++k) {
            for (int s = 0; s <= m_cells; ++s) {
                if (m_forward[k][s] == Impossible)
                    continue;
                for (int c = 0; c < HexCount; ++c) {
                    const float here = m_forward[k][s] + m_scores[c][s];
                    if (here == Impossible)
                        continue;
                    forEachNext(k, c, s, [&](int next, float cost) {
                        float &target = m_forward[k + 1][next];
                        target = std::max(target, here + cost);
                    });
                }
            }
        }
    }

    // The best of the rest of the frame after digit k of shape c at s.
    float bestAfter(int k, int c, int s) const
    {
        float top = Impossible;
        forEachNext(k, c, s,
                    [&](int next, float cost) { top = std::max(top, cost + m_backward[k + 1][next]); });
        return top;
    }

    void runBackward()
    {
        for (int k = FrameDigitCount; k-- > 0;) {
            // Only starts the forward pass can reach are ever read.
            for (int s = 0; s <= m_cells; ++s) {
                if (m_forward[k][s] == Impossible) {
                    m_backward[k][s] = Impossible;
                    continue;
                }
                float top = Impossible;
                for (int c = 0; c < HexCount; ++c) {
                    if (m_scores[c][s] != Impossible)
                        top = std::max(top, m_scores[c][s] + bestAfter(k, c, s));
                }
                m_backward[k][s] = top;
            }
        }
    }

    // The best whole frame with digit k fixed to each of the sixteen.
    std::array<float, HexCount> bestWith(int k) const
    {
        std::array<float, HexCount> best;
        best.fill(Impossible);
        for (int s = 0; s <= m_cells; ++s) {
            if (m_forward[k][s] == Impossible)
                continue;
            for (int c = 0; c < HexCount; ++c) {
                if (m_scores[c][s] != Impossible)
                    best[c] = std::max(best[c], m_forward[k][s] + m_scores[c][s] + bestAfter(k, c, s));
            }
        }
        return best;
    }

    // Follows the best path from the front, one digit at a time.
    void tracePath(DigitChoice &choice) const
    {
        int s = 0;
        float bestStart = Impossible;
        for (int start = 0; start <= m_cells; ++start) {
            if (m_forward[0][start] == Impossible)
                continue;
            const float total = m_forward[0][start] + m_backward[0][start];
            if (total > bestStart) {
                bestStart = total;
                s = start;
            }
        }
        choice.score = bestStart;
        for (int k = 0; k < FrameDigitCount; ++k) {
            float top = Impossible;
            int chosen = 0;
            for (int c = 0; c < HexCount; ++c) {
                if (m_scores[c][s] == Impossible)
                    continue;
                const float total = m_scores[c][s] + bestAfter(k, c, s);
                if (total > top) {
                    top = total;
                    chosen = c;
                }
            }
            const DigitShape &digit = m_shapes[chosen];
            choice.digits[k] = digit.digit;
            choice.support[k] = m_scores[chosen][s];
            choice.firstCells[k] = s;
            for (const auto &[first, count] : digit.marks)
                std::fill_n(choice.keyDown.begin() + s + first, count, true);
            choice.endCell = s + digit.length;
            int next = s;
            float nextBest = Impossible;
            forEachNext(k, chosen, s, [&](int candidate, float cost) {
                if (cost + m_backward[k + 1][candidate] > nextBest) {
                    nextBest = cost + m_backward[k + 1][candidate];
                    next = candidate;
                }
            });
            s = next;
        }
    }

private:
    std::array<DigitShape, HexCount> m_shapes;
    int m_cells;
    bool m_slips;
    std::array<int, 2> m_firstStarts{};
    std::vector<float> m_prefix;
    std::vector<std::vector<float>> m_scores; // per digit, per start cell
    std::vector<std::vector<float>> m_forward; // digits 0..k-1 placed, digit k starts at s
    std::vector<std::vector<float>> m_backward; // digits k..45, digit k starting at s
};

} // namespace

int frameMarkCells(const KeyingTiming &timing)
{
    return cellsOf(timing.markSequenceDots(), timing);
}

int maxFrameCells(const KeyingTiming &timing)
{
    const DigitShape zero = shapesOf(timing)[0];
    int total = frameMarkCells(timing) + cellsOf(timing.wordGap, timing);
    for (int k = 0; k < FrameDigitCount; ++k)
        total += zero.advance[gapKind(k)];
    // Room for every digit and the first to slip late.
    return timing.cellsPerDot > 1 ? total + FrameDigitCount + 1 : total;
}

std::array<DigitShape, 16> digitShapes(const KeyingTiming &timing)
{
    return shapesOf(timing);
}

DigitChoice chooseFrameDigits(const std::vector<float> &cellLlr, const KeyingTiming &timing)
{
    Lattice lattice(cellLlr, timing);
    lattice.runForward();
    lattice.runBackward();

    DigitChoice choice;
    choice.keyDown.assign(maxFrameCells(timing), false);
    for (const MarkProbe &probe : FrameMarkProbes(timing, false)) {
        if (!probe.keyDown)
            continue;
        const int first = cellsOf(probe.offsetDots - (timing.dot - 1) / 2, timing);
        const int last = cellsOf(probe.offsetDots - (timing.dot - 1) / 2 + timing.dot, timing);
        std::fill(choice.keyDown.begin() + std::max(0, first), choice.keyDown.begin() + last, true);
    }
    lattice.tracePath(choice);

    choice.minMargin = std::numeric_limits<float>::infinity();
    for (int k = 0; k < FrameDigitCount; ++k) {
        std::array<float, HexCount> best = lattice.bestWith(k);
        const int chosen = int(morse::HexDigits.find(choice.digits[k]));
        const float mine = best[chosen];
        best[chosen] = Impossible;
        const float other = *std::max_element(best.begin(), best.end());
        // A digit is only as sure as its own marks are heard: in a fade the
        // shortest digit can be the least bad of sixteen bad choices.
        // Twice its support, since one clear mark is a fair sign on its own.
        choice.margins[k] = std::min(mine - other, 2 * choice.support[k]);
        choice.minMargin = std::min(choice.minMargin, choice.margins[k]);
    }
    return choice;
}

} // namespace vornak::dsp
