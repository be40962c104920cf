// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyingactivity.h"
#include "keyingtiming.h"

#include <cstddef>

namespace vornak::dsp {

class KeyingLevels;

// The lengths learnt from keying that lies on the levels' clock between two
// steps: runs of key-down and key-up measured at half their level, sorted
// into dots and dashes and three kinds of gap. Too little keying, lengths no
// keyer uses, or lengths within a measurement's error of the textbook give
// the textbook keyer. Only keying counts: runs where activity finds none
// are noise.
KeyingTiming LearnKeyingTiming(const KeyingLevels &levels, std::size_t from, std::size_t to,
                               const KeyingActivity &activity = KeyingActivity());

} // namespace vornak::dsp
