// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/framelineindex.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Lines as an edited text holds them; line n is lines[n].
FrameLineIndex::LineText readerOf(const QStringList &lines, int *reads = nullptr)
{
    return [&lines, reads](qsizetype n) {
        if (reads)
            ++*reads;
        return lines.at(n);
    };
}

QString randomLine(QRandomGenerator &random, int n)
{
    switch (random.bounded(12)) {
    case 0:
    case 1:
    case 2:
        return NumberedFrame(n);
    case 3: // no "HIHI", lower case, blanks between the bytes
        return NumberedFrame(n).sliced(4).toLower().replace(u"00"_s, u" 00"_s);
    case 4: // slashed zeros
        return NumberedFrame(n).replace(u'0', u'Ø');
    case 5: // two frames in one editor line
        return NumberedFrame(n) + QChar(0x2028) + NumberedFrame(n + 1);
    case 6: // one digit short
        return NumberedFrame(n).chopped(1);
    case 7:
        return QString();
    case 8:
        return u"CQ CQ DE DL0XYZ K"_s;
    case 9: // a frame and noise on one line
        return NumberedFrame(n) + u" QSB"_s;
    default:
        return u"%1 E T EE"_s.arg(n);
    }
}

void compareStores(const FrameStore &actual, const FrameStore &expected)
{
    QCOMPARE(actual.FrameCount(), expected.FrameCount());
    for (int i = 1; i <= expected.FrameCount(); ++i) {
        QCOMPARE(actual.Frames(i).FrameText, expected.Frames(i).FrameText);
        QCOMPARE(actual.Frames(i).Values, expected.Frames(i).Values);
    }
}

// The index's run over the lines and a text run over the same lines joined
// must leave the same store and summary.
void compareWithTextRun(const FrameLineIndex &index, const QStringList &lines)
{
    QCOMPARE(index.lineCount(), lines.size());
    FrameStore indexed;
    FrameStore whole;
    const RunSummary fromIndex = index.decode(indexed, readerOf(lines));
    const RunSummary fromText = DecodeTelemetryText(lines.join(u'\n'), whole);
    QCOMPARE(fromIndex.frames, fromText.frames);
    QCOMPARE(fromIndex.skipped, fromText.skipped);
    compareStores(indexed, whole);
}

} // namespace

class TestFrameLineIndex : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitSunAngleTable(); }
    void agreesWithTextRun_data();
    void agreesWithTextRun();
    void randomEditsAgreeWithTextRun_data();
    void randomEditsAgreeWithTextRun();
    void decodeReadsOnlyWhatFillsTheStore();
    void editReadsOnlyTheLinesItTouched();
};

void TestFrameLineIndex::agreesWithTextRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("no line") << QStringList();
    QTest::newRow("one empty line") << QStringList{QString()};
    QTest::newRow("frames and noise") << QStringList{NumberedFrame(1), u"noise"_s, NumberedFrame(2)};
    QTest::newRow("line separator inside a line")
            << QStringList{NumberedFrame(1) + QChar(0x2028) + NumberedFrame(2), NumberedFrame(3)};
    QTest::newRow("byte-order mark before a frame")
            << QStringList{QChar(0xFEFF) + NumberedFrame(1), NumberedFrame(2)};
    QStringList many;
    for (int n = 1; n <= 250; ++n)
        many << NumberedFrame(n) << u"E E T"_s;
    QTest::newRow("250 frames, 50 skipped") << many;
    QStringList crowded{NumberedFrame(1)};
    for (int n = 2; n <= 201; n += 2)
        crowded << NumberedFrame(n) + QChar(0x2028) + NumberedFrame(n + 1);
    QTest::newRow("store fills inside a line of two frames") << crowded;
}

void TestFrameLineIndex::agreesWithTextRun()
{
    QFETCH(QStringList, lines);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    compareWithTextRun(index, lines);
}

void TestFrameLineIndex::randomEditsAgreeWithTextRun_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("startLines");
    QTest::newRow("from empty") << 1u << 0;
    QTest::newRow("from 40 lines") << 2u << 40;
    QTest::newRow("from 600 lines, over the store's 200") << 3u << 600;
}

void TestFrameLineIndex::randomEditsAgreeWithTextRun()
{
    QFETCH(quint32, seed);
    QFETCH(int, startLines);
    QRandomGenerator random(seed);
    QStringList lines;
    for (int i = 0; i < startLines; ++i)
        lines << randomLine(random, i);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));

    for (int edit = 0; edit < 300; ++edit) {
        const int first = random.bounded(int(lines.size()) + 1);
        const int removed = random.bounded(int(lines.size()) - first + 1) % 4;
        const int added = random.bounded(5);
        QStringList inserted;
        for (int i = 0; i < added; ++i)
            inserted << randomLine(random, int(random.bounded(256)));
        lines.remove(first, removed);
        for (int i = 0; i < added; ++i)
            lines.insert(first + i, inserted[i]);
        index.replaceLines(first, removed, added, readerOf(lines));
        compareWithTextRun(index, lines);
        if (QTest::currentTestFailed())
            return;
    }
}

void TestFrameLineIndex::decodeReadsOnlyWhatFillsTheStore()
{
    // 300 frames among 3000 lines: a run reads the 200 that fill the store.
    QStringList lines;
    for (int n = 0; n < 3000; ++n)
        lines << (n % 10 == 0 ? NumberedFrame(n / 10) : u"CQ DE G4XYZ"_s);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    QCOMPARE(index.frameLineCount(), 300);

    int reads = 0;
    FrameStore store;
    const RunSummary summary = index.decode(store, readerOf(lines, &reads));
    QCOMPARE(reads, 200);
    QCOMPARE(summary.frames, 200);
    QCOMPARE(summary.skipped, 100);
    QCOMPARE(store.Frames(200).Values[20], 199.0);
}

void TestFrameLineIndex::editReadsOnlyTheLinesItTouched()
{
    QStringList lines;
    for (int n = 0; n < 5000; ++n)
        lines << NumberedFrame(n);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));

    // One line becomes two, one of them no frame: two lines read.
    lines[10] = u"noise"_s;
    lines.insert(11, NumberedFrame(77));
    int reads = 0;
    index.replaceLines(10, 1, 2, readerOf(lines, &reads));
    QCOMPARE(reads, 2);
    QCOMPARE(index.lineCount(), 5001);
    QCOMPARE(index.frameLineCount(), 5000);
}

QTEST_GUILESS_MAIN(TestFrameLineIndex)
#include "tst_framelineindex.moc"
