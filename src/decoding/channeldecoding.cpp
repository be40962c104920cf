// SPDX-License-Identifier: GPL-3.0-or-later
#include "channeldecoding.h"

#include "lineformat.h"

namespace vornak {

namespace {

// The sun sensor reports its angle as a Gray code.
constexpr int fromGray(int g)
{
    int b = g;
    for (int shifted = g >> 1; shifted != 0; shifted >>= 1)
        b ^= shifted;
    return b;
}

// The spin word carries the period with its bit order reversed: bit 15 is
// worth 1, bit 2 is worth 8192, and bits 1 and 0 are not part of it.
double spinPeriod(qint32 word)
{
    const auto w = quint32(word);
    int period = 0;
    for (int i = 0; i <= 13; ++i) {
        if (w & (1u << (15 - i)))
            period += 1 << i;
    }
    return period;
}

constexpr SunAngleTableType builtSunAngleTable()
{
    SunAngleTableType table{};
    for (int g = 1; g <= 127; ++g)
        table[g] = 26.5 + fromGray(g);
    return table;
}

} // namespace

// Built by the compiler: right before any start-up step has run.
SunAngleTableType SunAngleTable = builtSunAngleTable();

void InitSunAngleTable()
{
    SunAngleTable = builtSunAngleTable();
}

double SunAngle(qint32 code)
{
    if (code > 0 && code < 128)
        return SunAngleTable[code] - 10;
    return 0;
}

double ChannelValue(QStringView frameLine, int channel)
{
    const ChannelRow &row = ChannelRows()[size_t(channel)];
    const qint32 v = HexValue(FrameByteField(frameLine, row.sourceByte));
    switch (row.rule) {
    case ChannelRule::StatusBit:
        return v & row.mask;
    case ChannelRule::SpinPeriod: {
        // Byte 8 is the high byte of the word, so it is read first.
        QString word;
        word.append(FrameByteField(frameLine, row.sourceByte + 1))
                .append(FrameByteField(frameLine, row.sourceByte));
        return spinPeriod(HexValue(word));
    }
    case ChannelRule::Raw:
        return v;
    case ChannelRule::SunAngle:
        return SunAngle(v);
    case ChannelRule::Linear:
        return double(v) * row.scale + row.offset;
    }
    return 0;
}

void DecodeFrame(QStringView frameLine, FrameRecord &record)
{
    record.FrameText = FrameText(frameLine);
    for (int k = 0; k < ChannelCount; ++k)
        record.Values[k] = ChannelValue(frameLine, k);
}

} // namespace vornak
