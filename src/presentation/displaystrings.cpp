// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaystrings.h"

namespace vornak {

QString DisplayString(int channel, double value, const NumberFormat &format)
{
    const ChannelRow &row = ChannelRows()[channel];
    switch (row.rule) {
    case ChannelRule::StatusBit:
        return QString::fromUtf16(value == 0 ? row.zeroWord : row.otherWord);
    case ChannelRule::SpinPeriod:
    case ChannelRule::Raw:
        return format.whole(value);
    case ChannelRule::SunAngle:
    case ChannelRule::Linear:
        break;
    }
    return format.fixed(value, 1);
}

ChannelStrings DisplayStrings(const FrameRecord &record, const NumberFormat &format)
{
    ChannelStrings strings;
    for (int k = 0; k < ChannelCount; ++k)
        strings[k] = DisplayString(k, record.Values[k], format);
    return strings;
}

} // namespace vornak
