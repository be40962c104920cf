// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <complex>
#include <cstddef>
#include <vector>

namespace vornak::dsp {

// Where in a stretch of baseband the beacon keys at all. A recording started
// minutes before the pass, a receiver's squelch or a sound server's silence
// fills much of a window with noise alone (or with nothing), and the clock
// and the keyer's lengths, measured there, learn the noise. The stretch's
// power over a few seconds is set against its quietest part: keying, even
// deep in noise, lifts it clearly above.
class KeyingActivity
{
public:
    KeyingActivity(const std::vector<std::complex<float>> &baseband, double rate);
    // Keyed everywhere.
    KeyingActivity() = default;

    // Whether the step lies in or near keying. True everywhere when the
    // stretch is keyed throughout, or holds too little keying to learn
    // from alone: then the whole stretch is all there is.
    bool keyedAt(std::size_t step) const
    {
        return m_keyed.empty() || m_keyed[std::min(step / m_blockSteps, m_keyed.size() - 1)];
    }
    // False when every step counts.
    bool anyQuiet() const { return !m_keyed.empty(); }
    // The first and the last keyed step, and one past it.
    std::size_t firstKeyed() const { return m_first; }
    std::size_t endKeyed() const { return m_end; }

private:
    std::size_t m_blockSteps = 1;
    std::vector<bool> m_keyed; // per block; empty: all keyed
    std::size_t m_first = 0;
    std::size_t m_end = std::size_t(-1);
};

} // namespace vornak::dsp
