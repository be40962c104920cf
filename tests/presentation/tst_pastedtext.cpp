// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/pastedtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// Tests the shortening of pasted text to a line length, the note that reports it, and the packing
// of many short lines into fewer lines of a box.
class TestPastedText : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void note();
    void pack_data();
    void pack();
};

void TestPastedText::fit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("fitted");
    QTest::addColumn<int>("linesCut");
    QTest::addColumn<int>("leftOut");

    // Lines of at most 10 characters.
    QTest::newRow("short lines pass whole")
            << u"abc\r\ndefghij\rk\nl"_s << 0 << 0 << u"abc\r\ndefghij\rk\nl"_s << 0 << 0;
    // 16 characters on one line: 10 are kept and 6 are left out, as one line cut.
    QTest::newRow("one long line") << u"0123456789ABCDEF"_s << 0 << 0 << u"0123456789"_s << 1 << 6;
    // Only the 12-character middle line loses its last 2 characters; the \r\n after it stays.
    QTest::newRow("middle line cut, line ends kept")
            << u"ab\n0123456789XY\r\ncd"_s << 0 << 0 << u"ab\n0123456789\r\ncd"_s << 1 << 2;
    // With 4 characters already in front, the first line has room for 10 - 4 = 6, so "01234567"
    // keeps "012345" and 2 are left out.
    QTest::newRow("first line joins the text in front")
            << u"01234567\nxyz"_s << 4 << 0 << u"012345\nxyz"_s << 1 << 2;
    // With 5 characters behind, the last line keeps 10 - 5 = 5: "01234", with 3 left out.
    QTest::newRow("last line joins the text behind")
            << u"xyz\n01234567"_s << 0 << 5 << u"xyz\n01234"_s << 1 << 3;
    // Text on both sides takes 3 + 3 = 6, which leaves 4 of the 7 characters.
    QTest::newRow("one line between both") << u"0123456"_s << 3 << 3 << u"0123"_s << 1 << 3;
    // More text in front (12) than the limit (10): the first line keeps nothing, yet its line end
    // stays.
    QTest::newRow("no room left in the line") << u"abc\ndef"_s << 12 << 0 << u"\ndef"_s << 1 << 3;
    // U+2029 ends a line, so each side has at most 10 characters and nothing is cut.
    QTest::newRow("paragraph separator ends a line")
            << u"0123456789\u2029abc"_s << 0 << 0 << u"0123456789\u2029abc"_s << 0 << 0;
    // U+2028 does not end a line: 5 + 1 + 6 = 12 characters make one line, cut to 10.
    QTest::newRow("line separator does not")
            << u"01234\u2028567890"_s << 0 << 0 << u"01234\u20285678"_s << 1 << 2;
    // Each line is cut on its own: 2 from the first and 3 from the second, 5 in all.
    QTest::newRow("two lines cut") << u"0123456789ab\n0123456789abc"_s << 0 << 0
                                   << u"0123456789\n0123456789"_s << 2 << 5;
    // The emoji is a surrogate pair at positions 9 and 10; a cut at 10 would split it, so the cut
    // falls at 9 and 3 are left out.
    QTest::newRow("no half surrogate pair")
            << u"012345678\U0001F600z"_s << 0 << 0 << u"012345678"_s << 1 << 3;
    // An empty paste cuts no line even with text on both sides.
    QTest::newRow("empty paste") << QString() << 3 << 3 << QString() << 0 << 0;
}

void TestPastedText::fit()
{
    QFETCH(QString, text);
    QFETCH(int, before);
    QFETCH(int, after);
    QFETCH(QString, fitted);
    QFETCH(int, linesCut);
    QFETCH(int, leftOut);

    // Every row uses a limit of 10 characters a line.
    const PastedText result = FitPastedText(text, before, after, 10);
    QCOMPARE(result.text, fitted);
    QCOMPARE(result.linesCut, linesCut);
    QCOMPARE(result.charactersLeftOut, leftOut);
    // Nothing is lost without being counted.
    QCOMPARE(result.text.size() + result.charactersLeftOut, text.size());
    // Nor at all: put back where they were cut, the parts not shown give the paste.
    QString whole = result.text;
    // The hidden pieces go back from last to first, so that with positions in ascending order an
    // insert never moves the position of a piece still to be inserted.
    for (auto it = result.hidden.crbegin(); it != result.hidden.crend(); ++it)
        whole.insert(it->at, it->text);
    QCOMPARE(whole, text);
}

void TestPastedText::note()
{
    PastedText one;
    one.linesCut = 1;
    // The count is printed as plain digits with no grouping.
    one.charactersLeftOut = 20961520;
    // Without a limit argument the note names 10000 characters; "line" and "character" go singular
    // for a count of one.
    QCOMPARE(PasteShortenedText(one),
             u"Paste: 1 line shown cut at 10000 characters, 20961520 characters not shown but decoded"_s);
    PastedText two;
    two.linesCut = 2;
    two.charactersLeftOut = 1;
    QCOMPARE(PasteShortenedText(two, 80),
             u"Paste: 2 lines shown cut at 80 characters, 1 character not shown but decoded"_s);
}

void TestPastedText::pack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("packed");

    // From 3 line ends on, up to 3 lines and 12 characters a line of the box.
    const QString s = QString(QChar::LineSeparator);
    // Only two line ends, fewer than the 3 that packing needs, so the text comes back unchanged.
    QTest::newRow("too few line ends to pack") << u"a\r\nb\rc"_s << u"a\r\nb\rc"_s;
    // The first and last line ends stay; b, c, d and then e, f, g are each joined by U+2028 into
    // one line of the box.
    QTest::newRow("three lines a line of the box, first and last line ends kept")
            << u"a\nb\nc\nd\ne\nf\ng\nh"_s
            << u"a\nb"_s + s + u"c"_s + s + u"d\ne"_s + s + u"f"_s + s + u"g\nh"_s;
    // \r\n, \r and U+2029 each count as one line end and come out as \n.
    QTest::newRow("CR LF, CR and the paragraph separator, each one character")
            << u"a\r\nb\rc\r\nd\u2029e\nf"_s << u"a\nb"_s + s + u"c"_s + s + u"d\ne\nf"_s;
    // bbbb plus a separator plus cccccccc would make 13 characters, more than 12, so cccccccc
    // starts a new line of the box; cccccccc, dd is 11 and fits.
    QTest::newRow("a line that would pass 12 characters begins a line of the box")
            << u"a\nbbbb\ncccccccc\ndd\ne\nf"_s << u"a\nbbbb\ncccccccc"_s + s + u"dd\ne\nf"_s;
    // The 16-character line exceeds 12 on its own and so takes a line of the box by itself.
    QTest::newRow("a longer line stands alone")
            << u"a\nb\n0123456789abcdef\nc\nd\ne"_s << u"a\nb\n0123456789abcdef\nc"_s + s + u"d\ne"_s;
    // Five line ends give six empty lines, and the three in the middle join with two separators.
    QTest::newRow("empty lines") << u"\n\n\n\n\n"_s << u"\n"_s + s + s + u"\n\n"_s;
    QTest::newRow("line separators pasted count as characters")
            << u"a\nb"_s + s + u"b\nc\nd"_s << u"a\nb"_s + s + u"b"_s + s + u"c\nd"_s;
}

void TestPastedText::pack()
{
    QFETCH(QString, text);
    QFETCH(QString, packed);

    // Every row uses 3, 3 and 12, the limits the data comment names.
    const QString result = PackPastedLines(text, 3, 3, 12);
    QCOMPARE(result, packed);
    // Each line end is one character either way: positions in the box hold.
    auto ends = [](QString t) {
        // \r\n becomes one \n, so the lengths stay comparable after packing turns it into a single
        // \n or U+2028.
        return t.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(QChar::ParagraphSeparator, u'\n');
    };
    // Equal lengths mean a position in the packed box is the same position in the paste.
    QCOMPARE(ends(result).size(), ends(text).size());
    // And the box gives the lines back as they were pasted.
    QCOMPARE(ends(result).replace(QChar::LineSeparator, u'\n'),
             ends(text).replace(QChar::LineSeparator, u'\n'));
}

QTEST_GUILESS_MAIN(TestPastedText)
#include "tst_pastedtext.moc"
