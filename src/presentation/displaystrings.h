// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/framestore.h"
#include "presentation/numberformat.h"

#include <QString>

#include <array>

namespace vornak {

using ChannelStrings = std::array<QString, ChannelCount>;

// The text of one channel's value box.
QString DisplayString(int channel, double value, const NumberFormat &format);

// The 35 value boxes of a frame, indexed by channel.
ChannelStrings DisplayStrings(const FrameRecord &record, const NumberFormat &format);

} // namespace vornak
