// SPDX-License-Identifier: GPL-3.0-or-later
#include "fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace vornak::dsp {

Fft::Fft(int size)
    : m_size(size)
    , m_bitReverse(size)
    , m_twiddles(size / 2)
{
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    for (int i = 0; i < size; ++i) {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        m_bitReverse[i] = r;
    }
    for (int i = 0; i < size / 2; ++i) {
        const double angle = -2.0 * std::numbers::pi * i / size;
        m_twiddles[i] = {float(std::cos(angle)), float(std::sin(angle))};
    }
}

void Fft::forward(std::vector<std::complex<float>> &data) const
{
    for (int i = 0; i < m_size; ++i) {
        if (i < m_bitReverse[i])
            std::swap(data[i], data[m_bitReverse[i]]);
    }
    for (int half = 1; half < m_size; half *= 2) {
        const int step = m_size / (2 * half);
        for (int start = 0; start < m_size; start += 2 * half) {
            for (int j = 0; j < half; ++j) {
                const std::complex<float> t = m_twiddles[j * step] * data[start + j + half];
                data[start + j + half] = data[start + j] - t;
                data[start + j] += t;
            }
        }
    }
}

int nextPowerOfTwo(long long n)
{
    int p = 1;
    while (p < n)
        p *= 2;
    return p;
}

} // namespace vornak::dsp
