// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonetrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vornak::dsp {

namespace {

// Bins of about 2 to 3 Hz: narrow enough to lift a keyed carrier well out of
// the noise, wide enough that the drift within one block stays in a bin or two.
constexpr double BinHz = 2.5;
constexpr double BlockSeconds = 4.0;
// Receiver drift and uncorrected Doppler move the tone by a few Hz a second.
constexpr double MaxDriftHzPerSecond = 6.0;
constexpr float StepPenalty = 0.02f; // per bin moved between blocks
constexpr int BandsPerSpectrum = 24; // for the local noise floor

// How far above the local noise floor each bin stands, in nepers of power,
// so that a receiver's filter shape does not count as signal.
std::vector<float> scoresOf(const std::vector<float> &power)
{
    const int n = int(power.size());
    std::vector<float> floorAt(n);
    const int bandWidth = std::max(8, n / BandsPerSpectrum);
    std::vector<float> band;
    std::vector<float> bandFloor;
    std::vector<int> bandMiddle;
    for (int start = 0; start < n; start += bandWidth) {
        const int end = std::min(n, start + bandWidth);
        band.assign(power.begin() + start, power.begin() + end);
        std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
        bandFloor.push_back(band[band.size() / 2]);
        bandMiddle.push_back((start + end) / 2);
    }
    for (int i = 0; i < n; ++i) {
        const auto next = std::upper_bound(bandMiddle.begin(), bandMiddle.end(), i);
        const int b = int(next - bandMiddle.begin());
        if (b == 0 || b == int(bandMiddle.size())) {
            floorAt[i] = bandFloor[std::clamp(b - 1, 0, int(bandFloor.size()) - 1)];
            continue;
        }
        const float t = float(i - bandMiddle[b - 1]) / float(bandMiddle[b] - bandMiddle[b - 1]);
        floorAt[i] = bandFloor[b - 1] + t * (bandFloor[b] - bandFloor[b - 1]);
    }
    std::vector<float> scores(n);
    const float tiny = std::numeric_limits<float>::min() * 1e6f;
    for (int i = 0; i < n; ++i)
        scores[i] = std::clamp(std::log((power[i] + tiny) / (floorAt[i] + tiny)), -1.0f, 12.0f);
    return scores;
}

// The peak between bins, from a parabola through the log powers.
double refinedBin(const std::vector<float> &power, int bin)
{
    if (bin <= 0 || bin + 1 >= int(power.size()))
        return bin;
    const double a = std::log(power[bin - 1] + 1e-30);
    const double b = std::log(power[bin] + 1e-30);
    const double c = std::log(power[bin + 1] + 1e-30);
    const double denominator = a - 2 * b + c;
    if (denominator >= 0)
        return bin;
    return bin + std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
}

} // namespace

double ToneTrack::at(double seconds) const
{
    if (hz.empty())
        return 0;
    const double position = seconds / blockSeconds - 0.5;
    if (position <= 0)
        return hz.front();
    const auto index = size_t(position);
    if (index + 1 >= hz.size())
        return hz.back();
    const double t = position - double(index);
    return hz[index] + t * (hz[index + 1] - hz[index]);
}

ToneSearch::ToneSearch(double sampleRate)
    : m_rate(sampleRate)
    , m_fft(nextPowerOfTwo((long long)(sampleRate / BinHz)))
{
    const int n = m_fft.size();
    m_window.resize(n);
    for (int i = 0; i < n; ++i)
        m_window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    m_work.resize(n);
    const double binHz = m_rate / n;
    m_firstBin = int(std::floor(LowestHz / binHz));
    m_lastBin = std::min(n / 2 - 1, int(std::ceil(HighestHz / binHz)));
    const double hopSeconds = (n / 2) / m_rate;
    m_transformsPerBlock = std::max(1, int(std::lround(BlockSeconds / hopSeconds)));
    m_blockPower.assign(m_lastBin - m_firstBin + 1, 0.0f);
    m_pending.reserve(n * 2);
}

void ToneSearch::feed(const float *samples, long long count)
{
    const int n = m_fft.size();
    m_pending.insert(m_pending.end(), samples, samples + count);
    size_t start = 0;
    while (m_pending.size() - start >= size_t(n)) {
        for (int i = 0; i < n; ++i)
            m_work[i] = {m_pending[start + i] * m_window[i], 0.0f};
        transform();
        start += n / 2;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + start);
}

void ToneSearch::transform()
{
    m_fft.forward(m_work);
    for (int b = m_firstBin; b <= m_lastBin; ++b)
        m_blockPower[b - m_firstBin] += std::norm(m_work[b]);
    if (++m_transformsInBlock == m_transformsPerBlock)
        closeBlock();
}

void ToneSearch::closeBlock()
{
    m_blocks.push_back(m_blockPower);
    std::fill(m_blockPower.begin(), m_blockPower.end(), 0.0f);
    m_transformsInBlock = 0;
}

ToneTrack ToneSearch::finish()
{
    // A short recording, or its tail, still counts when it holds a few transforms.
    if (m_transformsInBlock > m_transformsPerBlock / 4 || (m_blocks.empty() && m_transformsInBlock > 0))
        closeBlock();

    ToneTrack track;
    const int n = m_fft.size();
    const double binHz = m_rate / n;
    track.blockSeconds = m_transformsPerBlock * (n / 2) / m_rate;
    if (m_blocks.empty())
        return track;

    const int bins = int(m_blockPower.size());
    const int maxStep = std::max(1, int(std::ceil(MaxDriftHzPerSecond * track.blockSeconds / binHz)));
    const auto blocks = m_blocks.size();
    std::vector<float> best = scoresOf(m_blocks[0]);
    std::vector<std::vector<int>> from(blocks, std::vector<int>(bins, 0));
    std::vector<float> next(bins);
    for (size_t k = 1; k < blocks; ++k) {
        const std::vector<float> scores = scoresOf(m_blocks[k]);
        for (int b = 0; b < bins; ++b) {
            float top = -std::numeric_limits<float>::infinity();
            int arg = b;
            for (int d = -maxStep; d <= maxStep; ++d) {
                const int p = b + d;
                if (p < 0 || p >= bins)
                    continue;
                const float candidate = best[p] - StepPenalty * float(std::abs(d));
                if (candidate > top) {
                    top = candidate;
                    arg = p;
                }
            }
            next[b] = top + scores[b];
            from[k][b] = arg;
        }
        best.swap(next);
    }
    int bin = int(std::max_element(best.begin(), best.end()) - best.begin());
    track.hz.resize(blocks);
    for (size_t k = blocks; k-- > 0;) {
        track.hz[k] = (refinedBin(m_blocks[k], bin) + m_firstBin) * binHz;
        bin = from[k][bin];
    }
    return track;
}

} // namespace vornak::dsp
