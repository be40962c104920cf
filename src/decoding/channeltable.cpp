// SPDX-License-Identifier: GPL-3.0-or-later
#include "channeltable.h"

namespace vornak {

namespace {

using R = ChannelRule;

constexpr ChannelRow bit(const char16_t *name, int byte, int mask, const char16_t *zeroWord,
                         const char16_t *otherWord)
{
    return {name, u"", byte, R::StatusBit, mask, 1.0, 0.0, zeroWord, otherWord};
}

constexpr ChannelRow linear(const char16_t *name, const char16_t *unit, int byte, double scale, double offset)
{
    return {name, unit, byte, R::Linear, 0, scale, offset};
}

// The temperature sensors fall by 0.388375 degrees a count from 81.883 at 0.
constexpr double TempScale = -0.388375;
constexpr double TempOffset = 81.883;

// Names keep the blanks the report and the CSV header carry; the lengths are
// not uniform (19, 20 and 22 characters) and must not be "tidied".
constexpr std::array<ChannelRow, ChannelCount> Rows = {{
        bit(u"Main Relay         ", 1, 1, u"ON", u"OFF"),
        bit(u"DCM                ", 1, 2, u"OFF", u"ON"),
        bit(u"SRAM               ", 1, 4, u"OFF", u"ON"),
        bit(u"Packet             ", 1, 8, u"9600", u"1200"),
        bit(u"Packet             ", 1, 16, u"1200", u"9600"),
        bit(u"JTA                ", 1, 32, u"OFF", u"ON"),
        bit(u"JTD                ", 1, 64, u"OFF", u"ON"),
        bit(u"GAS                ", 1, 128, u"OFF", u"ON"),
        bit(u"SAS                ", 2, 1, u"OFF", u"ON"),
        bit(u"UVC                ", 2, 2, u"OFF", u"ON"),
        bit(u"UVC Level          ", 2, 4, u"1", u"2"),
        bit(u"PCU Mode           ", 2, 8, u"AUTO", u"MANU"),
        bit(u"PCU Level          ", 2, 16, u"1 or 3", u"2"),
        bit(u"PCU Level          ", 2, 32, u"1 or 2", u"3"),
        bit(u"Battery Mode        ", 2, 64, u"FULL", u"TLIC"),
        bit(u"Battery Logic      ", 2, 128, u"FULL", u"TLIC"),
        bit(u"Digitalker         ", 3, 16, u"OFF", u"ON"),
        bit(u"UVC                ", 3, 64, u"PASSIVE", u"ACTIVE"),
        bit(u"CPU                ", 3, 128, u"RESET", u"RUN"),
        {u"Spin Period        ", u"", 7, R::SpinPeriod},
        {u"Attitude Status    ", u"", 9, R::Raw},
        {u"Sun Angle          ", u"", 10, R::SunAngle},
        linear(u"GAS-Z              ", u"nT", 11, 490.196, 0.0),
        linear(u"GAS-X              ", u"nT", 12, 490.196, 0.0),
        linear(u"Solar Current      ", u"mA", 13, -9.804, 0.0),
        // -1 * (2000 - v * 19.6) is bit for bit v * 19.6 - 2000: IEEE subtraction is antisymmetric.
        linear(u"Battery Current    ", u"mA", 14, 19.6, -2000.0),
        linear(u"Battery Voltage    ", u"V", 15, 0.10761, 0.0),
        linear(u"Battery Middle Voltage", u"V", 16, 0.04817, 0.0),
        linear(u"Bus Voltage        ", u"V", 17, 0.09804, 0.0),
        linear(u"JTA Tx Power       ", u"mW", 18, 6.4997, -98.0863),
        linear(u"Structure Temp. 1   ", u"\u00B0C", 19, TempScale, TempOffset),
        linear(u"Structure Temp. 2   ", u"\u00B0C", 20, TempScale, TempOffset),
        linear(u"Structure Temp. 3   ", u"\u00B0C", 21, TempScale, TempOffset),
        linear(u"Structure Temp. 4   ", u"\u00B0C", 22, TempScale, TempOffset),
        linear(u"Battery Cell Temp.  ", u"\u00B0C", 23, TempScale, TempOffset),
}};

ChannelTableType builtChannelTable()
{
    ChannelTableType table;
    for (int i = 0; i < ChannelCount; ++i) {
        table[i].Name = QString::fromUtf16(Rows[i].name);
        table[i].Unit = QString::fromUtf16(Rows[i].unit);
    }
    return table;
}

} // namespace

// Filled when the program loads, so that a caller that decodes, reports or
// writes a CSV before the window's start-up finds it ready.
ChannelTableType ChannelTable = builtChannelTable();

const std::array<ChannelRow, ChannelCount> &ChannelRows()
{
    return Rows;
}

void InitChannelTable()
{
    ChannelTable = builtChannelTable();
}

} // namespace vornak
