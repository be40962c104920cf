// SPDX-License-Identifier: GPL-3.0-or-later
// The Morse table against one written out here from the international
// code, letter by letter: both ways, in either case, with the length each
// character keys; and the frame's own characters, "HIHI" and the hex digits.

#include "decoding/audio/morsecode.h"

#include <QTest>

#include <set>
#include <string>
#include <string_view>

using namespace vornak;

namespace {

// A character keyed as the textbook has it: '#' for each unit key-down,
// '-' for each unit key-up between its marks.
std::string keyedUnits(std::string_view code)
{
    std::string keyed;
    for (const char mark : code) {
        if (!keyed.empty())
            keyed += '-';
        keyed += mark == '-' ? "###" : "#";
    }
    return keyed;
}

} // namespace

class TestMorseCode : public QObject
{
    Q_OBJECT

private slots:
    void table_data();
    void table();
    void frameMark();
    void hexDigits();
    void noCodeTwice();
    void unknownPatterns_data();
    void unknownPatterns();
    void charactersWithoutCode_data();
    void charactersWithoutCode();
};

void TestMorseCode::table_data()
{
    QTest::addColumn<QChar>("character");
    QTest::addColumn<QString>("code");
    const std::pair<char, const char *> rows[] = {
            {'A', ".-"},    {'B', "-..."},  {'C', "-.-."},  {'D', "-.."},   {'E', "."},     {'F', "..-."},
            {'G', "--."},   {'H', "...."},  {'I', ".."},    {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
            {'M', "--"},    {'N', "-."},    {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
            {'S', "..."},   {'T', "-"},     {'U', "..-"},   {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
            {'Y', "-.--"},  {'Z', "--.."},  {'0', "-----"}, {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
            {'4', "....-"}, {'5', "....."}, {'6', "-...."}, {'7', "--..."}, {'8', "---.."}, {'9', "----."},
    };
    for (const auto &[character, code] : rows)
        QTest::newRow(QByteArray(1, character).constData()) << QChar(character) << QString::fromLatin1(code);
}

void TestMorseCode::table()
{
    QFETCH(QChar, character);
    QFETCH(QString, code);
    const std::string expected = code.toStdString();
    QCOMPARE(QString::fromLatin1(morse::codeOf(character)), code);
    // Logs and typed text come in lower case as well.
    QCOMPARE(QString::fromLatin1(morse::codeOf(character.toLower())), code);
    QCOMPARE(QChar::fromLatin1(morse::charOf(expected)), character);
    QCOMPARE(morse::lengthUnits(expected), int(keyedUnits(expected).size()));
}

void TestMorseCode::frameMark()
{
    // "HIHI" keyed with the gaps between its characters: 29 units, as the
    // frame search's probes of the mark have it.
    std::string keyed;
    int units = 0;
    for (const char c : std::string_view("HIHI")) {
        if (units > 0)
            units += morse::CharGapUnits;
        units += morse::lengthUnits(morse::codeOf(QLatin1Char(c)));
        keyed += keyedUnits(morse::codeOf(QLatin1Char(c)));
    }
    QCOMPARE(keyed,
             std::string("#-#-#-#"
                         "#-#"
                         "#-#-#-#"
                         "#-#"));
    QCOMPARE(units, 29);
    QCOMPARE(morse::DashUnits, 3);
    QCOMPARE(morse::CharGapUnits, 3);
    QCOMPARE(morse::WordGapUnits, 7);
}

void TestMorseCode::hexDigits()
{
    // A frame's digits in value order, every one with a code that reads back
    // as itself, so the lattice can score all sixteen.
    QCOMPARE(QString::fromLatin1(morse::HexDigits), QStringLiteral("0123456789ABCDEF"));
    for (const char digit : morse::HexDigits) {
        const std::string_view code = morse::codeOf(QLatin1Char(digit));
        QVERIFY2(!code.empty(), qPrintable(QString(QLatin1Char(digit))));
        QCOMPARE(morse::charOf(code), digit);
    }
}

void TestMorseCode::noCodeTwice()
{
    // Two characters with one code would make the copy of a mark pattern
    // ambiguous.
    std::set<std::string_view> codes;
    int characters = 0;
    for (char16_t c = 0x20; c < 0x7f; ++c) {
        const std::string_view code = morse::codeOf(QChar(c));
        if (code.empty() || QChar(c).isLower())
            continue;
        ++characters;
        QVERIFY2(codes.insert(code).second, qPrintable(QString(QChar(c))));
        QCOMPARE(morse::charOf(code), char(c));
    }
    QVERIFY2(characters >= 36, qPrintable(QString::number(characters)));
}

void TestMorseCode::unknownPatterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::newRow("no marks") << QString();
    QTest::newRow("six dots") << QStringLiteral("......");
    QTest::newRow("eight dashes") << QStringLiteral("--------");
    QTest::newRow("not marks") << QStringLiteral("abc");
}

void TestMorseCode::unknownPatterns()
{
    QFETCH(QString, pattern);
    QCOMPARE(morse::charOf(pattern.toStdString()), '\0');
}

void TestMorseCode::charactersWithoutCode_data()
{
    QTest::addColumn<QChar>("character");
    QTest::newRow("blank") << QChar(u' ');
    QTest::newRow("#") << QChar(u'#');
    QTest::newRow("slashed zero") << QChar(u'\u00d8');
    // Characters beyond Latin-1 whose low byte is a letter's or a digit's.
    QTest::newRow("L with stroke, U+0141") << QChar(u'\u0141');
    QTest::newRow("CJK U+4E30") << QChar(u'\u4e30');
}

void TestMorseCode::charactersWithoutCode()
{
    QFETCH(QChar, character);
    QCOMPARE(QString::fromLatin1(morse::codeOf(character)), QString());
    QCOMPARE(morse::lengthUnits(morse::codeOf(character)), 0);
}

QTEST_GUILESS_MAIN(TestMorseCode)
#include "tst_morsecode.moc"
