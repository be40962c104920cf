// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/framescanfilter.h"
#include "decoding/framescanner.h"
#include "decoding/loglines.h"
#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"
#include "presentation/runtexts.h"
#include "testsupport.h"

#include <QBuffer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QString Data = TestData() + u"/scan"_s;
const QString Digits = u"A53CF01122330480124010010A647080992080817F00FF"_s;
const QString Other = u"0123456789ABCDEF0123456789ABCDEF0123456789ABCD"_s;

QString grouped(const QString &digits)
{
    QStringList pairs;
    for (qsizetype i = 0; i < digits.size(); i += 2)
        pairs << digits.sliced(i, 2);
    return pairs.join(u' ');
}

// "S " or "L " and the frame text of every frame of the run, in order.
QStringList framesOf(const FrameStore &store)
{
    QStringList frames;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &record = store.Frames(n);
        frames << (record.FoundByScan ? u"S "_s : u"L "_s) + record.FrameText;
    }
    return frames;
}

// Each frame of the run with the line its "HIHI" stands on and its source.
QStringList sourcesOf(const FrameStore &store)
{
    QStringList frames;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &record = store.Frames(n);
        frames << u"%1 %2 %3 %4"_s.arg(record.FoundByScan ? u"S"_s : u"L"_s)
                          .arg(record.SourceLine)
                          .arg(record.FrameText, record.SourceText);
    }
    return frames;
}

QString scanned(const QString &digits)
{
    return u"S HIHI "_s + grouped(digits);
}

QString own(const QString &digits)
{
    return u"L HIHI "_s + grouped(digits);
}

std::optional<RunSummary> decodeBytes(QByteArray bytes, FrameStore &store, ScanMode mode)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeTelemetryDevice(buffer, store, nullptr, mode);
}

// The byte reader finds in text, as bytes, the frames (sources and line numbers
// included) and the counts a text run with scan mode on found there, and
// counts the same with scan mode off.
void byteRunsAgreeWith(const QString &text, const FrameStore &fromText, const RunSummary &textRun)
{
    FrameStore fromFile;
    const auto fileRun = decodeBytes(text.toUtf8(), fromFile, ScanMode::On);
    QVERIFY(fileRun);
    QCOMPARE(sourcesOf(fromFile), sourcesOf(fromText));
    QCOMPARE(fileRun->insideLongerLines, textRun.insideLongerLines);
    QCOMPARE(fileRun->skipped, textRun.skipped);

    FrameStore off;
    const auto counted = decodeBytes(text.toUtf8(), off, ScanMode::Off);
    QVERIFY(counted);
    QCOMPARE(counted->insideLongerLines, textRun.insideLongerLines);
}

// About 700 KB of what a Morse decoder writes around frames: noise, broken
// frames, frames inside longer lines and broken over a line end, escapes and
// slashed zeros, a few frame lines.
QString decoderLog(quint32 seed, const QString &end)
{
    QRandomGenerator rng(seed);
    const QStringList noise = {u"CQ CQ DE DL0XYZ PA3GHI K"_s,
                               u"E T EE"_s,
                               u"12:00:01  QSB  S5"_s,
                               u"HI"_s,
                               u"HI HI"_s,
                               u"hi "_s,
                               QString(),
                               u"VVV DE VORNAK"_s,
                               u"H"_s,
                               u"5NN"_s};
    QString text;
    while (text.size() < 700'000) {
        const int kind = int(rng.bounded(40));
        const QString digits = grouped(NumberedFrame(int(rng.bounded(256))).sliced(4));
        if (kind < 30) {
            text += noise[rng.bounded(noise.size())];
        } else if (kind < 32) {
            text += u"HIHI "_s + digits.first(int(rng.bounded(digits.size())));
        } else if (kind == 32) {
            text += u"RX: hihi "_s + digits + u" de VORNAK"_s;
        } else if (kind == 33) {
            const int split = 2 + 3 * int(rng.bounded(20));
            text += u"x HIHI "_s + digits.first(split) + end + digits.sliced(split + 1);
        } else if (kind == 34) {
            text += u"HIHI "_s + QString(digits).replace(u'0', u"<195><152>"_s);
        } else if (kind == 35) {
            text += u"HI HI "_s + QString(digits).replace(u'0', QChar(SlashedZero));
        } else if (kind == 36) {
            // As short as a frame broken over a line end can be.
            const QString raw = NumberedFrame(int(rng.bounded(256))).sliced(4);
            const int split = 2 * int(1 + rng.bounded(20));
            text += u"HIHI"_s + raw.first(split) + end + raw.sliced(split);
            // And as a decoder that writes no word gaps ends one.
            text += end + u"HIHI"_s + raw + u"VVV"_s;
        } else if (kind == 37 && rng.bounded(4) == 0) {
            text += NumberedFrame(int(rng.bounded(256)));
        } else {
            for (int n = 40 + int(rng.bounded(120)); n > 0; --n)
                text += u"0123456789ABCDEFHIZ "_s[rng.bounded(20)];
        }
        text += end;
    }

    return text;
}

} // namespace

class TestFrameScanner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitSunAngleTable(); }
    void programLogs_data();
    void programLogs();
    void rules_data();
    void rules();
    void prefilterPassesEveryFrame_data() { rules_data(); }
    void prefilterPassesEveryFrame();
    void zeroBytesOfBothEncodings_data();
    void zeroBytesOfBothEncodings();
    void whereTheFrameStood();
    void slotOfAFoundFrameReusedByAFrameLine();
    void framesBeyondCapacity();
    void joinAcrossReadBlocks();
    void lineRuleFramesAlwaysFoundInOrder();
    void lineNumbersAfterManyLines_data();
    void lineNumbersAfterManyLines();
    void fileAndTextRunsAgreeOnBigLogs_data();
    void fileAndTextRunsAgreeOnBigLogs();
    void marksAtEveryPlaceOfAChunk_data();
    void marksAtEveryPlaceOfAChunk();
    void marksInLinesOfKilobytes_data();
    void marksInLinesOfKilobytes();
    void longLinesPassedByTheirSize();
    void gigabyteLineKeepsMemoryFlat();
    void atRest_data();
    void atRest();
    void readingOnFromARestingPlace();
};

void TestFrameScanner::programLogs_data()
{
    QTest::addColumn<QString>("log");
    QTest::newRow("fldigi, Log all RX/TX text") << u"fldigi-rx.log"_s;
    QTest::newRow("fldigi, receive pane saved") << u"fldigi-saved.txt"_s;
    QTest::newRow("multimon-ng MORSE_CW") << u"multimon-ng.txt"_s;
    QTest::newRow("SatNOGS message sink") << u"satnogs.txt"_s;
    QTest::newRow("wrapped at 64 columns") << u"wrapped.txt"_s;
    QTest::newRow("typed by ear") << u"by-ear.txt"_s;
    // Three of them were lost: no blank came after their 46th digit.
    QTest::newRow("morse2ascii, no word gaps") << u"morse2ascii.txt"_s;
    // The frame with a byte split by a fade was taken with a wrong byte.
    QTest::newRow("multimon-ng, a byte split by a fade") << u"multimon-ng-fade.txt"_s;
}

void TestFrameScanner::programLogs()
{
    QFETCH(QString, log);
    const QString path = Data + u'/' + log;
    const QStringList expected
            = QString::fromUtf8(ReadAll(Data + u'/' + log.section(u'.', 0, 0) + u".frames"_s))
                      .split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!expected.isEmpty());
    const QStringList ownLines = expected.filter(QRegularExpression(u"^L "_s));
    const int inside = int(expected.size() - ownLines.size());

    FrameStore store;
    const auto on = DecodeTelemetryFile(path, store, nullptr, ScanMode::On);
    QVERIFY(on);
    QCOMPARE(framesOf(store), expected);
    QCOMPARE(on->foundByScan, inside);
    QCOMPARE(on->insideLongerLines, qint64(inside));

    // The text run finds the same in the same text.
    FrameStore fromText;
    const RunSummary text = DecodeTelemetryText(QString::fromUtf8(ReadAll(path)), fromText, ScanMode::On);
    QCOMPARE(framesOf(fromText), expected);
    QCOMPARE(text.foundByScan, inside);

    // Scan mode off: the line rule's frames only, and the count of the others.
    FrameStore lineRule;
    const auto off = DecodeTelemetryFile(path, lineRule, nullptr, ScanMode::Off);
    QVERIFY(off);
    QCOMPARE(framesOf(lineRule), ownLines);
    QCOMPARE(off->foundByScan, 0);
    QCOMPARE(off->insideLongerLines, qint64(inside));
    const RunSummary textOff = DecodeTelemetryText(QString::fromUtf8(ReadAll(path)), fromText, ScanMode::Off);
    QCOMPARE(framesOf(fromText), ownLines);
    QCOMPARE(textOff.insideLongerLines, qint64(inside));

    // Without a hint to show, the same frames and no count.
    FrameStore uncounted;
    const auto lineRuleOnly = DecodeTelemetryFile(path, uncounted, nullptr, ScanMode::LineRuleOnly);
    QVERIFY(lineRuleOnly);
    QCOMPARE(framesOf(uncounted), ownLines);
    QCOMPARE(lineRuleOnly->insideLongerLines, qint64(0));
    QCOMPARE(lineRuleOnly->foundByScan, 0);
    const RunSummary textUncounted
            = DecodeTelemetryText(QString::fromUtf8(ReadAll(path)), fromText, ScanMode::LineRuleOnly);
    QCOMPARE(framesOf(fromText), ownLines);
    QCOMPARE(textUncounted.insideLongerLines, qint64(0));
}

void TestFrameScanner::rules_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("frames");

    const QString frame = u"HIHI "_s + grouped(Digits);
    QTest::newRow("behind a header, at the end of the text")
            << u"RX 435795700 : CW (2026-03-05 10:12Z): "_s + frame << QStringList{scanned(Digits)};
    QTest::newRow("lower case, a blank between the two HI")
            << u"vvv hi hi "_s + Digits.toLower() + u" k"_s << QStringList{scanned(Digits)};
    QTest::newRow("HI before the mark") << u"vvv HI hi HIHI "_s + Digits + u" k HIHIHI"_s + Other
                                        << QStringList{scanned(Digits), scanned(Other)};
    QTest::newRow("no blank inside a HI") << u"vvv h i hi "_s + Digits + u" k"_s << QStringList{};
    QTest::newRow("a mark across a line end") << u"vvv hi\nhi "_s + Digits + u" k"_s << QStringList{};
    QTest::newRow("frames run together, the first ending in C") << u"x HIHI"_s + Other.first(45) + u"CHIHI"_s
                    + Digits << QStringList{scanned(Other.first(45) + u'C'), scanned(Digits)};
    QTest::newRow("a 47th digit right after the 46th") << u"x HIHI"_s + Digits + u"7 y"_s << QStringList{};
    // Decoders that write no word gaps (morse2ascii): none of these was found.
    QTest::newRow("no word gaps, VVV and QST after the 46th digit") << u"VVVDEVORNAKHIHI"_s + Digits
                    + u"VVVHIHI"_s + Other + u"QSTK"_s << QStringList{scanned(Digits), scanned(Other)};
    QTest::newRow("a lower-case letter right after the 46th digit")
            << u"x hihi"_s + Digits.toLower() + u"k y"_s << QStringList{scanned(Digits)};
    QTest::newRow("H after the 46th digit but no HIHI")
            << u"x HIHI"_s + Digits + u"HIHX"_s << QStringList{scanned(Digits)};
    QTest::newRow("DE right after the 46th digit is a 47th digit")
            << u"x HIHI"_s + Digits + u"DEVORNAK"_s << QStringList{};
    QTest::newRow("\u00d6 right after the 46th digit")
            << u"x HIHI"_s + Digits + u"\u00d6 y"_s << QStringList{};
    QTest::newRow("* right after the 46th digit") << u"x HIHI"_s + Digits + u"* y"_s << QStringList{};

    // Groups of digits between blanks.
    const QString pairs = grouped(Digits);
    // multimon-ng's "3F FE 03 E D 31": a fade ate the "1" of "18" and the "8"
    // was read as "D"; taken, the byte read "ED".
    QTest::newRow("a byte split by a fade")
            << u"x HIHI "_s + QString(pairs).insert(10, u' ') + u" y"_s << QStringList{};
    QTest::newRow("an odd group joined to the next")
            << u"x HIHI "_s + QString(pairs).remove(5, 1).insert(4, u' ') + u" y"_s << QStringList{};
    QTest::newRow("groups of four digits") << u"x HIHI "_s + QString(Digits).insert(44, u' ').insert(4, u' ')
                    + u" y"_s << QStringList{scanned(Digits)};
    QTest::newRow("a byte split by a line end is one group") << u"x HIHI "_s + pairs.first(31) + u'\n'
                    + pairs.sliced(31) + u" y"_s << QStringList{scanned(Digits)};
    QTest::newRow("a byte group lost, DE read as the last byte") << u"x "_s + frame.chopped(3)
                    + u" DE VORNAK"_s << QStringList{scanned(Digits.chopped(2) + u"DE"_s)};
    QTest::newRow("45 digits") << u"x HIHI "_s + Digits.chopped(1) + u" y"_s << QStringList{};
    QTest::newRow("HIHI inside the digits starts again")
            << u"x HIHI 12 34 HIHI "_s + Digits + u" y"_s << QStringList{scanned(Digits)};
    QTest::newRow("slashed zeros") << u"x hihi "_s + QString(Digits).replace(u'0', u"\u00d8"_s).toLower()
                    + u" y"_s << QStringList{scanned(Digits)};

    // fldigi's escapes of bytes 128 to 255.
    const QString escapedZero = QString(Digits).replace(u'0', u"<195><152>"_s);
    QTest::newRow("fldigi escapes of Ø")
            << u"x HIHI "_s + escapedZero + u" y"_s << QStringList{scanned(Digits)};
    QTest::newRow("fldigi escapes of ø")
            << u"x HIHI "_s + QString(Digits).replace(u'0', u"<195><184>"_s) << QStringList{scanned(Digits)};
    QTest::newRow("fldigi escapes of Ö are no zero")
            << u"x HIHI "_s + QString(Digits).replace(u'0', u"<195><150>"_s) << QStringList{};
    QTest::newRow("a lone escape") << u"x HIHI "_s + QString(Digits).replace(u'0', u"<195>"_s)
                                   << QStringList{};
    QTest::newRow("an escape below 128")
            << u"x HIHI "_s + QString(Digits).replace(u'0', u"<48>"_s) << QStringList{};
    QTest::newRow("multimon-ng's failed characters") << u"HIHI"_s + Digits.first(20) + u"<ERR_10>"_s
                    + Digits.sliced(21) + u" HIHI"_s + Digits.first(30) + u"<._.._>"_s
                    + Digits.sliced(31) << QStringList{};
    QTest::newRow("* and Ö are no digits") << u"x HIHI "_s + Digits.first(10) + u'*' + Digits.sliced(11)
                    + u" HIHI "_s + Digits.first(10) + u"\u00d6"_s
                    + Digits.sliced(11) << QStringList{};
    QTest::newRow("an unclosed < is an ordinary character")
            << u"x HIHI 12 <HIHI "_s + grouped(Digits) + u" and < 3"_s << QStringList{scanned(Digits)};

    // A frame broken over a line end.
    const QString head = u"1015z hihi "_s + grouped(Digits).first(35);
    const QString tail = grouped(Digits).sliced(35);
    QTest::newRow("broken over LF") << head + u'\n' + tail + u"  qsb"_s << QStringList{scanned(Digits)};
    QTest::newRow("broken over CR LF") << head + u"\r\n"_s + tail << QStringList{scanned(Digits)};
    QTest::newRow("not over an empty line") << head + u"\n\n"_s + tail << QStringList{};
    QTest::newRow("not over two line ends")
            << u"x HIHI "_s + Digits.first(10) + u'\n' + Digits.sliced(10, 20) + u'\n' + Digits.sliced(30)
            << QStringList{};
    QTest::newRow("not past the next HIHI, whose frame stands")
            << u"1016z hihi a5 3c 7f\nx hihi "_s + Other + u" y"_s << QStringList{scanned(Other)};
    QTest::newRow("not into a frame line") << u"1016z hihi a5 3c 7f\n"_s + Other << QStringList{own(Other)};
    QTest::newRow("not out of a frame line")
            // 46 characters, so the line rule puts "HIHI" in front of them.
            << u"12HIHI"_s + Digits.first(40) + u'\n' + Digits.sliced(40) + u" y"_s
            << QStringList{own(u"12HIHI"_s + Digits.first(40))};
    QTest::newRow("a frame line inside the text stays its own frame")
            << u"x HIHI "_s + Other + u"\n"_s + frame + u"\ny HIHI"_s + Digits
            << QStringList{scanned(Other), own(Digits), scanned(Digits)};
}

void TestFrameScanner::rules()
{
    QFETCH(QString, text);
    QFETCH(QStringList, frames);

    FrameStore store;
    const RunSummary summary = DecodeTelemetryText(text, store, ScanMode::On);
    QCOMPARE(framesOf(store), frames);
    QCOMPARE(summary.foundByScan, int(frames.filter(QRegularExpression(u"^S "_s)).size()));

    FrameStore fromBytes;
    QVERIFY(decodeBytes(text.toUtf8(), fromBytes, ScanMode::On));
    QCOMPARE(framesOf(fromBytes), frames);
}

// The byte reader's pre-filter, asked at the "HI" where each frame the
// scanner finds begins, lets it through: whatever it refuses, the scanner is
// never woken for.
void TestFrameScanner::prefilterPassesEveryFrame()
{
    QFETCH(QString, text);
    FrameStore store;
    DecodeTelemetryText(text, store, ScanMode::On);
    const QByteArray bytes = text.toUtf8() + QByteArray(64, '\0');
    const char *const end = bytes.constData() + bytes.size() - 64;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &frame = store.Frames(n);
        if (!frame.FoundByScan)
            continue;
        // Where its source stands in the text: blanks were shortened to one
        // and a line end written as LF.
        QString pattern;
        for (const QChar c : frame.SourceText)
            pattern += c == u' ' ? u" +"_s
                    : c == u'\n' ? u" *(\r\n|\n|\r) *"_s
                                 : QRegularExpression::escape(QString(c));
        const qsizetype at = text.indexOf(QRegularExpression(pattern));
        QVERIFY2(at >= 0, qPrintable(frame.SourceText));
        const char *const mark = bytes.constData() + text.first(at).toUtf8().size();
        const char *lineEnd = mark;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r')
            ++lineEnd;
        QVERIFY2(logbytes::mayBeginMark(mark), qPrintable(frame.SourceText));
        QVERIFY2(logbytes::mayBeginFrame(mark, lineEnd, end), qPrintable(frame.SourceText));
    }
}

void TestFrameScanner::zeroBytesOfBothEncodings_data()
{
    QTest::addColumn<QByteArray>("zero");
    QTest::addColumn<bool>("isZero");
    QTest::newRow("UTF-8 Ø") << QByteArray("\xC3\x98") << true;
    QTest::newRow("UTF-8 ø") << QByteArray("\xC3\xB8") << true;
    QTest::newRow("Windows-1252 Ø") << QByteArray("\xD8") << true;
    QTest::newRow("Windows-1252 ø") << QByteArray("\xF8") << true;
    QTest::newRow("UTF-8 Ö") << QByteArray("\xC3\x96") << false;
    QTest::newRow("UTF-8 letter with a D8 lead byte") << QByteArray("\xD8\xA7") << false;
    QTest::newRow("Windows-1252 Ã") << QByteArray("\xC3") << false;
}

void TestFrameScanner::zeroBytesOfBothEncodings()
{
    QFETCH(QByteArray, zero);
    QFETCH(bool, isZero);
    QByteArray bytes = "x HIHI " + Digits.toLatin1().replace('0', zero) + " y";
    FrameStore store;
    QVERIFY(decodeBytes(bytes, store, ScanMode::On));
    QCOMPARE(framesOf(store), isZero ? QStringList{scanned(Digits)} : QStringList{});
}

void TestFrameScanner::whereTheFrameStood()
{
    const QString text = u"1012z vvv\n1015z hi hi  "_s + grouped(Digits).first(35).toLower() + u"\n "_s
            + grouped(Digits).sliced(35) + u"\nx HIHI"_s + QString(Other).replace(u'0', u"<195><152>"_s);
    FrameStore store;
    DecodeTelemetryText(text, store, ScanMode::On);
    QCOMPARE(store.FrameCount(), 2);
    QCOMPARE(store.Frames(1).SourceLine, qint64(2));
    QCOMPARE(store.Frames(1).SourceText,
             u"hi hi "_s + grouped(Digits).first(35).toLower() + u"\n"_s + grouped(Digits).sliced(36));
    QCOMPARE(FrameSourceText(store.Frames(1)),
             u"Found inside line 2: hi hi "_s + grouped(Digits).first(35).toLower() + u" / "_s
                     + grouped(Digits).sliced(36));
    QCOMPARE(store.Frames(2).SourceLine, qint64(4));
    QCOMPARE(store.Frames(2).SourceText, u"HIHI"_s + QString(Other).replace(u'0', u"<195><152>"_s));

    DecodeTelemetryText(u"vvv hi Hi hI "_s + Digits, store, ScanMode::On);
    QCOMPARE(store.Frames(1).SourceText, u"Hi hI "_s + Digits);
}

void TestFrameScanner::slotOfAFoundFrameReusedByAFrameLine()
{
    FrameStore store;
    DecodeTelemetryText(u"x HIHI "_s + Digits, store, ScanMode::On);
    QVERIFY(store.Frames(1).FoundByScan);
    DecodeTelemetryText(NumberedFrame(5), store, ScanMode::On);
    QVERIFY(!store.Frames(1).FoundByScan);
    QCOMPARE(store.Frames(1).SourceText, QString());
    QCOMPARE(FrameSourceText(store.Frames(1)), QString());
}

void TestFrameScanner::framesBeyondCapacity()
{
    // One line, as a program writes a long pass: 250 frames.
    const QString pass = u"RX: "_s + NumberedFrames(1, 250, u" "_s);
    FrameStore store;
    const RunSummary on = DecodeTelemetryText(pass, store, ScanMode::On);
    QCOMPARE(on.frames, 200);
    QCOMPARE(on.skipped, 50);
    QCOMPARE(on.foundByScan, 200);
    QCOMPARE(on.insideLongerLines, qint64(250));
    QCOMPARE(store.Frames(200).Values[20], 200.0);

    // A frame line first, then the line of 250: the frame line keeps slot 1.
    const auto file = decodeBytes((NumberedFrame(77) + u"\r\n"_s + pass).toLatin1(), store, ScanMode::On);
    QVERIFY(file);
    QCOMPARE(file->frames, 200);
    QCOMPARE(file->skipped, 51);
    QCOMPARE(file->foundByScan, 199);
    QVERIFY(!store.Frames(1).FoundByScan);
    QCOMPARE(store.Frames(1).Values[20], 77.0);
    QCOMPARE(store.Frames(2).Values[20], 1.0);
}

void TestFrameScanner::joinAcrossReadBlocks()
{
    // The reader takes the file in blocks of 256 KB; the CR LF that breaks
    // the frame is split by the edge of the first block.
    const int block = 256 * 1024;
    QByteArray bytes(block - 30, 'E');
    bytes += " HIHI " + Digits.first(22).toLatin1();
    QCOMPARE(bytes.size(), block - 1 - 1);
    bytes += " \r\n" + Digits.sliced(22).toLatin1() + " DE VORNAK HIHI" + QByteArray(300000, ' ')
            + Other.toLatin1();
    FrameStore store;
    const auto summary = decodeBytes(bytes, store, ScanMode::On);
    QVERIFY(summary);
    QCOMPARE(framesOf(store), (QStringList{scanned(Digits), scanned(Other)}));
}

// Random text as a Morse decoder might write it: noise, words, frames whole,
// damaged, run together or broken over lines, with and without the line ends
// that make frame lines. Whatever it holds, a scan keeps every frame of the
// line rule in its order, and adds exactly the frames the run without scan
// counted.
void TestFrameScanner::lineRuleFramesAlwaysFoundInOrder()
{
    QRandomGenerator rng(13);
    const QStringList pieces = {u"HIHI"_s,     u"hihi "_s,     u" "_s, u"  "_s, u"\n"_s, u"\r\n"_s,
                                u"\r"_s,       u"DE VORNAK"_s, u"E"_s, u"T"_s,  u"*"_s,  u"<195><152>"_s,
                                u"<ERR_10>"_s, u"\u00d8"_s,    u"<"_s, u"H"_s,  u"I"_s,  u"Z"_s};
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int parts = 1 + int(rng.bounded(40));
        for (int i = 0; i < parts; ++i) {
            const int kind = int(rng.bounded(6));
            if (kind == 0) {
                text += pieces[rng.bounded(pieces.size())];
            } else if (kind <= 2) {
                QString frame = NumberedFrame(int(rng.bounded(256)));
                if (rng.bounded(2))
                    frame = frame.sliced(4);
                if (rng.bounded(3) == 0)
                    frame.remove(int(rng.bounded(frame.size())), 1 + int(rng.bounded(3)));
                text += frame;
            } else {
                for (int n = int(rng.bounded(12)); n > 0; --n)
                    text += u"0123456789ABCDEF"_s[rng.bounded(16)];
            }
        }

        FrameStore off;
        const RunSummary lineRule = DecodeTelemetryText(text, off, ScanMode::Off);
        FrameStore on;
        const RunSummary scan = DecodeTelemetryText(text, on, ScanMode::On);

        const QStringList lineFrames = framesOf(off);
        QStringList ownInScan = framesOf(on).filter(QRegularExpression(u"^L "_s));
        QCOMPARE(ownInScan, lineFrames);
        QCOMPARE(scan.frames + scan.skipped,
                 lineRule.frames + lineRule.skipped + int(lineRule.insideLongerLines));
        QCOMPARE(scan.insideLongerLines, lineRule.insideLongerLines);
        QCOMPARE(scan.foundByScan, int(scan.insideLongerLines));

        FrameStore fromBytes;
        const auto bytes = decodeBytes(text.toUtf8(), fromBytes, ScanMode::On);
        QVERIFY(bytes);
        QCOMPARE(framesOf(fromBytes), framesOf(on));
    }
}

void TestFrameScanner::lineNumbersAfterManyLines_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("lines");
    // Lines the reader passes by in bulk, many of them across its read
    // blocks, before a frame inside a longer line and one broken over a line
    // end; their lines are counted all the same.
    QTest::newRow("LF, call signs with HI") << QByteArray("\n") << QByteArray("CQ DE PA3GHI K") << 100'000;
    QTest::newRow("CR LF") << QByteArray("\r\n") << QByteArray("E T EE") << 100'000;
    QTest::newRow("CR") << QByteArray("\r") << QByteArray("12:00:01  QSB  S5") << 100'000;
    QTest::newRow("empty lines") << QByteArray("\n") << QByteArray() << 300'000;
    QTest::newRow("empty lines, CR LF") << QByteArray("\r\n") << QByteArray() << 300'000;
    QTest::newRow("45 digits, one short of a frame line")
            << QByteArray("\n") << QByteArray(45, '7') << 20'000;
    QTest::newRow("broken frames, CR LF") << QByteArray("\r\n") << QByteArray("HIHI 3C F0 11") << 50'000;
    QTest::newRow("HI at the line's end") << QByteArray("\r") << QByteArray("VVV HI") << 50'000;
}

void TestFrameScanner::lineNumbersAfterManyLines()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(QByteArray, line);
    QFETCH(int, lines);

    QByteArray log;
    for (int i = 0; i < lines; ++i)
        log += line + lineEnd;
    const QByteArray digits = grouped(Digits).toLatin1();
    log += "RX: HIHI " + digits + " K" + lineEnd;
    log += "de VORNAK hihi " + digits.first(35) + lineEnd + digits.sliced(35) + " k" + lineEnd + "VVV";

    FrameStore store;
    const auto on = decodeBytes(log, store, ScanMode::On);
    QVERIFY(on);
    const QStringList expected{u"S %1 HIHI %2 HIHI %2"_s.arg(lines + 1).arg(QString::fromLatin1(digits)),
                               u"S %1 HIHI %2 hihi %3\n%4"_s.arg(lines + 2).arg(
                                       QString::fromLatin1(digits), QString::fromLatin1(digits.first(35)),
                                       QString::fromLatin1(digits.sliced(36)))};
    QCOMPARE(sourcesOf(store), expected);

    FrameStore fromText;
    DecodeTelemetryText(QString::fromLatin1(log), fromText, ScanMode::On);
    QCOMPARE(sourcesOf(fromText), expected);

    FrameStore off;
    const auto counted = decodeBytes(log, off, ScanMode::Off);
    QVERIFY(counted);
    QCOMPARE(counted->insideLongerLines, qint64(2));
    QCOMPARE(off.FrameCount(), 0);
}

// Logs of a few hundred KB, so that they span several read blocks, made of
// what a Morse decoder writes around frames: the byte reader, which passes
// most lines by without reading them, finds what the text reader finds, line
// numbers and sources included, and with scan mode off counts what it adds.
void TestFrameScanner::fileAndTextRunsAgreeOnBigLogs_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("LF") << QByteArray("\n") << 1u;
    QTest::newRow("CR LF") << QByteArray("\r\n") << 2u;
    QTest::newRow("CR") << QByteArray("\r") << 3u;
    QTest::newRow("LF, other seed") << QByteArray("\n") << 4u;
}

void TestFrameScanner::fileAndTextRunsAgreeOnBigLogs()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(quint32, seed);

    const QString text = decoderLog(seed, QString::fromLatin1(lineEnd));
    FrameStore fromText;
    const RunSummary textRun = DecodeTelemetryText(text, fromText, ScanMode::On);
    QVERIFY(textRun.foundByScan > 20);
    byteRunsAgreeWith(text, fromText, textRun);
}

// The byte reader tells where a frame's mark may begin from bit masks of
// 64-byte stretches, looking up to three bytes past the "HI" (the next
// stretch's, at its end). Each way a mark may begin, inside longer lines at
// every place of a stretch, among long lines whose "HI"s begin none: it
// finds and counts what the text run finds.
void TestFrameScanner::marksAtEveryPlaceOfAChunk_data()
{
    QTest::addColumn<QString>("mark");
    QTest::newRow("HIHI") << u"HIHI"_s;
    QTest::newRow("HI HI") << u"HI HI"_s;
    QTest::newRow("two blanks") << u"HI  HI"_s;
    QTest::newRow("lower and mixed case") << u"hi hI"_s;
}

void TestFrameScanner::marksAtEveryPlaceOfAChunk()
{
    QFETCH(QString, mark);
    QString text;
    for (int lead = 0; lead < 140; ++lead) {
        const QString digits = grouped(NumberedFrame(lead).sliced(4));
        text += u"CQ DE PA3GHI "_s + QString(lead % 67, u'Z') + mark + u' ' + digits + u" de VORNAK\n"_s;
        // Long lines, so that the reader looks at each, with "HI"s that begin
        // no mark right before the same places.
        text += QString(lead % 67, u'Z') + u" PA3GHI K HIT 5NN UR RST 599 HI OM 73 GL HI\n"_s;
        text += u"QSB HI "_s + QString(lead % 67, u'Y') + u"HI A HI\n"_s;
    }
    FrameStore fromText;
    const RunSummary textRun = DecodeTelemetryText(text, fromText, ScanMode::On);
    QCOMPARE(textRun.insideLongerLines, 140);
    byteRunsAgreeWith(text, fromText, textRun);
}

// In a line of kilobytes the byte reader looks at each mark only as far as
// a frame from it would go. Lines of noise with marks that begin no frame,
// and the ways a frame may still follow one.
void TestFrameScanner::marksInLinesOfKilobytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("inside"); // frames the scan finds inside longer lines

    QString noise;
    for (int i = 0; i < 60; ++i)
        noise += u"CQ HIHI 01 02 K HI HI 5NN PA3GHI  HI OM "_s;
    const QString digits = grouped(NumberedFrame(5).sliced(4));
    QTest::newRow("marks without frames") << noise + u'\n' + noise << 0;
    QTest::newRow("a frame after many marks") << noise + u"HIHI "_s + digits + u" K "_s + noise + u'\n' << 1;
    QTest::newRow("46 digits without blanks, a letter right after")
            << noise + u"HIHI"_s + NumberedFrame(7).sliced(4) + u"K"_s + noise + u'\n' << 1;
    QTest::newRow("a mark with a frame of 44 digits")
            << noise + u"HIHI "_s + digits.chopped(5) + u" K\n"_s << 0;
    QTest::newRow("a frame at the line's end, on to the next line")
            << noise + u"HIHI "_s + digits.left(30) + u'\n' + digits.sliced(30) + u" 73\n"_s << 1;
    QTest::newRow("the same over CR LF")
            << noise + u"HI HI "_s + digits.left(30) + u"\r\n"_s + digits.sliced(30) + u" 73\r\n"_s << 1;
    QTest::newRow("digits cut by a second line end")
            << noise + u"HIHI "_s + digits.left(30) + u"\n\n"_s + digits.sliced(30) + u" 73\n"_s << 0;
    QTest::newRow("blanks and escapes among the digits") << noise + u"hi  hi "_s + QString(3000, u' ')
                    + QString(digits).replace(u"00"_s, u"<195><152>0"_s) + u" K "_s + noise
                    + u'\n' << 1;
}

void TestFrameScanner::marksInLinesOfKilobytes()
{
    QFETCH(QString, text);
    QFETCH(int, inside);
    // The reader leaves a mark near the end of what it holds to the scanner:
    // the marks looked at here stand well before it.
    text += u"\n73 ES TU DE G4XYZ VA E E E E E E E E E E E E E E E E E E E E E E E E E E\n"_s;
    FrameStore fromText;
    const RunSummary textRun = DecodeTelemetryText(text, fromText, ScanMode::On);
    QCOMPARE(textRun.insideLongerLines, inside);
    byteRunsAgreeWith(text, fromText, textRun);
}

// The reader passes a line of 46 bytes or more that holds no mark by its
// count of bytes that are no blanks. A slashed zero in UTF-8 takes two bytes
// for one character, so a frame line that holds them has another count; and
// lines of 46 characters of noise, blanks aside, are frame lines by the rule.
void TestFrameScanner::longLinesPassedByTheirSize()
{
    QString text;
    for (int n = 0; n < 30; ++n) {
        text += u"CQ DE G4XYZ\n"_s;
        text += NumberedFrame(n).replace(u'0', QChar(SlashedZero)) + u'\n';
        text += NumberedFrame(n + 100).sliced(4).replace(u'0', QChar(SlashedZero)) + u'\n'; // no mark
        text += u"QSB 5NN PA3GHI RST 599 DE VORNAK OP TOM QTH JO31 K\n"_s; // 42 bytes besides blanks
        text += u"QSBS5NNPA3GHIRST599DEVORNAKOPTOMQTHJO31KUR 73 GL\n"_s; // 46
        text += u"12:00:%1  QSB  S5  73 73 73 73 73 73 73 73 73 73 73 73 73\n"_s.arg(n, 2, 10, QChar(u'0'));
    }
    FrameStore fromText;
    const RunSummary textRun = DecodeTelemetryText(text, fromText, ScanMode::On);
    QCOMPARE(textRun.frames, 90);
    byteRunsAgreeWith(text, fromText, textRun);
    for (const ScanMode mode : {ScanMode::Off, ScanMode::LineRuleOnly}) {
        FrameStore store;
        const auto run = decodeBytes(text.toUtf8(), store, mode);
        QVERIFY(run);
        QCOMPARE(run->frames, 90);
        QCOMPARE(sourcesOf(store), sourcesOf(fromText));
    }
}

void TestFrameScanner::gigabyteLineKeepsMemoryFlat()
{
    // 1 GB that is one line, with a frame at its end: the scan streams
    // through the line.
    RepeatedByteDevice device('T', qint64(1) << 30, " HIHI " + Digits.toLatin1() + " K");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(device, store, nullptr, ScanMode::On);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    QVERIFY(summary);
    QCOMPARE(framesOf(store), QStringList{scanned(Digits)});
    const long grownKb = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grownKb < 64 * 1024, qPrintable(u"peak memory grew by %1 KB"_s.arg(grownKb)));
}

void TestFrameScanner::atRest_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("rest");
    QTest::addColumn<int>("foundOrHeld");
    const QByteArray frame = NumberedFrame(3).toLatin1();
    QTest::newRow("noise") << QByteArray("CQ DE G4XYZ ") << true << 0;
    QTest::newRow("half a mark") << QByteArray("CQ HI") << false << 0;
    QTest::newRow("mark") << QByteArray("HIHI") << false << 0;
    QTest::newRow("digits after a mark") << QByteArray("HIHI 1B2C") << false << 0;
    QTest::newRow("46th digit, the frame not yet ended") << frame << false << 0;
    QTest::newRow("frame ended, held for the line's end") << frame + ' ' << true << 1;
    QTest::newRow("digits without a mark") << frame.mid(4) << true << 0;
    // Before anything is under way the scanner passes by all but "HI".
    QTest::newRow("bracket before any mark") << QByteArray("<19") << true << 0;
    QTest::newRow("bracket opened by the one that ended a frame's digits")
            << QByteArray("HIHI 1B <xx<12") << false << 0;
    QTest::newRow("escape of a character's first byte after a frame given up")
            << QByteArray("HIHI 1B <<195>") << false << 0;
    QTest::newRow("first byte of a slashed zero in UTF-8 among digits")
            << QByteArray("HIHI 1B\xC3") << false << 0;
}

// Where nothing is under way, the scanner may be left and a new one go on.
void TestFrameScanner::atRest()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, rest);
    QFETCH(int, foundOrHeld);
    FrameScanner scanner;
    scanner.feed(QByteArrayView(bytes));
    QCOMPARE(scanner.atRest(), rest);
    QCOMPARE(scanner.foundOrHeld(), foundOrHeld);
}

// From any place where the scanner rests, a new scanner reading the rest of
// the line finds the frames the first one finds after it.
void TestFrameScanner::readingOnFromARestingPlace()
{
    QRandomGenerator random(5);
    const QStringList pieces{NumberedFrame(1), u"HI HI "_s + NumberedFrame(2).mid(4),
                             u"HIHI 1B2C"_s,   u"<195><152>"_s,
                             u"<ERR_10>"_s,    u"<"_s,
                             u"E T EE "_s,     NumberedFrame(3).mid(4),
                             u"HIH"_s,         u" "_s};
    QString line;
    while (line.size() < 20'000)
        line += pieces.at(random.bounded(int(pieces.size())));
    FrameScanner whole;
    QList<std::pair<qsizetype, qint64>> places;
    for (qsizetype at = 0; at < line.size();) {
        const qsizetype next = qMin(line.size(), at + qsizetype(random.bounded(1, 40)));
        whole.feed(QStringView(line).sliced(at, next - at));
        at = next;
        if (whole.atRest())
            places.append({at, whole.foundOrHeld()});
    }
    whole.endLine(false);
    QVERIFY(places.size() > 100);
    QVERIFY(whole.found() > 50);
    for (qsizetype i = 0; i < places.size(); i += 7) {
        FrameScanner rest;
        rest.feed(QStringView(line).sliced(places[i].first));
        rest.endLine(false);
        QCOMPARE(places[i].second + rest.found(), whole.found());
    }
}

QTEST_GUILESS_MAIN(TestFrameScanner)
#include "tst_framescanner.moc"
