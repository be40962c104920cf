// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyingactivity.h"

#include <complex>
#include <vector>

namespace vornak::dsp {

// Dot lengths, in baseband steps, that the keying between begin and end may
// have, likeliest first. A machine keys every edge on one clock, so the
// edges of the envelope repeat at the dot rate and its multiples: a comb of
// lines between 8 and 40 words a minute, found to a small fraction of a
// percent over a minute of keying without deciding a single mark. In deep
// noise a run of dots can lift half the rate as high, so the caller chooses
// among the candidates by what they decode. Empty when the stretch is too short.
std::vector<double> dotStepCandidates(const std::vector<std::complex<float>> &baseband, size_t begin,
                                      size_t end, double rate, int count, const KeyingActivity &activity);

// The dot length within tolerance (a fraction) of near; 0 when the stretch
// is too short.
double estimateDotStepsNear(const std::vector<std::complex<float>> &baseband, size_t begin, size_t end,
                            double rate, double near, double tolerance, const KeyingActivity &activity);

// How clearly the keying's clock stands out of the edges' spectrum: its
// comb's strongest line over the comb's median between the slowest and
// the fastest speed. Noise alone has no clock.
double KeyingClockStrength(const std::vector<std::complex<float>> &baseband, double rate,
                           const KeyingActivity &activity);
// Over two and a half to four minutes, noise alone reaches 2.4 to 4.3; a
// pass at -8 dB in 2.5 kHz reaches 8 once a frame of it is heard whole, at
// -10 dB 6.
inline constexpr double LeastClockStrength = 4.5;

inline constexpr double SlowestWpm = 8;
inline constexpr double FastestWpm = 40;
inline double dotSecondsAt(double wpm)
{
    return 1.2 / wpm;
}

} // namespace vornak::dsp
