// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <complex>
#include <vector>

namespace vornak::dsp {

// An in-place radix-2 FFT of one size, its twiddles made once: the decoder
// runs thousands of transforms of the same length over a recording.
class Fft
{
public:
    explicit Fft(int size); // size a power of two
    int size() const { return m_size; }
    void forward(std::vector<std::complex<float>> &data) const;

private:
    int m_size;
    std::vector<int> m_bitReverse;
    std::vector<std::complex<float>> m_twiddles;
};

int nextPowerOfTwo(long long n);

} // namespace vornak::dsp
