// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/lineformat.h"

#include <QLocale>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {
// The raw line mixes lowercase hex, "ø" and "Ø" standing for zero, and blanks. The normalised line
// is "HIHI" and 46 hex digits, 50 characters in all.
const QString WorkedRaw = QString::fromUtf8(
        "a5 3c f0 11 22 33 \u00f84 8\u00d8 12 4\u00d8 1\u00d8 \u00d81 \u00d8a 64 70 80 99 20 80 81 7f 00 ff");
const QString WorkedLine = QStringLiteral("HIHIA53CF01122330480124010010A647080992080817F00FF");
const QString Hex46 = QStringLiteral("A53CF01122330480124010010A647080992080817F00FF");
} // namespace

class TestLineFormat : public QObject
{
    Q_OBJECT

private slots:
    void normalize_data();
    void normalize();
    void normalizeIgnoresTheUserLocale();
    void normalizeIsIdempotent();
    void frameTest_data();
    void frameTest();
    void hexValue_data();
    void hexValue();
    void frameText();
};

void TestLineFormat::normalize_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("normalized");

    QTest::newRow("worked line with slashed zeros") << WorkedRaw << WorkedLine;
    QTest::newRow("hihi and a blank in front") << u"hihi "_s + WorkedRaw << WorkedLine;
    // A result of exactly 46 characters gets "HIHI" in front even when it already starts with
    // "HIHI".
    QTest::newRow("46 characters already starting with HIHI")
            << u"HIHI"_s + Hex46.first(42) << u"HIHIHIHI"_s + Hex46.first(42);
    QTest::newRow("blanks anywhere") << u"  HI HI A5 3C F0 1122330480124010010A647080992080817F00FF  "_s
                                     << WorkedLine;
    // Blanks are dropped, but a tab is kept as it stands.
    QTest::newRow("tab stays") << u"HIHI\t"_s + Hex46 << u"HIHI\t"_s + Hex46;
    QTest::newRow("letter O is no zero") << u"o5"_s << u"O5"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("45 characters get no HIHI") << Hex46.first(45) << Hex46.first(45);
    // One character each, always: the full mapping made "ß" "SS".
    QTest::newRow("sharp s stays one character")
            << u"\u00DF"_s + Hex46.first(44) << u"\u00DF"_s + Hex46.first(44);
    QTest::newRow("ligature ff has no one-character capital")
            << Hex46.first(44) + u"\uFB00"_s << Hex46.first(44) + u"\uFB00"_s;
    // Upper-casing works on whole code points, so a surrogate pair maps to the capital outside the
    // BMP.
    QTest::newRow("Deseret letter outside the BMP") << u"\U00010428 a"_s << u"\U00010400A"_s;
    QTest::newRow("accented small letter") << u"\u00e9"_s << u"\u00c9"_s;
}

void TestLineFormat::normalize()
{
    QFETCH(QString, raw);
    QFETCH(QString, normalized);
    QCOMPARE(NormalizeLine(raw), normalized);
}

void TestLineFormat::normalizeIgnoresTheUserLocale()
{
    // Turkish upper-cases "i" to a dotted capital under its own rules.
    const QLocale previous;
    // The locale is restored before the check, so a failed check cannot leave Turkish as the
    // default for later tests.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    const QString normalized = NormalizeLine(u"hihi "_s + Hex46.toLower());
    QLocale::setDefault(previous);
    QCOMPARE(normalized, WorkedLine);
    QVERIFY(IsFrameLine(normalized));
}

void TestLineFormat::normalizeIsIdempotent()
{
    for (const QString &raw : {WorkedRaw, u"hihi x y z"_s, u"\u00f8\u00d8 ab"_s, Hex46}) {
        const QString once = NormalizeLine(raw);
        // Normalising adds HIHI to a 46-character result, so only lines that
        // did not get it come back unchanged.
        if (once.size() != 50)
            QCOMPARE(NormalizeLine(once), once);
    }
    // A 50-character frame line is already normalised and comes back unchanged.
    QCOMPARE(NormalizeLine(WorkedLine), WorkedLine);
}

void TestLineFormat::frameTest_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("isFrame");

    QTest::newRow("worked line") << WorkedLine << true;
    // A line of "HIHI" and 21 bytes, cut short: its normalised form once read
    // as a frame whose bytes 1 and 2 were "HI" and every other byte shifted.
    QTest::newRow("HIHI and 21 bytes, cut short") << u"HIHI"_s + Hex46.first(42) << false;
    // "HI" in both byte 1 and byte 2 is rejected, though "HI" in either one alone is accepted.
    QTest::newRow("HIHIHIHI line, typed so") << u"HIHIHIHI"_s + Hex46.first(42) << false;
    QTest::newRow("HI in byte 1 alone") << u"HIHIHI"_s + Hex46.first(44) << true;
    QTest::newRow("HI in byte 2 alone") << u"HIHIA5HI"_s + Hex46.first(42) << true;
    QTest::newRow("HIHJ") << u"HIHJ"_s + Hex46 << false;
    QTest::newRow("49 characters") << WorkedLine.first(49) << false;
    QTest::newRow("51 characters") << WorkedLine + u'0' << false;
    // Only a 50-character line starting with "HIHI" counts, and a tab makes it no frame.
    QTest::newRow("with a tab") << u"HIHI\t"_s + Hex46 << false;
    QTest::newRow("empty") << QString() << false;
}

void TestLineFormat::frameTest()
{
    QFETCH(QString, line);
    QFETCH(bool, isFrame);
    QCOMPARE(IsFrameLine(NormalizeLine(line)), isFrame);
}

void TestLineFormat::hexValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("value");

    // The rows show that digits are read until the first non-hex character. An optional "0x",
    // "0X", "&H" or "&h" prefix is skipped. With no digits, or a prefix alone, the value is 0, and
    // the letter O is no digit. For example, "8004" gives 0x8004, which is 32772.
    QTest::newRow("1F") << "1F" << 31;
    QTest::newRow("1f") << "1f" << 31;
    QTest::newRow("FF") << "FF" << 255;
    QTest::newRow("00") << "00" << 0;
    QTest::newRow("5G stops at G") << "5G" << 5;
    QTest::newRow("G5 has no digit") << "G5" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("0X alone") << "0X" << 0;
    QTest::newRow("&H alone") << "&H" << 0;
    QTest::newRow("0x1F") << "0x1F" << 31;
    QTest::newRow("0X1F") << "0X1F" << 31;
    QTest::newRow("&H1F") << "&H1F" << 31;
    QTest::newRow("&h1F") << "&h1F" << 31;
    QTest::newRow("O5 letter O") << "O5" << 0;
    QTest::newRow("5O letter O") << "5O" << 5;
    QTest::newRow("HI") << "HI" << 0;
    QTest::newRow("spin word 8004") << "8004" << 0x8004;
    QTest::newRow("spin word FFFF") << "FFFF" << 0xFFFF;
}

void TestLineFormat::hexValue()
{
    QFETCH(QString, text);
    QFETCH(qint32, value);
    QCOMPARE(HexValue(text), value);
}

void TestLineFormat::frameText()
{
    // The text is "HIHI" and 23 two-digit bytes, each after a single space: 4 + 23 × 3 = 73
    // characters.
    const QString text = FrameText(WorkedLine);
    QCOMPARE(text, u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s);
    QCOMPARE(text.size(), 73);
}

QTEST_GUILESS_MAIN(TestLineFormat)
#include "tst_lineformat.moc"
