// SPDX-License-Identifier: GPL-3.0-or-later
#include "framedigits.h"

#include "morsecode.h"

#include <algorithm>
#include <limits>
#include <string_view>

namespace vornak::dsp {

namespace {

constexpr float Impossible = -std::numeric_limits<float>::infinity();
constexpr int HexCount = 16;

struct Mark {
    int offset;
    int length;
};

struct DigitShape {
    char digit;
    int length; // slots from the first mark to the end of the last
    std::vector<Mark> marks;
};

std::vector<Mark> marksOf(std::string_view code)
{
    std::vector<Mark> marks;
    int at = 0;
    for (const char symbol : code) {
        const int length = symbol == '-' ? morse::DashUnits : 1;
        marks.push_back({at, length});
        at += length + 1;
    }
    return marks;
}

const std::array<DigitShape, HexCount> &digitShapes()
{
    static const std::array<DigitShape, HexCount> shapes = [] {
        std::array<DigitShape, HexCount> s;
        for (int i = 0; i < HexCount; ++i) {
            const char digit = morse::HexDigits[i];
            const std::string_view code = morse::codeOf(QChar(digit));
            s[i] = {digit, morse::lengthUnits(code), marksOf(code)};
        }
        return s;
    }();
    return shapes;
}

// Digit k is followed by a character gap inside its pair, a word gap after it.
int gapAfter(int k)
{
    return k % 2 == 0 ? morse::CharGapUnits : morse::WordGapUnits;
}

// Where the first digit may start: a word gap after "HIHI", as the beacon
// sends it, or only a character gap, as a keyer without the blank would.
constexpr int FirstDigitStarts[]
        = {FrameMarkSlots + morse::WordGapUnits, FrameMarkSlots + morse::CharGapUnits};

class Lattice
{
public:
    explicit Lattice(const std::vector<float> &slotLlr)
        : m_slots(maxFrameSlots())
        , m_prefix(m_slots + 1, 0.0f)
    {
        std::vector<float> claimed(m_slots + 1, 0.0f);
        for (int s = 0; s < m_slots; ++s) {
            const float llr = s < int(slotLlr.size()) ? slotLlr[s] : 0.0f;
            m_prefix[s + 1] = m_prefix[s] + llr;
            claimed[s + 1] = claimed[s] + std::max(0.0f, llr);
        }
        // Each digit's score at each start, once: the passes below read it
        // many times over.
        m_scores.assign(HexCount, std::vector<float>(m_slots + 1, Impossible));
        for (int c = 0; c < HexCount; ++c) {
            const DigitShape &shape = digitShapes()[c];
            for (int start = 0; start + shape.length <= m_slots; ++start) {
                float sum = 0;
                for (const Mark &mark : shape.marks)
                    sum += m_prefix[start + mark.offset + mark.length] - m_prefix[start + mark.offset];
                m_scores[c][start] = sum;
            }
        }
        m_forward.assign(FrameDigitCount + 1, std::vector<float>(m_slots + 1, Impossible));
        // Behind the frame's last word gap the keying is free text, so a
        // frame pays for every key-down slot it claims as key-up: without
        // that, a frame that slips by a group in the middle would gain a
        // group of the filler behind it.
        m_backward.assign(FrameDigitCount + 1, std::vector<float>(m_slots + 1, 0.0f));
        for (int s = 0; s <= m_slots; ++s)
            m_backward[FrameDigitCount][s] = -claimed[s];
    }

    float digitScore(const DigitShape &shape, int start) const
    {
        return m_scores[size_t(&shape - m_shapes.data())][start];
    }

    void runForward()
    {
        for (const int start : FirstDigitStarts)
            m_forward[0][start] = 0;
        for (int k = 0; k < FrameDigitCount; ++k) {
            for (int s = 0; s <= m_slots; ++s) {
                if (m_forward[k][s] == Impossible)
                    continue;
                for (const DigitShape &shape : m_shapes) {
                    const int next = s + shape.length + gapAfter(k);
                    if (next > m_slots)
                        continue;
                    float &target = m_forward[k + 1][next];
                    target = std::max(target, m_forward[k][s] + digitScore(shape, s));
                }
            }
        }
    }

    void runBackward()
    {
        for (int k = FrameDigitCount; k-- > 0;) {
            // Only starts the forward pass can reach are ever read.
            for (int s = 0; s <= m_slots; ++s) {
                if (m_forward[k][s] == Impossible) {
                    m_backward[k][s] = Impossible;
                    continue;
                }
                float top = Impossible;
                for (const DigitShape &shape : m_shapes) {
                    const int next = s + shape.length + gapAfter(k);
                    if (next > m_slots)
                        continue;
                    top = std::max(top, digitScore(shape, s) + m_backward[k + 1][next]);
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
        for (int s = 0; s <= m_slots; ++s) {
            if (m_forward[k][s] == Impossible)
                continue;
            for (int c = 0; c < HexCount; ++c) {
                const DigitShape &shape = m_shapes[c];
                const int next = s + shape.length + gapAfter(k);
                if (next > m_slots)
                    continue;
                best[c] = std::max(best[c], m_forward[k][s] + digitScore(shape, s) + m_backward[k + 1][next]);
            }
        }
        return best;
    }

    // Follows the best path from the front, one digit at a time.
    void tracePath(DigitChoice &choice) const
    {
        int s = 0;
        float bestStart = Impossible;
        for (const int start : FirstDigitStarts) {
            if (m_backward[0][start] > bestStart) {
                bestStart = m_backward[0][start];
                s = start;
            }
        }
        choice.score = bestStart;
        for (int k = 0; k < FrameDigitCount; ++k) {
            float top = Impossible;
            int chosen = 0;
            for (int c = 0; c < HexCount; ++c) {
                const DigitShape &shape = m_shapes[c];
                const int next = s + shape.length + gapAfter(k);
                if (next > m_slots)
                    continue;
                const float total = digitScore(shape, s) + m_backward[k + 1][next];
                if (total > top) {
                    top = total;
                    chosen = c;
                }
            }
            const DigitShape &shape = digitShapes()[chosen];
            choice.digits[k] = shape.digit;
            choice.support[k] = digitScore(shape, s);
            for (const Mark &mark : shape.marks)
                std::fill_n(choice.keyDown.begin() + s + mark.offset, mark.length, true);
            choice.endSlot = s + shape.length;
            s += shape.length + gapAfter(k);
        }
    }

private:
    const std::array<DigitShape, HexCount> &m_shapes = digitShapes();
    int m_slots;
    std::vector<float> m_prefix;
    std::vector<std::vector<float>> m_scores; // per digit, per start slot
    std::vector<std::vector<float>> m_forward; // digits 0..k-1 placed, digit k starts at s
    std::vector<std::vector<float>> m_backward; // digits k..45, digit k starting at s
};

} // namespace

int maxFrameSlots()
{
    static const int total = [] {
        const int zero = morse::lengthUnits(morse::codeOf(QChar('0')));
        int total = FrameMarkSlots + morse::WordGapUnits;
        for (int k = 0; k < FrameDigitCount; ++k)
            total += zero + gapAfter(k);
        return total;
    }();
    return total;
}

const std::vector<bool> &frameMarkPattern()
{
    static const std::vector<bool> pattern = [] {
        std::vector<bool> p(FrameMarkLeadSlots, false);
        const std::string_view letters[] = {"....", "..", "....", ".."};
        for (const std::string_view code : letters) {
            for (const char symbol : code) {
                p.insert(p.end(), symbol == '-' ? morse::DashUnits : 1, true);
                p.push_back(false);
            }
            p.insert(p.end(), morse::CharGapUnits - 1, false);
        }
        p.resize(FrameMarkLeadSlots + FrameMarkSlots); // drop the character gap after the last I
        p.insert(p.end(), morse::WordGapUnits, false);
        return p;
    }();
    return pattern;
}

DigitChoice chooseFrameDigits(const std::vector<float> &slotLlr)
{
    Lattice lattice(slotLlr);
    lattice.runForward();
    lattice.runBackward();

    DigitChoice choice;
    choice.keyDown.assign(maxFrameSlots(), false);
    for (int s = 0; s < FrameMarkSlots; ++s)
        choice.keyDown[s] = frameMarkPattern()[FrameMarkLeadSlots + s];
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
