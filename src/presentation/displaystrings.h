// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/framestore.h"
#include "presentation/numberformat.h"

#include <QString>
#include <QStringList>

#include <array>

namespace vornak {

using ChannelStrings = std::array<QString, ChannelCount>;

// The text of one channel's value box.
QString DisplayString(int channel, double value, const NumberFormat &format);

// The 35 value boxes of a frame, indexed by channel.
ChannelStrings DisplayStrings(const FrameRecord &record, const NumberFormat &format);

// The longest texts the value box of channel can ever show, over every
// value its source byte (or, for the spin period, its word) can carry: for
// sizing the box's font so that no value is cut.
QStringList LongestDisplayStrings(int channel, const NumberFormat &format);

} // namespace vornak
