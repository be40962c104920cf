// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/framelineindex.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <optional>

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

// Text a scan reads: frames inside longer lines, frames broken over a line
// end, pieces of "HIHI", escapes and line ends inside an editor line.
QString randomScanLine(QRandomGenerator &random, int n)
{
    const QString frame = NumberedFrame(n);
    const int cut = 4 + int(random.bounded(47));
    switch (random.bounded(16)) {
    case 0:
        return frame;
    case 1:
    case 2:
        return u"DE G4XYZ "_s + frame + u" K"_s;
    case 3: // the head of a frame; a tail may follow on the next line
        return u"QSB "_s + frame.left(cut);
    case 4: // a tail
        return frame.mid(cut) + u" 73"_s;
    case 5: // a head and its tail on one editor line, a line end between
        return u"RST "_s + frame.left(cut) + u'\n' + frame.mid(cut);
    case 6: // bytes in groups of two, a slashed zero as fldigi writes it
        return u"hi hi "_s + frame.mid(4, 20) + u" "_s + frame.mid(24).replace(u"00"_s, u"00 "_s)
                + u"<195><152>"_s;
    case 7:
        return QString();
    case 8: // pieces of a mark
        return QStringList{u"HI"_s, u"HIH"_s, u"I HI"_s, u"HI HI"_s, u"hihi 1b"_s}.at(random.bounded(5));
    case 9: // five frames: more than a line holds back
        return (frame + u' ').repeated(5);
    case 10: // a CR of a CR LF at the end of an editor line
        return u"CQ "_s + frame.left(cut) + u'\r';
    case 11:
        return u"VVV "_s + frame + u"\r\n"_s + frame.mid(4);
    case 12:
        return QChar(0xFEFF) + u"EE "_s + frame;
    default:
        return u"%1 E T EE"_s.arg(n);
    }
}

// A key: a character typed into a line or taken out of it.
void randomKey(QRandomGenerator &random, QString &line)
{
    static const QString Keys = u"HIhi0123456789ABCDEF <>\rZ"_s;
    const int at = int(random.bounded(int(line.size()) + 1));
    if (!line.isEmpty() && random.bounded(2) == 0)
        line.remove(qMin(at, int(line.size()) - 1), 1);
    else
        line.insert(at, Keys.at(random.bounded(int(Keys.size()))));
}

// The index's scanning run and a scanning text run over the same lines
// joined must leave the same store, frame by frame, and the same summary.
void compareScanWithTextRun(const FrameLineIndex &index, const QStringList &lines)
{
    QCOMPARE(index.lineCount(), lines.size());
    FrameStore indexed;
    FrameStore whole;
    const RunSummary fromIndex = index.decodeScanning(indexed, readerOf(lines));
    const RunSummary fromText = DecodeTelemetryText(lines.join(u'\n'), whole, ScanMode::On);
    QCOMPARE(fromIndex.frames, fromText.frames);
    QCOMPARE(fromIndex.skipped, fromText.skipped);
    QCOMPARE(fromIndex.foundByScan, fromText.foundByScan);
    QCOMPARE(fromIndex.insideLongerLines, fromText.insideLongerLines);
    QCOMPARE(fromIndex.mode, ScanMode::On);
    compareStores(indexed, whole);
    for (int i = 1; i <= whole.FrameCount(); ++i) {
        QCOMPARE(indexed.Frames(i).FoundByScan, whole.Frames(i).FoundByScan);
        QCOMPARE(indexed.Frames(i).SourceLine, whole.Frames(i).SourceLine);
        QCOMPARE(indexed.Frames(i).SourceText, whole.Frames(i).SourceText);
    }
}

// A piece of a long line: frames, pieces of them and text that begins one
// but is none, so that the places where the scanner rests fall before, inside
// and after them.
QString randomLongPiece(QRandomGenerator &random)
{
    const QString frame = NumberedFrame(int(random.bounded(256)));
    switch (random.bounded(11)) {
    case 0:
        return frame;
    case 1: // bytes in groups of two
        return u"HI HI "_s + frame.mid(4, 2) + u' ' + frame.mid(6, 20) + u' ' + frame.mid(26);
    case 2: // a head that fades out
        return u"HIHI"_s + frame.mid(4, int(random.bounded(1, 46)));
    case 3: // noise, enough to move what follows over a place of rest
        return u"E T EE "_s.repeated(int(random.bounded(1, 400)));
    case 4:
        return QStringList{u"<195><152>"_s, u"<ERR_10>"_s, u"<"_s, u"<195>"_s, u"<._.._>"_s}.at(
                random.bounded(5));
    case 5:
        return QStringList{u"HIH"_s, u"HI HI"_s, u"hihi"_s, u"HIHI HIHI"_s, u"H"_s}.at(random.bounded(5));
    case 6: // digits without a mark
        return frame.mid(4).repeated(int(random.bounded(1, 5)));
    case 9:
        return frame.mid(4);
    case 7:
        return QString(frame).replace(u'0', u'Ø').toLower();
    case 8: // a frame right after the one before, no blank between
        return frame + frame.mid(4, 10);
    default:
        return u" "_s.repeated(int(random.bounded(1, 4)));
    }
}

QString randomLongLine(QRandomGenerator &random, int length)
{
    QString line;
    while (line.size() < length) {
        line += randomLongPiece(random);
        if (random.bounded(3) != 0)
            line += u' ';
    }
    return line;
}

// What a key or a paste puts into a long line: now and then a piece of
// kilobytes, or a line end, after which the line is none to keep.
QString randomInsertion(QRandomGenerator &random)
{
    static const QString Keys = u"HIhi0123456789ABCDEF <>Z"_s;
    switch (random.bounded(12)) {
    case 0:
        return randomLongPiece(random);
    case 1:
        return randomLongLine(random, int(random.bounded(1, 9000)));
    case 2:
        return random.bounded(8) == 0 ? QStringList{u"\n"_s, u"\r"_s, QChar(0xFEFF)}.at(random.bounded(3))
                                      : QString();
    case 3:
        return QStringList{u"HIHI"_s, u"HI"_s, u"HIHI "_s}.at(random.bounded(3));
    default: {
        QString keys;
        for (int i = int(random.bounded(4)); i > 0; --i)
            keys += Keys.at(random.bounded(int(Keys.size())));
        return keys;
    }
    }
}

// Where in a long line a change falls: anywhere, or near a multiple of the
// index's spacing of places of rest, where they are likely.
int randomPlace(QRandomGenerator &random, const QString &line)
{
    if (random.bounded(2) == 0)
        return int(random.bounded(int(line.size()) + 1));
    const int near = 4096 * int(random.bounded(int(line.size()) / 4096 + 1)) + int(random.bounded(-60, 60));
    return qBound(0, near, int(line.size()));
}

// Where the index would take a line up again, a mark and digits that make a
// frame with the digits after it: the frame begins before the place and ends
// after it. Null if no place has digits after it.
std::optional<std::pair<int, QString>> frameOverAPlace(QRandomGenerator &random, const QString &line,
                                                       const QList<qint64> &places)
{
    static const QString Digits = u"0123456789ABCDEFabcdef"_s;
    for (int tries = 0; tries < 20 && !places.isEmpty(); ++tries) {
        const int at = int(places.at(random.bounded(int(places.size()))));
        int end = at;
        while (end < line.size() && Digits.contains(line[end]))
            ++end;
        if (end == at || end - at > 45 || (end < line.size() && !line[end].isLetter() && line[end] != u' '))
            continue;
        return std::pair(at, u"HIHI"_s + NumberedFrame(5).mid(4, 46 - (end - at)));
    }
    return std::nullopt;
}

QStringList framesInsideLines(int count)
{
    QStringList lines;
    for (int n = 0; n < count; ++n)
        lines << u"DE G4XYZ "_s + NumberedFrame(n) + u" K"_s;
    return lines;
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
    void scanningEditAgreesWithTextRun_data();
    void scanningEditAgreesWithTextRun();
    void scanningRandomEditsAgreeWithTextRun_data();
    void scanningRandomEditsAgreeWithTextRun();
    void scanningKeyReadsOnlyNearbyLinesAndTheStore();
    void scanningEditAtAPlaceOfRestAgreesWithTextRun_data();
    void scanningEditAtAPlaceOfRestAgreesWithTextRun();
    void scanningEditsInsideLongLinesAgreeWithTextRun_data();
    void scanningEditsInsideLongLinesAgreeWithTextRun();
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

void TestFrameLineIndex::scanningEditAgreesWithTextRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("removed");
    QTest::addColumn<QStringList>("added");

    const QString frame = NumberedFrame(7);
    const QString head = u"QSB "_s + frame.left(30);
    const QString tail = frame.mid(30) + u" 73"_s;
    const QStringList spanning{u"CQ"_s, head, tail, u"K"_s};
    QString broken = tail;
    broken[3] = u'Z';
    QTest::newRow("digit of a frame spanning a line end made a letter")
            << spanning << 2 << 1 << QStringList{broken};
    QTest::newRow("head of a spanning frame typed into")
            << spanning << 1 << 1 << QStringList{head.left(10) + u"7"_s + head.mid(10)};
    QTest::newRow("line between head and tail") << spanning << 2 << 0 << QStringList{u"QRM"_s};
    QTest::newRow("line between head and tail taken out")
            << QStringList{u"CQ"_s, head, u"QRM"_s, tail} << 2 << 1 << QStringList();
    QTest::newRow("tail becomes a frame line") << spanning << 2 << 1 << QStringList{frame.mid(4)};
    QTest::newRow("line before the head, which ends in CR, taken out")
            << QStringList{u"CQ\r"_s, head + u'\r', tail} << 0 << 1 << QStringList();
    QTest::newRow("line after a last line ending in CR")
            << QStringList{u"CQ"_s, head + u'\r'} << 2 << 0 << QStringList{tail};

    const QString inside = u"DE G4XYZ HIH"_s + frame.mid(4) + u" K"_s;
    QTest::newRow("key makes a HIHI") << QStringList{u"CQ"_s, inside, u"K"_s} << 1 << 1
                                      << QStringList{u"DE G4XYZ HIHI"_s + frame.mid(4) + u" K"_s};
    QTest::newRow("key breaks a HIHI") << QStringList{u"CQ"_s, u"DE "_s + frame + u" K"_s} << 1 << 1
                                       << QStringList{u"DE HIH"_s + frame.mid(4) + u" K"_s};
    QTest::newRow("key makes a HIHI of a head") << QStringList{u"HIH"_s + frame.mid(4, 20), frame.mid(24)}
                                                << 0 << 1 << QStringList{u"HIHI"_s + frame.mid(4, 20)};

    const QStringList crowded = framesInsideLines(260);
    QTest::newRow("frame taken out beyond the store's 200") << crowded << 230 << 1 << QStringList{u"QRM"_s};
    QTest::newRow("frame added beyond the store's 200") << crowded << 250 << 0 << QStringList{inside};
    QTest::newRow("frame taken out before the store fills, one comes in")
            << crowded << 10 << 1 << QStringList();
    QTest::newRow("frames added before the store fills, the last ones go")
            << crowded << 0 << 0 << framesInsideLines(5);
    QTest::newRow("spanning frame at the store's last slot") << framesInsideLines(199) + spanning
                    + framesInsideLines(3) << 200 << 1 << QStringList{head.left(12)};

    QTest::newRow("all text deleted")
            << spanning + crowded << 0 << int(spanning.size() + crowded.size()) << QStringList{QString()};
}

void TestFrameLineIndex::scanningEditAgreesWithTextRun()
{
    QFETCH(QStringList, lines);
    QFETCH(int, first);
    QFETCH(int, removed);
    QFETCH(QStringList, added);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    compareScanWithTextRun(index, lines);
    if (QTest::currentTestFailed())
        return;

    lines.remove(first, removed);
    for (qsizetype i = 0; i < added.size(); ++i)
        lines.insert(first + i, added[i]);
    index.replaceLines(first, removed, added.size(), readerOf(lines));
    compareScanWithTextRun(index, lines);
}

void TestFrameLineIndex::scanningRandomEditsAgreeWithTextRun_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("startLines");
    QTest::newRow("from empty") << 11u << 0;
    QTest::newRow("from 40 lines") << 12u << 40;
    QTest::newRow("from 80 lines, keys only near each other") << 13u << 80;
    QTest::newRow("from 600 lines, over the store's 200") << 14u << 600;
}

void TestFrameLineIndex::scanningRandomEditsAgreeWithTextRun()
{
    QFETCH(quint32, seed);
    QFETCH(int, startLines);
    QRandomGenerator random(seed);
    QStringList lines;
    for (int i = 0; i < startLines; ++i)
        lines << randomScanLine(random, i);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));

    for (int edit = 0; edit < 400; ++edit) {
        // Keys in one line, as typed, and edits of whole lines, as pasted or
        // cut; the runs in between keep scans the index has made.
        if (!lines.isEmpty() && random.bounded(2) == 0) {
            const int n = int(random.bounded(int(lines.size())));
            randomKey(random, lines[n]);
            index.replaceLines(n, 1, 1, readerOf(lines));
        } else {
            const int first = random.bounded(int(lines.size()) + 1);
            const int removed = random.bounded(int(lines.size()) - first + 1) % 4;
            const int added = random.bounded(4);
            lines.remove(first, removed);
            for (int i = 0; i < added; ++i)
                lines.insert(first + i, randomScanLine(random, int(random.bounded(256))));
            index.replaceLines(first, removed, added, readerOf(lines));
        }
        if (edit % 3 != 0)
            continue;
        compareScanWithTextRun(index, lines);
        if (QTest::currentTestFailed()) {
            qWarning() << "after edit" << edit;
            return;
        }
    }
    compareScanWithTextRun(index, lines);
}

void TestFrameLineIndex::scanningKeyReadsOnlyNearbyLinesAndTheStore()
{
    // A frame inside each of 3000 lines: the first scanning run reads every
    // line once, and line 200, where the store is full, after line 199 again.
    // Then a key in line 2500 reads that line and its neighbours,
    // after the line before them (four lines), and the 200 lines that fill
    // the store.
    QStringList lines = framesInsideLines(3000);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    FrameStore store;
    int firstReads = 0;
    index.decodeScanning(store, readerOf(lines, &firstReads));
    QCOMPARE(firstReads, 3001);

    lines[2500].insert(3, u'7');
    index.replaceLines(2500, 1, 1, readerOf(lines));
    int reads = 0;
    const RunSummary summary = index.decodeScanning(store, readerOf(lines, &reads));
    QCOMPARE(reads, 4 + 200);
    QCOMPARE(summary.frames, 200);
    QCOMPARE(summary.skipped, 2800);
    QCOMPARE(summary.insideLongerLines, 3000);
}

namespace {

// A line of 40,000 characters with text at from: the index keeps a place of
// rest every 4096 characters where nothing is under way.
QString longLineWith(int from, const QString &text)
{
    QString line = QString(from, u'x') + text;
    return line + QString(40'000 - line.size(), u'x');
}

} // namespace

// Changes that begin something just before a place where the scanner rested,
// which goes on past it: the place no longer holds, and the run reads on to
// the next. And a change of the line before, which may carry a frame into a
// long line's start.
void TestFrameLineIndex::scanningEditAtAPlaceOfRestAgreesWithTextRun_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("at"); // -1: line n is replaced by added
    QTest::addColumn<int>("removed");
    QTest::addColumn<QString>("added");
    QTest::addColumn<int>("framesAfter");

    const QString digits = NumberedFrame(3).mid(4);
    QTest::newRow("mark typed before digits that run over a place")
            << QStringList{longLineWith(4076, u" "_s + digits + u" "_s)} << 0 << 4077 << 0 << u"HIHI"_s << 1;
    QTest::newRow("half a mark typed before the other half at a place")
            << QStringList{longLineWith(4096, u"HI"_s + digits + u" "_s)} << 0 << 4094 << 2 << u"HI"_s << 1;
    QTest::newRow("mark of a frame over a place broken")
            << QStringList{longLineWith(4080, u" HIHI"_s + digits + u" "_s)} << 0 << 4082 << 1 << QString()
            << 0;
    QTest::newRow("digit typed into a frame over a place")
            << QStringList{longLineWith(4080, u" HIHI"_s + digits + u" "_s)} << 0 << 4100 << 0 << u"7"_s << 0;
    QTest::newRow("frame typed over the line's last place")
            << QStringList{longLineWith(36'860, u" "_s)} << 0 << 36'861 << 0 << NumberedFrame(4) << 1;
    const QString tail = longLineWith(0, digits.mid(20) + u" "_s);
    QTest::newRow("line before made to carry a frame into a long line")
            << QStringList{u"QSB"_s, tail} << 0 << -1 << 0 << u"QSB HIHI"_s + digits.left(20) << 1;
    QTest::newRow("line before no longer carrying a frame into a long line")
            << QStringList{u"QSB HIHI"_s + digits.left(20), tail} << 0 << -1 << 0 << u"QSB"_s << 0;
    QTest::newRow("long line with no frame passed by after a head that stops at its start")
            << QStringList{u"DE "_s + NumberedFrame(1) + u" QSB HIHI"_s + digits.left(20),
                           longLineWith(36'864, digits.mid(20) + u" "_s),
                           u"DE "_s + NumberedFrame(2) + u" K"_s}
            << 2 << -1 << 0 << u"DE "_s + NumberedFrame(6) + u" K"_s << 2;
    QTest::newRow("start of a long line that a frame goes on into, changed")
            << QStringList{u"QSB HIHI"_s + digits.left(20), tail} << 1 << 3 << 1 << QString() << 0;
}

void TestFrameLineIndex::scanningEditAtAPlaceOfRestAgreesWithTextRun()
{
    QFETCH(QStringList, lines);
    QFETCH(int, n);
    QFETCH(int, at);
    QFETCH(int, removed);
    QFETCH(QString, added);
    QFETCH(int, framesAfter);
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    compareScanWithTextRun(index, lines);
    if (at < 0) {
        lines[n] = added;
        index.replaceLines(n, 1, 1, readerOf(lines));
    } else {
        lines[n].replace(at, removed, added);
        index.replaceInLine(n, at, removed, added.size(), readerOf(lines));
    }
    compareScanWithTextRun(index, lines);
    if (QTest::currentTestFailed())
        return;
    FrameStore store;
    QCOMPARE(index.decodeScanning(store, readerOf(lines)).insideLongerLines, framesAfter);
}

void TestFrameLineIndex::scanningEditsInsideLongLinesAgreeWithTextRun_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<QList<int>>("lengths"); // of the lines at the start, 0 a short one
    QTest::addColumn<int>("editsPerRun"); // changes between two runs
    QTest::newRow("one line of 60 KB") << 21u << QList<int>{60'000} << 1;
    QTest::newRow("one line of 60 KB, several changes a run") << 22u << QList<int>{60'000} << 4;
    QTest::newRow("long lines between short ones, over the store's 200")
            << 23u << QList<int>{0, 40'000, 0, 30'000, 50'000, 0} << 1;
    QTest::newRow("long lines next to each other, several changes a run")
            << 24u << QList<int>{20'000, 20'000, 0, 20'000} << 3;
}

// Changes inside long lines that hold frames, as the box reports a key or a
// paste there; now and then whole lines change around them.
void TestFrameLineIndex::scanningEditsInsideLongLinesAgreeWithTextRun()
{
    QFETCH(quint32, seed);
    QFETCH(QList<int>, lengths);
    QFETCH(int, editsPerRun);
    QRandomGenerator random(seed);
    QStringList lines;
    for (int length : lengths)
        lines << (length > 0 ? randomLongLine(random, length) : randomScanLine(random, 7));
    FrameLineIndex index;
    index.replaceLines(0, 0, lines.size(), readerOf(lines));
    compareScanWithTextRun(index, lines);

    for (int edit = 1; edit <= 300 && !QTest::currentTestFailed(); ++edit) {
        const int n = int(random.bounded(int(lines.size())));
        if (lines[n].size() < 1000 && random.bounded(2) == 0) {
            // A short line before or after a long one, which may carry a
            // frame into it or end one begun there.
            lines[n] = randomScanLine(random, int(random.bounded(256)));
            index.replaceLines(n, 1, 1, readerOf(lines));
        } else if (const auto frame = frameOverAPlace(random, lines[n], index.restPlaces(n));
                   frame && random.bounded(3) == 0) {
            lines[n].insert(frame->first, frame->second);
            index.replaceInLine(n, frame->first, 0, frame->second.size(), readerOf(lines));
        } else {
            // A line end put in goes again soon, so that the line is one to
            // keep again.
            int at = randomPlace(random, lines[n]);
            const int lineEnd = int(lines[n].indexOf(QRegularExpression(u"[\r\n]"_s)));
            if (lineEnd >= 0 && random.bounded(2) == 0)
                at = lineEnd;
            const int removed
                    = qMin(int(lines[n].size()) - at,
                           random.bounded(8) == 0 ? int(random.bounded(3000)) : int(random.bounded(4)));
            const QString added = randomInsertion(random);
            lines[n].replace(at, removed, added);
            index.replaceInLine(n, at, removed, added.size(), readerOf(lines));
        }
        if (edit % editsPerRun == 0)
            compareScanWithTextRun(index, lines);
        if (QTest::currentTestFailed())
            qWarning() << "after edit" << edit;
    }
}

QTEST_GUILESS_MAIN(TestFrameLineIndex)
#include "tst_framelineindex.moc"
