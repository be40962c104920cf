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
// Nearer the tone than this the keying's own carrier, a line as steady as the
// hum's, would be taken for the hum.
constexpr double ClosestCancelledHz = 1;
// How long a hum line's phase and amplitude are averaged over, each side of a
// step: long beside the keying, whose spectrum a few hertz away would
// otherwise be taken out with the line.
constexpr double HumFollowSeconds = 4;
// The mains wanders by hundredths of a hertz, each harmonic by as many times
// that: its frequency is sought again in every stretch of this length,
// within this much of where the mains frequency puts it.
constexpr double HumStretchSeconds = 30;
constexpr double HumSearchHz = 0.4;
constexpr double HumBlockSeconds = 0.1;
// A track moving faster than this somewhere in a window is followed in the
// steps too; a steady tone keeps the track as it is, as measuring adds
// noise of its own.
constexpr double MovingToneHzPerSecond = 4;
constexpr double MovingToneBlocks = 3;
// The offset is measured from the turn of the phase over this many steps,
// which tells offsets up to 50 Hz apart, each measured over this long.
constexpr int TurnLagSteps = 5;
constexpr double TurnSeconds = 1;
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

namespace {

// The line's frequency, as an offset from where it was put, in each stretch:
// where the blocks' sum turned back by it is strongest.
std::vector<double> humLineOffsets(const std::vector<std::complex<double>> &blocks, double blockRate)
{
    const auto perStretch = size_t(std::max(1.0, HumStretchSeconds * blockRate));
    const double step = blockRate / double(4 * perStretch);
    std::vector<double> offsets;
    for (size_t from = 0; from < blocks.size(); from += perStretch) {
        const size_t to = std::min(blocks.size(), from + perStretch);
        double best = -1;
        double bestHz = 0;
        for (double hz = -HumSearchHz; hz <= HumSearchHz; hz += step) {
            const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi * hz / blockRate);
            std::complex<double> rotor = 1;
            std::complex<double> sum;
            for (size_t j = from; j < to; ++j) {
                sum += blocks[j] * rotor;
                rotor *= turn;
            }
            if (std::norm(sum) > best) {
                best = std::norm(sum);
                bestHz = hz;
            }
        }
        offsets.push_back(bestHz);
    }
    return offsets;
}

// Averages a line turned to zero over a two-sided exponential window, which
// follows its amplitude and phase without lag.
std::vector<std::complex<double>> followLine(const std::vector<std::complex<double>> &line, double stepRate)
{
    const double keep = std::exp(-1 / (HumFollowSeconds * stepRate));
    std::vector<std::complex<double>> forward(line.size());
    const size_t settle = std::min(line.size(), size_t(HumFollowSeconds * stepRate));
    std::complex<double> start;
    for (size_t i = 0; i < settle; ++i)
        start += line[i] / double(settle);
    std::complex<double> state = start;
    for (size_t i = 0; i < line.size(); ++i)
        forward[i] = state = keep * state + (1 - keep) * line[i];
    std::complex<double> end;
    for (size_t i = line.size() - settle; i < line.size(); ++i)
        end += line[i] / double(settle);
    state = end;
    for (size_t i = line.size(); i-- > 0;) {
        const std::complex<double> backward = state;
        state = keep * state + (1 - keep) * line[i];
        forward[i] = (forward[i] + keep * backward + (1 - keep) * line[i]) / 2.0;
    }
    return forward;
}

void cancelHumLine(std::vector<std::complex<float>> &steps, double stepRate,
                   const std::vector<double> &offsetHz)
{
    // The line turned to zero with the frequency the mains gives it.
    std::vector<double> phase(steps.size());
    std::vector<std::complex<double>> line(steps.size());
    double cycles = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        phase[i] = cycles;
        line[i] = std::complex<double>(steps[i]) * std::polar(1.0, -2 * std::numbers::pi * cycles);
        cycles = std::fmod(cycles + offsetHz[i] / stepRate, 1.0);
    }
    const auto perBlock = size_t(std::max(1.0, HumBlockSeconds * stepRate));
    std::vector<std::complex<double>> blocks;
    for (size_t from = 0; from < line.size(); from += perBlock) {
        std::complex<double> sum;
        for (size_t i = from; i < std::min(line.size(), from + perBlock); ++i)
            sum += line[i];
        blocks.push_back(sum);
    }
    const double blockRate = stepRate / double(perBlock);
    const std::vector<double> drift = humLineOffsets(blocks, blockRate);
    // The drift found in each stretch, read between as a straight line and
    // turned out of the line.
    const double perStretch = HumStretchSeconds * stepRate;
    double more = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        const double position = std::clamp(double(i) / perStretch - 0.5, 0.0, double(drift.size() - 1));
        const auto k = std::min(size_t(position), drift.size() - 1);
        const double t = position - double(k);
        const double hz = k + 1 < drift.size() ? (1 - t) * drift[k] + t * drift[k + 1] : drift[k];
        line[i] *= std::polar(1.0, -2 * std::numbers::pi * more);
        phase[i] += more;
        more = std::fmod(more + hz / stepRate, 1.0);
    }
    // What the drift leaves, the average's phase follows: its window is
    // symmetric, so the phase comes out right though the amplitude is short.
    // Turned out of the line, it leaves the line still for the last average.
    std::vector<std::complex<double>> turn = followLine(line, stepRate);
    for (size_t i = 0; i < line.size(); ++i) {
        turn[i] = std::abs(turn[i]) > 0 ? turn[i] / std::abs(turn[i]) : 1.0;
        line[i] *= std::conj(turn[i]);
    }
    std::vector<std::complex<double>> followed = followLine(line, stepRate);
    for (size_t i = 0; i < line.size(); ++i)
        followed[i] *= turn[i];
    for (size_t i = 0; i < steps.size(); ++i) {
        if (std::abs(offsetHz[i]) < ClosestCancelledHz || std::abs(offsetHz[i]) >= NearestHumHz)
            continue;
        const std::complex<double> hum = followed[i] * std::polar(1.0, 2 * std::numbers::pi * phase[i]);
        steps[i] -= std::complex<float>(float(hum.real()), float(hum.imag()));
    }
}

} // namespace

void CancelHumNearTone(std::vector<std::complex<float>> &steps, double stepRate, double firstSeconds,
                       const ToneTrack &track)
{
    if (track.humHz <= 0 || steps.empty())
        return;
    const auto lastHarmonic = int((ToneSearch::HighestHz + NearestHumHz) / track.humHz);
    std::vector<double> toneHz(steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
        toneHz[i] = track.at(firstSeconds + double(i) / stepRate);
    const auto [lowest, highest] = std::minmax_element(toneHz.begin(), toneHz.end());
    std::vector<double> offsetHz(steps.size());
    for (int h = 1; h <= lastHarmonic; ++h) {
        const double hz = h * track.humHz;
        if (hz < *lowest - NearestHumHz || hz > *highest + NearestHumHz)
            continue;
        bool near = false;
        for (size_t i = 0; i < steps.size(); ++i) {
            offsetHz[i] = hz - toneHz[i];
            near = near
                    || (std::abs(offsetHz[i]) >= ClosestCancelledHz && std::abs(offsetHz[i]) < NearestHumHz);
        }
        if (near)
            cancelHumLine(steps, stepRate, offsetHz);
    }
}

void FollowMovingTone(std::vector<std::complex<float>> &steps, double stepRate, double firstSeconds,
                      const ToneTrack &track)
{
    const double from = firstSeconds;
    const double to = firstSeconds + double(steps.size()) / stepRate;
    // Over several blocks: in a deep fade the track may stray for a block
    // and come back, which is no movement of the tone.
    const double span = MovingToneBlocks * track.blockSeconds;
    double fastest = 0;
    for (double t = from - span / 2; t < to - span / 2; t += track.blockSeconds / 2)
        fastest = std::max(fastest, std::abs(track.at(t + span) - track.at(t)) / span);
    if (!(fastest >= MovingToneHzPerSecond) || steps.size() <= size_t(TurnLagSteps))
        return;
    // The turn over the lag, summed over a window around each step: the
    // marks' products carry it, the gaps' noise sums to nothing.
    const size_t n = steps.size();
    std::vector<std::complex<double>> turns(n + 1);
    for (size_t i = 0; i < n; ++i) {
        const std::complex<double> product = i >= size_t(TurnLagSteps)
                ? std::complex<double>(steps[i]) * std::conj(std::complex<double>(steps[i - TurnLagSteps]))
                : 0.0;
        turns[i + 1] = turns[i] + product;
    }
    const auto half = size_t(TurnSeconds * stepRate / 2);
    double cycles = 0;
    for (size_t i = 0; i < n; ++i) {
        const std::complex<double> turn = turns[std::min(n, i + half)] - turns[i > half ? i - half : 0];
        const double hz = std::arg(turn) / (2 * std::numbers::pi * TurnLagSteps) * stepRate;
        cycles = std::fmod(cycles + hz / stepRate, 1.0);
        steps[i] *= std::polar(1.0f, float(-2 * std::numbers::pi * cycles));
    }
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
