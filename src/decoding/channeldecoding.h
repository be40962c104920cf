// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framestore.h"

#include <QStringView>

#include <array>

namespace vornak {

// Indexed 1 to 127 by the Gray-coded sun-angle code; entry 0 is unused.
using SunAngleTableType = std::array<double, 128>;
extern SunAngleTableType SunAngleTable;

void InitSunAngleTable();

double SunAngle(qint32 code);

// One channel's value from a frame line, as DecodeFrame gives it: for the
// history of many frames, where a chart needs one channel of each.
double ChannelValue(QStringView frameLine, int channel);

// Decodes a frame line (normalised, IsFrameLine true) into record.
void DecodeFrame(QStringView frameLine, FrameRecord &record);

} // namespace vornak
