// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace vornak::dsp {

// Lowers the sample rate by a whole factor, keeping the band up to 3 kHz
// that the beacon's tone can be in: a sound card's 48 kHz carries six times
// the samples the decoder needs, and listening analyses its latest minutes
// again each second.
class Decimator
{
public:
    static constexpr double KeptHz = 3000;

    // The lowest rate that is a whole fraction of rate and at least minRate.
    explicit Decimator(double rate, double minRate = 8000);

    int factor() const { return m_factor; }
    double outputRate() const { return m_rate / m_factor; }
    // Appends the samples of the lower rate that in completes; blocks may
    // be of any length.
    void process(const float *in, long long count, std::vector<float> &out);

private:
    double m_rate;
    int m_factor;
    std::vector<float> m_taps;
    std::vector<float> m_held; // the input the next outputs still reach back to
    long long m_skip = 0; // input samples before the next output's last one
};

} // namespace vornak::dsp
