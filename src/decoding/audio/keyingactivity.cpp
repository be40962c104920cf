// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingactivity.h"

#include <algorithm>
#include <iterator>
#include <optional>

namespace vornak::dsp {

namespace {

constexpr double BlockSeconds = 0.25;
constexpr std::size_t SmoothingBlocks = 8; // each side: about four seconds in all
// Noise alone strays a few percent from its mean over four seconds; a pass
// at -10 dB in 2.5 kHz lifts it by a quarter.
constexpr double KeyedRatio = 1.15;
constexpr double QuietQuantile = 0.1;
// Keying's own level strays less than this over the quietest seconds of it.
constexpr double SeparatedRatio = 1.3;
constexpr double LeastQuietSeconds = 20;
// Less keying than this is too little to learn from alone.
constexpr double LeastKeyedSeconds = 40;

// The mean power per step of each block, over the blocks around it.
std::vector<double> smoothedPower(const std::vector<std::complex<float>> &baseband, std::size_t blockSteps)
{
    const std::size_t blocks = baseband.size() / blockSteps;
    std::vector<double> power(blocks, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        for (std::size_t i = b * blockSteps; i < (b + 1) * blockSteps; ++i)
            power[b] += std::norm(baseband[i]);
    }
    std::vector<double> smooth(blocks, 0.0);
    for (std::size_t b = 0; b < blocks; ++b) {
        const std::size_t from = b >= SmoothingBlocks ? b - SmoothingBlocks : 0;
        const std::size_t to = std::min(blocks, b + SmoothingBlocks + 1);
        for (std::size_t k = from; k < to; ++k)
            smooth[b] += power[k];
        smooth[b] /= double((to - from) * blockSteps);
    }
    return smooth;
}

// The quietest seconds' level, when the rest lies clearly over it; none
// when the stretch is all of one level: keyed throughout, its quietest seconds
// are keying too, merely with more gaps.
std::optional<double> quietLevel(const std::vector<double> &smooth)
{
    std::vector<double> sorted = smooth;
    const auto at = sorted.begin() + std::ptrdiff_t(QuietQuantile * double(sorted.size() - 1));
    std::nth_element(sorted.begin(), at, sorted.end());
    const double quiet = *at;
    std::vector<double> louder;
    std::copy_if(smooth.begin(), smooth.end(), std::back_inserter(louder),
                 [quiet](double p) { return p > KeyedRatio * quiet; });
    if (louder.empty())
        return std::nullopt;
    const auto middle = louder.begin() + std::ptrdiff_t(louder.size() / 2);
    std::nth_element(louder.begin(), middle, louder.end());
    return *middle >= SeparatedRatio * quiet ? std::optional(quiet) : std::nullopt;
}

// Blocks over the quiet level. Only a long quiet counts, as keying that
// holds more gaps for a few seconds dips under the rest. The smoothing
// reaches a few seconds into the quiet from each side: at the edge of a weak
// pass the mean lies half in the quiet.
std::vector<bool> keyedBlocks(const std::vector<double> &smooth)
{
    const std::optional<double> quiet = quietLevel(smooth);
    std::vector<bool> keyed(smooth.size(), true);
    for (std::size_t b = 0; quiet && b < smooth.size();) {
        std::size_t end = b;
        while (end < smooth.size() && !(smooth[end] > KeyedRatio * *quiet))
            ++end;
        if (double(end - b) * BlockSeconds >= LeastQuietSeconds) {
            const std::size_t from = b == 0 ? 0 : b + SmoothingBlocks;
            const std::size_t to = end == smooth.size() ? end : end - SmoothingBlocks;
            std::fill(keyed.begin() + std::ptrdiff_t(from), keyed.begin() + std::ptrdiff_t(to), false);
        }
        b = std::max(end, b + 1);
    }
    return keyed;
}

} // namespace

KeyingActivity::KeyingActivity(const std::vector<std::complex<float>> &baseband, double rate)
    : m_blockSteps(std::max<std::size_t>(1, std::size_t(BlockSeconds * rate)))
    , m_end(baseband.size())
{
    if (baseband.size() / m_blockSteps < 4 * SmoothingBlocks)
        return;
    std::vector<bool> keyed = keyedBlocks(smoothedPower(baseband, m_blockSteps));
    const auto count = std::size_t(std::count(keyed.begin(), keyed.end(), true));
    if (count == keyed.size() || double(count) * BlockSeconds < LeastKeyedSeconds)
        return;
    m_keyed = std::move(keyed);
    const auto first = std::find(m_keyed.begin(), m_keyed.end(), true);
    const auto last = std::find(m_keyed.rbegin(), m_keyed.rend(), true);
    m_first = std::size_t(first - m_keyed.begin()) * m_blockSteps;
    m_end = std::min(baseband.size(), std::size_t(m_keyed.rend() - last) * m_blockSteps);
}

} // namespace vornak::dsp
