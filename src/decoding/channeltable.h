// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace vornak {

// Channel index: 0 to 18 are the status channels, 19 to 34 the analog ones.
inline constexpr int ChannelCount = 35;
inline constexpr int FirstAnalogChannel = 19;
inline constexpr int SpinPeriodChannel = 19;

enum class ChannelRule {
    StatusBit, // source byte AND mask, stored as the masked value (0 or the bit's weight)
    SpinPeriod, // bits 15 to 2 of the spin word, in reverse order
    Raw, // the source byte itself
    SunAngle, // SunAngle(source byte)
    Linear, // source byte * scale + offset
};

// One row of the channel table. The decoder, the display strings and both
// output files read these rows; nothing else knows what a channel is.
struct ChannelRow {
    const char16_t *name; // exactly as shown and written, trailing blanks included
    const char16_t *unit;
    int sourceByte; // 1 to 23; for the spin period the low byte (the high byte follows it)
    ChannelRule rule;
    int mask = 0; // StatusBit only
    double scale = 1.0; // Linear only: value = raw * scale + offset
    double offset = 0.0;
    const char16_t *zeroWord = nullptr; // status channels: shown when the value is 0
    const char16_t *otherWord = nullptr; // ... and for any other value
};

const std::array<ChannelRow, ChannelCount> &ChannelRows();

struct ChannelInfo {
    QString Name;
    QString Unit;
};

// Entry 35 is never written and stays empty in both fields. Entries 0 to 34
// hold the channel rows from the start; no caller needs to fill them first.
using ChannelTableType = std::array<ChannelInfo, ChannelCount + 1>;
extern ChannelTableType ChannelTable;

// Fills entries 0 to 34 of ChannelTable from the channel rows again. The window adds
// its own steps (label captions, emptied boxes) around this one.
void InitChannelTable();

} // namespace vornak
