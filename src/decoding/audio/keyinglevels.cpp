// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyinglevels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vornak::dsp {

namespace {

constexpr int BlockSteps = 50; // levels are kept every 0.1 s
constexpr double NoiseWindowSeconds = 15;
constexpr double HighNoiseQuantile = 0.15;
constexpr double KeyUpCut = 3; // in noise means
// Of the slots on the keying's grid, this share is key-up in the beacon's
// text; the first guess at the noise assumes it, the rounds after need not.
constexpr double TypicalKeyUpShare = 0.55;
// A grid a sixteenth of a dot off still lifts a gap slot beside a mark by
// 1/256 of the mark's energy, well under the noise at any usable SNR.
constexpr int NoisePhases = 16;
// Noise changes slowly, so it is measured every two seconds only, each time
// over a window of thirty.
constexpr int NoiseEveryBlocks = 20;
// Where nothing stands out of the noise, the key-down level is taken as
// this weak, so that slots there say little either way.
constexpr float WeakestSignalToNoise = 0.5f;
// Fading is followed over this many dots, or this long, whichever is longer.
constexpr double SignalWindowDots = 4;
constexpr double SignalWindowSeconds = 0.25;
// A slot is never taken as surer than this: a clean recording's key-up slots
// are not silent to the last bit, and a slot half over a mark is not a mark.
constexpr float LargestSignalToNoise = 30;
constexpr float TrustedSignalToNoise = 30;
constexpr float LlrLimit = 15;

float quantile(std::vector<float> &values, double q)
{
    if (values.empty())
        return 0;
    const auto at = values.begin() + std::min(values.size() - 1, size_t(q * double(values.size())));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

// log I0(x), the Bessel function that averages a tone over its unknown phase.
double logBesselI0(double x)
{
    if (x < 3.75) {
        const double t = (x / 3.75) * (x / 3.75);
        return std::log(
                1.0
                + t
                        * (3.5156229
                           + t
                                   * (3.0899424
                                      + t
                                              * (1.2067492
                                                 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
    }
    const double t = 3.75 / x;
    const double series = 0.39894228
            + t
                    * (0.01328592
                       + t
                               * (0.00225319
                                  + t
                                          * (-0.00157565
                                             + t
                                                     * (0.00916281
                                                        + t
                                                                * (-0.02057706
                                                                   + t
                                                                           * (0.02635537
                                                                              + t
                                                                                      * (-0.01647633
                                                                                         + t * 0.00392377)))))));
    return x - 0.5 * std::log(x) + std::log(series);
}

// Noise power from the low energies of slots on one grid. On the grid the
// keying lies on, a slot is wholly key-down or wholly key-up, and the key-up
// ones follow an exponential law whatever share of the slots they are: its
// mean is that of the energies under a few times itself, corrected for the
// tail left out. Off the grid, slots half over a mark lift the energies; the
// caller takes the grid with the lowest.
float noiseOfKeyUp(std::vector<float> &energies)
{
    if (energies.empty())
        return 0;
    double noise
            = quantile(energies, HighNoiseQuantile) / -std::log(1 - HighNoiseQuantile / TypicalKeyUpShare);
    const double keptShare = 1 - KeyUpCut * std::exp(-KeyUpCut) / (1 - std::exp(-KeyUpCut));
    for (int round = 0; round < 8 && noise > 0; ++round) {
        double sum = 0;
        int count = 0;
        for (const float e : energies) {
            if (e < KeyUpCut * noise) {
                sum += e;
                ++count;
            }
        }
        if (count == 0)
            break;
        noise = sum / count / keptShare;
    }
    return float(noise);
}

} // namespace

KeyingLevels::KeyUp KeyingLevels::noiseAround(double middle, double dot, std::vector<float> &sample) const
{
    // The grid the keying lies on has the lowest key-up quantile.
    float lowest = std::numeric_limits<float>::max();
    KeyUp keyUp;
    for (int phase = 0; phase < NoisePhases; ++phase) {
        const double offset = phase * dot / NoisePhases;
        gatherGrid(middle, NoiseWindowSeconds * m_rate, dot, offset, sample);
        if (sample.size() < 8)
            continue;
        const float high = quantile(sample, HighNoiseQuantile);
        if (high < lowest) {
            lowest = high;
            keyUp = {noiseOfKeyUp(sample), offset};
        }
    }
    return keyUp;
}

void KeyingLevels::gatherGrid(double middle, double halfWidth, double dot, double phase,
                              std::vector<float> &sample) const
{
    sample.clear();
    const double first = std::ceil((std::max(0.0, middle - halfWidth) - phase) / dot) * dot + phase;
    const double to = std::min(double(m_energy.size()) - 1, middle + halfWidth);
    for (double x = first; x < to; x += dot)
        sample.push_back(energyAt(x));
}

KeyingLevels::KeyingLevels(const std::vector<std::complex<float>> &baseband, double rate)
    : m_baseband(baseband)
    , m_rate(rate)
    , m_prefix(baseband.size() + 1)
    , m_signalWindowDots(SignalWindowDots)
{
    for (size_t i = 0; i < baseband.size(); ++i)
        m_prefix[i + 1] = m_prefix[i] + std::complex<double>(baseband[i]);
}

void KeyingLevels::setDotSteps(const std::vector<size_t> &sectionStarts, const std::vector<double> &dotSteps)
{
    m_sectionStarts = sectionStarts;
    m_dotSteps = dotSteps;
    measureEnergy();
    measureLevels();
    measureLlrs();
}

void KeyingLevels::setTiming(const KeyingTiming &timing)
{
    m_timing = timing;
    const double window = std::max(SignalWindowDots, timing.wordGap / 2 + 0.5);
    if (window == m_signalWindowDots)
        return;
    m_signalWindowDots = window;
    if (!m_energy.empty()) {
        measureLevels();
        measureLlrs();
    }
}

void KeyingLevels::measureLlrs()
{
    m_llr.resize(m_energy.size());
    for (size_t i = 0; i < m_energy.size(); ++i)
        m_llr[i] = llr(m_energy[i], m_signal[i / BlockSteps], m_noise[i / BlockSteps]);
}

double KeyingLevels::dotStepsAt(double step) const
{
    const auto next
            = std::upper_bound(m_sectionStarts.begin(), m_sectionStarts.end(), size_t(std::max(0.0, step)));
    return m_dotSteps[std::max<ptrdiff_t>(0, next - m_sectionStarts.begin() - 1)];
}

std::complex<double> KeyingLevels::prefixAt(double x) const
{
    const size_t n = m_baseband.size();
    x = std::clamp(x, 0.0, double(n));
    const auto i = size_t(x);
    if (i >= n)
        return m_prefix[n];
    return m_prefix[i] + std::complex<double>(m_baseband[i]) * (x - double(i));
}

std::complex<double> KeyingLevels::sumOver(double step, double lengthSteps) const
{
    return prefixAt(step + lengthSteps) - prefixAt(step);
}

float KeyingLevels::energyOver(double step, double lengthSteps) const
{
    return float(std::norm(prefixAt(step + lengthSteps) - prefixAt(step)));
}

void KeyingLevels::measureEnergy()
{
    const size_t n = m_baseband.size();
    m_energy.assign(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        const double dot = dotStepsAt(double(i));
        m_energy[i] = float(std::norm(prefixAt(double(i) + dot) - prefixAt(double(i))));
    }
}

void KeyingLevels::measureLevels()
{
    const size_t blocks = m_energy.size() / BlockSteps + 1;
    m_noise.assign(blocks, 0.0f);
    m_keyUpNoise.assign(blocks, 0.0f);
    m_signal.assign(blocks, 0.0f);
    std::vector<float> sample;
    KeyUp keyUp;
    for (size_t b = 0; b < blocks; ++b) {
        const double middle = (double(b) + 0.5) * BlockSteps;
        const double dot = dotStepsAt(middle);
        if (b % NoiseEveryBlocks == 0)
            keyUp = noiseAround(middle + BlockSteps * NoiseEveryBlocks / 2.0, dot, sample);
        const float noise = keyUp.noise;
        // On the same grid, the key-down slots nearby are those well above
        // the noise; their mean less the noise is the fading signal's energy.
        gatherGrid(middle, std::max(m_signalWindowDots * dot, SignalWindowSeconds * m_rate), dot, keyUp.phase,
                   sample);
        double sum = 0;
        int count = 0;
        for (const float e : sample) {
            if (e > KeyUpCut * noise) {
                sum += e;
                ++count;
            }
        }
        const float signal = count > 0 ? float(sum / count) - noise : 0.0f;
        m_signal[b] = std::max({signal, WeakestSignalToNoise * noise, 1e-30f});
        m_noise[b] = std::max({noise, m_signal[b] / LargestSignalToNoise, 1e-30f});
        m_keyUpNoise[b] = std::max(noise, 1e-30f);
    }
}

float KeyingLevels::llr(float energy, float signal, float noise)
{
    // A mark in a fade the level estimate missed is still far above the
    // noise; judged against the unfaded level it would read as a gap with
    // all the weight of a strong signal. So the key-down level is never
    // taken as more than a fixed multiple of the noise.
    signal = std::min(signal, TrustedSignalToNoise * noise);
    const double ratio = double(signal) / noise;
    const double x = 2.0 * std::sqrt(double(energy) * signal) / noise;
    return float(std::clamp(-ratio + logBesselI0(x), double(-LlrLimit), double(LlrLimit)));
}

float KeyingLevels::energyAt(double step) const
{
    if (m_energy.empty())
        return 0;
    step = std::clamp(step, 0.0, double(m_energy.size() - 1));
    const auto i = size_t(step);
    if (i + 1 >= m_energy.size())
        return m_energy[i];
    const double t = step - double(i);
    return float(m_energy[i] * (1 - t) + m_energy[i + 1] * t);
}

float KeyingLevels::noiseAt(double step) const
{
    return m_noise[std::min(m_noise.size() - 1, size_t(std::max(0.0, step)) / BlockSteps)];
}

float KeyingLevels::keyUpNoiseAt(double step) const
{
    return m_keyUpNoise[std::min(m_keyUpNoise.size() - 1, size_t(std::max(0.0, step)) / BlockSteps)];
}

float KeyingLevels::signalAt(double step) const
{
    return m_signal[std::min(m_signal.size() - 1, size_t(std::max(0.0, step)) / BlockSteps)];
}

float KeyingLevels::llrAt(double step) const
{
    if (step < 0 || step >= double(m_energy.size()))
        return 0;
    return llr(energyAt(step), signalAt(step), noiseAt(step));
}

float KeyingLevels::llrOver(double step, double lengthSteps) const
{
    if (step < 0 || step >= double(m_energy.size()))
        return 0;
    // A coherent sum over a share of a dot holds the square of that share of
    // a slot's signal energy, and that share of its noise.
    const double share = lengthSteps / dotStepsAt(step);
    return llr(energyOver(step, lengthSteps), float(signalAt(step) * share * share),
               float(noiseAt(step) * share));
}

float KeyingLevels::levelOver(double step, double lengthSteps) const
{
    const double share = lengthSteps / dotStepsAt(step);
    return float(energyOver(step, lengthSteps) / (signalAt(step) * share * share + noiseAt(step) * share));
}

} // namespace vornak::dsp
