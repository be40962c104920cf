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
// Hum harmonics this close to the tone are left alone: the keying's own
// spectrum is strong there, and a notch in it rings with every mark; farther
// than the farthest, the steps' own sums and the slots' take them out well
// enough.
constexpr double NearestHumHz = 7;
constexpr double FarthestHumHz = 240;
// The notches' width: narrow beside the keying's spectrum, wide enough to
// follow the mains' own wander.
constexpr double NotchWidthHz = 1;
} // namespace

Baseband::Baseband(double sampleRate, const ToneTrack &track)
    : m_rate(sampleRate)
    , m_track(track)
    , m_decimation(std::max(1, int(std::lround(sampleRate * StepSeconds))))
{
    if (track.humHz > 0) {
        for (int h = 1; h * track.humHz <= ToneSearch::HighestHz + FarthestHumHz; ++h)
            m_notches.push_back({h * track.humHz, {}, {}});
    }
    startStep();
}

std::complex<float> Baseband::withoutHum(std::complex<double> step)
{
    const double stepRate = m_rate / m_decimation;
    const double pole = 1 - std::numbers::pi * NotchWidthHz / stepRate;
    for (HumNotch &notch : m_notches) {
        const double offset = notch.hz - m_stepHz;
        if (std::abs(offset) < NearestHumHz || std::abs(offset) > FarthestHumHz) {
            notch.lastIn = notch.lastOut = 0;
            continue;
        }
        const std::complex<double> turn = std::polar(1.0, 2 * std::numbers::pi * offset / stepRate);
        const std::complex<double> out = step - turn * notch.lastIn + pole * turn * notch.lastOut;
        notch.lastIn = step;
        notch.lastOut = out;
        step = out;
    }
    return {float(step.real()), float(step.imag())};
}

void Baseband::startStep()
{
    const double hz = m_track.at(double(m_inputIndex) / m_rate);
    m_stepHz = hz;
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
            m_out.push_back(m_notches.empty() ? std::complex<float>(float(m_sum.real()), float(m_sum.imag()))
                                              : withoutHum(m_sum));
            startStep();
        }
    }
}

void Baseband::skipTo(long long inputIndex)
{
    m_inputIndex = inputIndex;
    startStep();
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
