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

// Decodes a frame line (normalised, IsFrameLine true) into record.
void DecodeFrame(QStringView frameLine, FrameRecord &record);

} // namespace vornak
