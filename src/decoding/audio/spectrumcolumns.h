// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fft.h"

#include <complex>
#include <vector>

namespace vornak::dsp {

// The audio as a waterfall's columns: every tenth of a second the power of
// each band of about 12 Hz from 0 to 3 kHz, in dB, so that a user sees
// whether there was a tone at all and where, before any frame is read.
class SpectrumColumns
{
public:
    static constexpr double TopHz = 3000;
    static constexpr double ColumnSeconds = 0.1;

    explicit SpectrumColumns(double sampleRate);

    int bands() const { return m_bands; }
    double bandHz() const { return m_rate / m_fft.size(); }
    // Feeds samples of any block length; each column completed is handed to
    // column, lowest band first.
    template<typename Column> void feed(const float *samples, long long count, Column &&column)
    {
        for (long long i = 0; i < count; ++i) {
            m_window[size_t(m_filled++)] = samples[i];
            if (m_filled == m_hop) {
                column(transform());
                m_filled = 0;
            }
        }
    }

private:
    const std::vector<float> &transform();

    double m_rate;
    Fft m_fft;
    int m_bands;
    long long m_hop;
    long long m_filled = 0;
    std::vector<float> m_window; // the latest hop of samples
    std::vector<float> m_taper;
    std::vector<std::complex<float>> m_spectrum;
    std::vector<float> m_column;
};

} // namespace vornak::dsp
