// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vornak::dsp {

// How far above a block's usual level a sample may stand: 80 dB, more than
// any click or a tone over deep noise, far less than a float file's garbage.
inline constexpr float GuardRatio = 1e4f;

// Makes a block of samples safe to sum: a NaN, an infinity or a sample more
// than GuardRatio times the block's upper-quartile level (times full scale
// in a block mostly silent) becomes silence. No recorder writes such a
// sample, so it is garbage; cut to the limit, it would still be a click
// 80 dB over the keying. One absurd sample (1e20 in a float WAV) otherwise swamped
// every running sum after it, and every frame after it was lost.
void GuardSamples(float *samples, long long count);

} // namespace vornak::dsp
