// SPDX-License-Identifier: GPL-3.0-or-later
#include "decimator.h"

#include <cmath>
#include <numbers>

namespace vornak::dsp {

namespace {

// A Blackman window's sidelobes lie 74 dB down: what folds back into the
// band stays under any noise a receiver passes.
constexpr double BlackmanWidth = 5.5;

} // namespace

Decimator::Decimator(double rate, double minRate)
    : m_rate(rate)
    , m_factor(std::max(1, int(std::floor(rate / minRate))))
{
    if (m_factor == 1)
        return;
    const double out = outputRate();
    // What folds back from above out - KeptHz lands outside the kept band,
    // so the filter may roll off over all of that width.
    const double transition = out - 2 * KeptHz;
    const int half = int(std::ceil(BlackmanWidth * rate / transition / 2));
    const int length = 2 * half + 1;
    const double cutoff = (out / 2) / rate;
    m_taps.resize(size_t(length));
    double sum = 0;
    for (int i = 0; i < length; ++i) {
        const double k = i - half;
        const double sinc
                = k == 0 ? 2 * cutoff : std::sin(2 * std::numbers::pi * cutoff * k) / (std::numbers::pi * k);
        const double phase = 2 * std::numbers::pi * i / (length - 1);
        const double window = 0.42 - 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
        m_taps[size_t(i)] = float(sinc * window);
        sum += sinc * window;
    }
    for (float &tap : m_taps)
        tap = float(tap / sum);
    // Half a filter of silence before the first input centres each output
    // on an input sample: output k stands where input k * factor does, so
    // times read at the lower rate need no correction.
    m_held.assign(size_t(half), 0.0f);
}

void Decimator::process(const float *in, long long count, std::vector<float> &out)
{
    if (m_factor == 1) {
        out.insert(out.end(), in, in + count);
        return;
    }
    m_held.insert(m_held.end(), in, in + count);
    const auto taps = (long long)m_taps.size();
    long long end = taps + m_skip; // one past the input the next output ends on
    for (; end <= (long long)m_held.size(); end += m_factor) {
        const float *x = m_held.data() + (end - taps);
        float y = 0;
        for (long long i = 0; i < taps; ++i)
            y += m_taps[size_t(i)] * x[i];
        out.push_back(y);
    }
    // Keep what the next outputs reach back to.
    const long long first = end - taps;
    const long long dropped = std::min(first, (long long)m_held.size());
    m_held.erase(m_held.begin(), m_held.begin() + dropped);
    m_skip = first - dropped;
}

} // namespace vornak::dsp
