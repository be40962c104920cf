// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeltable.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// Checks the channel name and unit table entry by entry and its size. It also checks that the
// per-channel rows match the bit and byte layout used by the decoding tests.
class TestChannelTable : public QObject
{
    Q_OBJECT

private slots:
    // Nothing is filled first: the tables are ready when the program loads.
    void entries_data();
    void entries();
    void entry35StaysEmpty();
    void rowsAreConsistent();
};

// Names are padded with blanks to 19 characters, a few to 20, and Battery Middle Voltage at 22 has
// no padding. The length column catches a blank too many or too few.
void TestChannelTable::entries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("unit");

    QTest::newRow("main relay") << 0 << "Main Relay         " << 19 << "";
    QTest::newRow("first packet") << 3 << "Packet             " << 19 << "";
    QTest::newRow("second packet") << 4 << "Packet             " << 19 << "";
    QTest::newRow("second pcu level") << 13 << "PCU Level          " << 19 << "";
    QTest::newRow("battery mode is one longer") << 14 << "Battery Mode        " << 20 << "";
    QTest::newRow("uvc active") << 17 << "UVC                " << 19 << "";
    QTest::newRow("cpu") << 18 << "CPU                " << 19 << "";
    QTest::newRow("spin period") << 19 << "Spin Period        " << 19 << "";
    QTest::newRow("sun angle has no unit") << 21 << "Sun Angle          " << 19 << "";
    QTest::newRow("gas-z") << 22 << "GAS-Z              " << 19 << "nT";
    QTest::newRow("solar current") << 24 << "Solar Current      " << 19 << "mA";
    QTest::newRow("middle voltage has no blank") << 27 << "Battery Middle Voltage" << 22 << "V";
    QTest::newRow("tx power") << 29 << "JTA Tx Power       " << 19 << "mW";
    QTest::newRow("structure temp 1") << 30 << "Structure Temp. 1   " << 20 << u"\u00B0C"_s;
    QTest::newRow("cell temp") << 34 << "Battery Cell Temp.  " << 20 << u"\u00B0C"_s;
}

void TestChannelTable::entries()
{
    QFETCH(int, index);
    QFETCH(QString, name);
    QFETCH(int, length);
    QFETCH(QString, unit);

    QCOMPARE(ChannelTable[index].Name, name);
    // Compares the size as well, so trailing blanks are counted exactly.
    QCOMPARE(ChannelTable[index].Name.size(), length);
    QCOMPARE(ChannelTable[index].Unit, unit);
}

void TestChannelTable::entry35StaysEmpty()
{
    // There are 36 entries: channels 0 to 34, plus entry 35, which holds neither a name nor a
    // unit.
    QCOMPARE(int(ChannelTable.size()), 36);
    QVERIFY(ChannelTable[35].Name.isEmpty());
    QVERIFY(ChannelTable[35].Unit.isEmpty());
}

void TestChannelTable::rowsAreConsistent()
{
    // Each row gives a channel's source byte and rule, and for status bits a mask, and all of it
    // must fit bytes 1 to 23.
    const auto &rows = ChannelRows();
    int expectedMask = 1;
    for (int k = 0; k < ChannelCount; ++k) {
        const ChannelRow &row = rows[k];
        QVERIFY2(row.sourceByte >= 1 && row.sourceByte <= 23, qPrintable(QString::number(k)));
        if (k < FirstAnalogChannel) {
            QCOMPARE(row.rule, ChannelRule::StatusBit);
            QVERIFY(row.zeroWord && row.otherWord);
            // Bytes 1 and 2 give one channel per bit, in bit order.
            if (k < 16) {
                // For example, channel 9 reads byte 2 with mask 2. The mask doubles from 1 to 128
                // and starts again at 1 for channel 8.
                QCOMPARE(row.sourceByte, 1 + k / 8);
                QCOMPARE(row.mask, expectedMask);
                expectedMask = expectedMask == 128 ? 1 : expectedMask * 2;
            }
        } else {
            QVERIFY(row.rule != ChannelRule::StatusBit);
        }
        // Every analog channel from 22 on has a unit; nothing before it has one.
        QCOMPARE(QString::fromUtf16(row.unit).isEmpty(), k < 22);
    }
    // Channels 16 to 18 are the three bits of byte 3 that statusBits tests, with masks 16, 64 and
    // 128.
    QCOMPARE(rows[16].mask, 16);
    QCOMPARE(rows[17].mask, 64);
    QCOMPARE(rows[18].mask, 128);
    QCOMPARE(rows[18].sourceByte, 3);
    // The analog channels 22 to 34 read bytes 11 to 23 in order.
    for (int k = 22; k < ChannelCount; ++k)
        QCOMPARE(rows[k].sourceByte, k - 11);
}

QTEST_GUILESS_MAIN(TestChannelTable)
#include "tst_channeltable.moc"
