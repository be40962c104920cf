// SPDX-License-Identifier: GPL-3.0-or-later
#include "spectrumcolumns.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vornak::dsp {

namespace {

// Bands of about 12 Hz tell a CW tone from its neighbour 50 Hz away and
// still follow keying of 40 WPM from column to column.
constexpr double BandHz = 12;
// A silent band still gets a value the picture can scale.
constexpr float FloorPower = 1e-20f;

} // namespace

SpectrumColumns::SpectrumColumns(double sampleRate)
    : m_rate(sampleRate)
    , m_fft(nextPowerOfTwo((long long)std::ceil(sampleRate / BandHz)))
    , m_hop(std::max(1LL, std::llround(sampleRate * ColumnSeconds)))
{
    const int size = m_fft.size();
    m_bands = std::min(size / 2, int(std::ceil(TopHz / bandHz())) + 1);
    m_window.assign(size_t(m_hop), 0.0f);
    // The transform spans the latest samples of the hop only when the hop
    // is longer, and pads with silence when it is shorter (a low rate).
    const long long used = std::min<long long>(size, m_hop);
    m_taper.resize(size_t(used));
    for (long long i = 0; i < used; ++i)
        m_taper[size_t(i)]
                = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i) + 0.5) / double(used)));
    m_spectrum.resize(size_t(size));
    m_column.resize(size_t(m_bands));
}

const std::vector<float> &SpectrumColumns::transform()
{
    std::fill(m_spectrum.begin(), m_spectrum.end(), std::complex<float>());
    const size_t used = m_taper.size();
    const float *latest = m_window.data() + (m_window.size() - used);
    float mean = 0;
    for (size_t i = 0; i < used; ++i)
        mean += latest[i];
    mean /= float(used); // a DC offset would light the lowest bands
    for (size_t i = 0; i < used; ++i)
        m_spectrum[i] = (latest[i] - mean) * m_taper[i];
    m_fft.forward(m_spectrum);
    // Scaled so that a full-scale sine reads about 0 dB whatever the rate.
    const float scale = 16.0f / (float(used) * float(used));
    for (int band = 0; band < m_bands; ++band)
        m_column[size_t(band)]
                = 10.0f * std::log10(std::max(std::norm(m_spectrum[size_t(band)]) * scale, FloorPower));
    return m_column;
}

} // namespace vornak::dsp
