// SPDX-License-Identifier: GPL-3.0-or-later
#include "sampleguard.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vornak::dsp {

namespace {

// Every so many samples are enough to know the block's level.
constexpr long long LevelStride = 16;

// The upper quartile of |x| over the block: the marks' level where there
// is keying, the noise's where there is none; 0 for a block mostly silent.
float upperQuartile(const float *samples, long long count)
{
    std::vector<float> levels;
    levels.reserve(size_t(count / LevelStride + 1));
    for (long long i = 0; i < count; i += LevelStride)
        levels.push_back(std::abs(samples[i]));
    if (levels.empty())
        return 0;
    const auto quartile = levels.begin() + std::ptrdiff_t(levels.size() * 3 / 4);
    std::nth_element(levels.begin(), quartile, levels.end());
    return *quartile;
}

} // namespace

void GuardSamples(float *samples, long long count)
{
    for (long long i = 0; i < count; ++i) {
        if (!std::isfinite(samples[i]))
            samples[i] = 0;
    }
    // A block mostly of digital silence has no level of its own; full scale
    // stands in for it.
    const float level = upperQuartile(samples, count);
    const float limit = (level > 0 ? level : 1.0f) * GuardRatio;
    for (long long i = 0; i < count; ++i) {
        if (std::abs(samples[i]) > limit)
            samples[i] = 0;
    }
}

} // namespace vornak::dsp
