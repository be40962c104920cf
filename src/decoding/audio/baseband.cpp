// SPDX-License-Identifier: GPL-3.0-or-later
#include "baseband.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace vornak::dsp {

namespace {
constexpr double StepSeconds = 0.002;
// How far under the key-down level the floor lies: far under any noise a
// receiver hears, far over the last bits of a lossy codec's silence.
constexpr double NoiseFloorDb = 35;
// The key-down level: this quantile of the step powers, as marks take some
// 45% of the beacon's keying.
constexpr double KeyDownQuantile = 0.9;
} // namespace

Baseband::Baseband(double sampleRate, const ToneTrack &track)
    : m_rate(sampleRate)
    , m_track(track)
    , m_decimation(std::max(1, int(std::lround(sampleRate * StepSeconds))))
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

void Baseband::dropFront(size_t steps)
{
    m_out.erase(m_out.begin(), m_out.begin() + ptrdiff_t(std::min(steps, m_out.size())));
}

void AddNoiseFloor(std::vector<std::complex<float>> &steps)
{
    if (steps.empty())
        return;
    std::vector<float> powers(steps.size());
    std::transform(steps.begin(), steps.end(), powers.begin(),
                   [](std::complex<float> x) { return std::norm(x); });
    const auto at = powers.begin() + ptrdiff_t(KeyDownQuantile * double(powers.size() - 1));
    std::nth_element(powers.begin(), at, powers.end());
    const double floor = double(*at) * std::pow(10.0, -NoiseFloorDb / 10);
    if (!(floor > 0))
        return;
    // Fixed seed: the same recording always decodes the same.
    std::mt19937 random(0x564f524e);
    std::normal_distribution<float> part(0.0f, float(std::sqrt(floor / 2)));
    for (std::complex<float> &x : steps)
        x += std::complex<float>(part(random), part(random));
}

} // namespace vornak::dsp
