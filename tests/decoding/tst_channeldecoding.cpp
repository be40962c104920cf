// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/lineformat.h"

#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// The frame mark followed by 46 hex digits, the 23 bytes that workedLine and
// sameLineTwiceGivesSameRecord decode.
const QString WorkedLine = u"HIHIA53CF01122330480124010010A647080992080817F00FF"_s;

// A frame line of 23 "00" fields with byte n (1 to 23) set to field.
QString lineWithByte(int n, const QString &field)
{
    // Fifty characters: the four of the mark and 23 two-digit fields of zeros.
    QString line = u"HIHI"_s + QString(46, u'0');
    // Byte n starts at character 2n+2. Byte 1 takes characters 4 and 5, just past the mark, and
    // byte 23 takes 48 and 49, the last two.
    line.replace(2 * n + 2, 2, field);
    return line;
}

// Decodes into a default-built record, so a test sees only what DecodeFrame writes on a fresh one.
FrameRecord decode(const QString &line)
{
    FrameRecord record;
    DecodeFrame(line, record);
    return record;
}

} // namespace

// Checks DecodeFrame's text and channel values, and the sun angle table and SunAngle, mostly with
// lines in which one byte is set.
class TestChannelDecoding : public QObject
{
    Q_OBJECT

private slots:
    // Nothing is filled first: the tables are ready when the program loads.
    void workedLine();
    void sameLineTwiceGivesSameRecord();
    void sunAngleTable_data();
    void sunAngleTable();
    void sunAngleTableHoldsEachValueOnce();
    void channelFromByte_data();
    void channelFromByte();
    void statusBits_data();
    void statusBits();
    void nonHexFieldsReadAsZero();
};

void TestChannelDecoding::workedLine()
{
    const FrameRecord record = decode(WorkedLine);
    // The text is the mark and the 23 bytes, each after a blank, in upper case.
    QCOMPARE(record.FrameText,
             u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s);

    // Channels 0 to 18 are bits of bytes 1 to 3 given as their own values. Byte 1 is A5, so
    // channels 0 to 7 read 1, 0, 4, 0, 0, 32, 0, 128, and byte 3 is F0, giving 16, 64 and 128.
    // Channel 21 is sun code 40: table entry 153.5 less 10.
    const double expected[ChannelCount] = {
            1,       0,        4,        0,      0,         32,        0,      128,        0,
            0,       4,        8,        16,     32,        0,         0,      16,         64,
            128,     8193,     18,       143.5,  7843.136,  490.196,   -98.04, -40,        12.05232,
            6.16576, 15.00012, 109.9041, 32.171, 31.782625, 32.559375, 81.883, -17.152625,
    };
    for (int k = 0; k < ChannelCount; ++k) {
        // Compares within 5e-7 rather than exactly, and on a miss prints the decoded value with 17
        // significant digits.
        QVERIFY2(std::abs(record.Values[k] - expected[k]) < 5e-7,
                 qPrintable(u"channel %1: %2"_s.arg(k).arg(record.Values[k], 0, 'g', 17)));
    }
}

void TestChannelDecoding::sameLineTwiceGivesSameRecord()
{
    FrameRecord first = decode(WorkedLine);
    FrameRecord second;
    second.FrameText = u"left over"_s;
    // Fills the target with leftovers first, so the check fails if DecodeFrame leaves the text or
    // any channel from before untouched.
    second.Values.fill(12345);
    DecodeFrame(WorkedLine, second);
    QCOMPARE(second.FrameText, first.FrameText);
    QVERIFY(second.Values == first.Values);
}

void TestChannelDecoding::sunAngleTable_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("entry");
    // Each row pairs a code with its table entry, and SunAngle must give the entry less 10. For
    // example, code 64 gives 153.5 and 143.5.
    for (auto [code, entry] : std::initializer_list<std::pair<int, double>>{{1, 27.5},
                                                                            {2, 29.5},
                                                                            {3, 28.5},
                                                                            {4, 33.5},
                                                                            {5, 32.5},
                                                                            {8, 41.5},
                                                                            {16, 57.5},
                                                                            {32, 89.5},
                                                                            {64, 153.5},
                                                                            {85, 128.5},
                                                                            {127, 111.5}}) {
        QTest::addRow("code %d", code) << code << entry;
    }
}

void TestChannelDecoding::sunAngleTable()
{
    QFETCH(int, code);
    QFETCH(double, entry);
    QCOMPARE(SunAngleTable[code], entry);
    QCOMPARE(SunAngle(code), entry - 10);
}

void TestChannelDecoding::sunAngleTableHoldsEachValueOnce()
{
    // Leaves out entry 0 and sorts the rest. Matching 27.5, 28.5 and so on in steps of 1 for 127
    // entries shows that codes 1 to 127 each hold one of those values, with none repeated.
    QList<double> entries(SunAngleTable.begin() + 1, SunAngleTable.end());
    std::sort(entries.begin(), entries.end());
    for (int i = 0; i < 127; ++i)
        QCOMPARE(entries[i], 27.5 + i);
    // Code 0 and codes outside 1 to 127 give 0 rather than a table entry.
    QCOMPARE(SunAngle(0), 0.0);
    QCOMPARE(SunAngle(128), 0.0);
    QCOMPARE(SunAngle(-1), 0.0);
}

void TestChannelDecoding::channelFromByte_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");

    // The spin word is byte 8 (high) followed by byte 7 (low).
    auto spin = [](const char *name, const QString &word, double period) {
        // Byte 0 marks a spin row: channelFromByte splits the four-digit word over bytes 8 and 7,
        // and channel 19 gives the period.
        QTest::newRow(name) << 0 << word << 19 << period;
    };
    spin("spin word 8000", u"8000"_s, 1);
    spin("spin word 4000", u"4000"_s, 2);
    spin("spin word 0004", u"0004"_s, 8192);
    spin("spin word FFFC", u"FFFC"_s, 16383);
    spin("spin word FFFF", u"FFFF"_s, 16383);
    // In these rows FFFC and FFFF expect the same period and 0003 expects 0, so the lowest two
    // bits of the word do not change the result.
    spin("spin word 0003", u"0003"_s, 0);
    spin("spin word 1234", u"1234"_s, 11336);

    QTest::newRow("attitude FF") << 9 << u"FF"_s << 20 << 255.0;
    QTest::newRow("sun 01") << 10 << u"01"_s << 21 << 17.5;
    QTest::newRow("sun 02") << 10 << u"02"_s << 21 << 19.5;
    QTest::newRow("sun 40") << 10 << u"40"_s << 21 << 143.5;
    QTest::newRow("sun 7F") << 10 << u"7F"_s << 21 << 101.5;
    QTest::newRow("sun 00") << 10 << u"00"_s << 21 << 0.0;
    // Codes 80 and FF lie outside 1 to 127 and read 0, as SunAngle(128) does.
    QTest::newRow("sun 80") << 10 << u"80"_s << 21 << 0.0;
    QTest::newRow("sun FF") << 10 << u"FF"_s << 21 << 0.0;
    QTest::newRow("solar current 00 is zero") << 13 << u"00"_s << 24 << 0.0;
    QTest::newRow("solar current FF") << 13 << u"FF"_s << 24 << -2500.02;
    // An analog channel need not read 0 on a zero byte: battery current runs from -2000 at 00 to
    // 2998 at FF.
    QTest::newRow("battery current 00") << 14 << u"00"_s << 25 << -2000.0;
    QTest::newRow("battery current FF") << 14 << u"FF"_s << 25 << 2998.0;
    QTest::newRow("battery voltage FF") << 15 << u"FF"_s << 26 << 27.44055;
    QTest::newRow("bus voltage FF") << 17 << u"FF"_s << 28 << 25.0002;
    QTest::newRow("tx power 00") << 18 << u"00"_s << 29 << -98.0863;
    QTest::newRow("tx power FF") << 18 << u"FF"_s << 29 << 1559.3372;
    QTest::newRow("temp 1 00") << 19 << u"00"_s << 30 << 81.883;
    QTest::newRow("temp 1 FF") << 19 << u"FF"_s << 30 << -17.152625;
    QTest::newRow("cell temp FF") << 23 << u"FF"_s << 34 << -17.152625;
}

void TestChannelDecoding::channelFromByte()
{
    QFETCH(int, byte);
    QFETCH(QString, field);
    QFETCH(int, channel);
    QFETCH(double, value);

    QString line;
    if (byte == 0) {
        // For word 1234, byte 8 gets 12, and byte 7, at characters 16 and 17, gets 34.
        line = lineWithByte(8, field.first(2));
        line.replace(2 * 7 + 2, 2, field.sliced(2));
    } else {
        line = lineWithByte(byte, field);
    }
    const double decoded = decode(line).Values[channel];
    QVERIFY2(std::abs(decoded - value) < 1e-9, qPrintable(QString::number(decoded, 'g', 17)));
    // Solar current at 0 must not be a negative zero, or it would show as "-0.0".
    if (value == 0)
        QVERIFY(!std::signbit(decoded));
}

void TestChannelDecoding::statusBits_data()
{
    QTest::addColumn<int>("byte");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("firstChannel");
    QTest::addColumn<QList<double>>("values");

    // A status channel reads as its masked bit value, not as 1: bit 128 of byte 1 gives 128 on
    // channel 7.
    QTest::newRow("byte 1 FF") << 1 << u"FF"_s << 0 << QList<double>{1, 2, 4, 8, 16, 32, 64, 128};
    QTest::newRow("byte 2 FF") << 2 << u"FF"_s << 8 << QList<double>{1, 2, 4, 8, 16, 32, 64, 128};
    QTest::newRow("byte 3 FF") << 3 << u"FF"_s << 16 << QList<double>{16, 64, 128};
    // Byte 3 feeds only channels 16 to 18, through masks 16, 64 and 128. 2F sets bits 1, 2, 4, 8
    // and 32 but none of those, so all three read 0.
    QTest::newRow("byte 3 2F") << 3 << u"2F"_s << 16 << QList<double>{0, 0, 0};
    QTest::newRow("byte 1 00") << 1 << u"00"_s << 0 << QList<double>(8, 0);
}

void TestChannelDecoding::statusBits()
{
    QFETCH(int, byte);
    QFETCH(QString, field);
    QFETCH(int, firstChannel);
    QFETCH(QList<double>, values);

    const FrameRecord record = decode(lineWithByte(byte, field));
    // Checks only as many channels as the row lists, starting at firstChannel.
    for (int i = 0; i < values.size(); ++i)
        QCOMPARE(record.Values[firstChannel + i], values[i]);
}

void TestChannelDecoding::nonHexFieldsReadAsZero()
{
    const FrameRecord zeros = decode(lineWithByte(1, u"00"_s));
    // A line with Z in every field must decode to the same values as a line of zero bytes.
    const FrameRecord letters = decode(u"HIHI"_s + QString(46, u'Z'));
    QVERIFY(letters.Values == zeros.Values);
    // Zero bytes do not give zero channels: battery current reads -2000 and temperature 1 reads
    // 81.883, as in the channelFromByte rows for 00.
    QCOMPARE(letters.Values[25], -2000.0);
    QCOMPARE(letters.Values[30], 81.883);
    // A digit then a non-digit reads as that digit alone.
    QCOMPARE(decode(lineWithByte(9, u"5O"_s)).Values[20], 5.0);
}

QTEST_GUILESS_MAIN(TestChannelDecoding)
#include "tst_channeldecoding.moc"
