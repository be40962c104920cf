// SPDX-License-Identifier: GPL-3.0-or-later
#include "displaystrings.h"

#include "decoding/channeldecoding.h"

namespace vornak {

// Turns a channel's decoded value into the text of its value box, with the form chosen by the
// channel's rule in ChannelRows: a status bit shows one of its two words, spin period and raw
// channels show a whole number, and the sun angle and linear channels show one decimal.
// LongestDisplayStrings decodes each raw value the same way and passes it through DisplayString to
// find the widest texts. DisplayStrings fills all boxes of a frame.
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

QStringList LongestDisplayStrings(int channel, const NumberFormat &format)
{
    const ChannelRow &row = ChannelRows()[channel];
    if (row.rule == ChannelRule::StatusBit)
        return {QString::fromUtf16(row.zeroWord), QString::fromUtf16(row.otherWord)};

    // A byte field holds two hex digits; the spin period has 14 bits.
    const int highest = row.rule == ChannelRule::SpinPeriod ? (1 << 14) - 1 : 255;
    QStringList longest;
    qsizetype length = 0;
    // The spin period tries 16384 raw values and every other channel tries 256.
    for (int raw = 0; raw <= highest; ++raw) {
        double value = raw;
        if (row.rule == ChannelRule::SunAngle)
            value = SunAngle(raw);
        else if (row.rule == ChannelRule::Linear)
            value = double(raw) * row.scale + row.offset;
        const QString text = DisplayString(channel, value, format);
        // A longer text restarts the list. Texts that tie with the longest are collected, and
        // repeats from different raw values are dropped at the end.
        if (text.size() > length) {
            length = text.size();
            longest.clear();
        }
        if (text.size() == length)
            longest << text;
    }
    longest.removeDuplicates();
    return longest;
}

ChannelStrings DisplayStrings(const FrameRecord &record, const NumberFormat &format)
{
    ChannelStrings strings;
    for (int k = 0; k < ChannelCount; ++k)
        strings[k] = DisplayString(k, record.Values[k], format);
    return strings;
}

} // namespace vornak
