// SPDX-License-Identifier: GPL-3.0-or-later
#include "baseband.h"

#include <cmath>
#include <numbers>

namespace vornak::dsp {

namespace {
constexpr double StepSeconds = 0.002;
}

Baseband::Baseband(double sampleRate, const ToneTrack &track)
    : m_rate(sampleRate), m_track(track),
      m_decimation(std::max(1, int(std::lround(sampleRate * StepSeconds))))
{
    startStep();
}

void Baseband::startStep()
{
    const double hz = m_track.at(double(m_inputIndex) / m_rate);
    const double cycles = hz / m_rate;
    m_rotor = std::polar(1.0, -2 * std::numbers::pi * m_phase);
    m_turn = std::polar(1.0, -2 * std::numbers::pi * cycles);
    m_phase = std::fmod(m_phase + cycles * m_decimation, 1.0);
    m_sum = 0;
    m_inStep = 0;
}

void Baseband::feed(const float *samples, long long count)
{
    for (long long i = 0; i < count; ++i) {
        m_sum += double(samples[i]) * m_rotor;
        m_rotor *= m_turn;
        ++m_inputIndex;
        if (++m_inStep == m_decimation) {
            m_out.emplace_back(float(m_sum.real()), float(m_sum.imag()));
            startStep();
        }
    }
}

} // namespace vornak::dsp
