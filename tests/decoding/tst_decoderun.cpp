// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/loglines.h"
#include "decoding/logtext.h"
#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"
#include "decoding/windows1252.h"
#include "presentation/runtexts.h"
#include "testsupport.h"

#include <QBuffer>
#include <QDir>
#include <QRandomGenerator>
#include <QStringEncoder>

#include <QTemporaryDir>
#include <QTest>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QString Data = TestData();
const QString WorkedText = u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s;

} // namespace

class TestDecodeRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitSunAngleTable(); }
    void passFixtures_data();
    void passFixtures();
    void nearMisses();
    void fourLineFile();
    void textLineEnds_data();
    void textLineEnds();
    void typingFrameKeyByKey();
    void fewerFramesKeepTheOldSlots();
    void runWithoutFramesKeepsEverySlot();
    void logAfterRecordingForgetsItsSource_data();
    void logAfterRecordingForgetsItsSource();
    void framesBeyondCapacity();
    void frameLinesBeyondCapacityCounted_data();
    void frameLinesBeyondCapacityCounted();
    void unreadableFileLeavesStore_data();
    void unreadableFileLeavesStore();
    void longLineWithoutEndIsNoFrame();
    void blanksDoNotCountTowardsLength();
    void blanksInALineOfOneBlock_data();
    void blanksInALineOfOneBlock();
    void gigabyteLineKeepsMemoryFlat();
    void linesAcrossReadBlocks_data();
    void linesAcrossReadBlocks();
    void frameCutShortIsNoFrame();
    void fileAndTextAgree_data();
    void fileAndTextAgree();
    void lineShapesAroundTheRule_data();
    void lineShapesAroundTheRule();
    void progressAfterEachBlock();
    void progressStopsTheRead();
    void readsAsText_data();
    void readsAsText();
};

void TestDecodeRun::passFixtures_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("CR LF, Windows-1252") << u"pass-crlf.txt"_s;
    QTest::newRow("LF, UTF-8, no final line end") << u"pass-lf.txt"_s;
    QTest::newRow("lone CR") << u"pass-cr.txt"_s;
    QTest::newRow("UTF-8 then Windows-1252 appended") << u"pass-mixed.txt"_s;
    // It gave one bogus frame, a time stamp line read with its NULs.
    QTest::newRow("UTF-16 LE behind a byte-order mark, as Notepad saves it") << u"pass-utf16.txt"_s;
    // The frame after the padding stood on the line of the padding.
    QTest::newRow("NUL padding of a crashed logger") << u"pass-nul.txt"_s;
}

void TestDecodeRun::passFixtures()
{
    QFETCH(QString, file);
    FrameStore store;
    QString error;
    const auto summary = DecodeTelemetryFile(Data + u'/' + file, store, &error);
    QVERIFY2(summary, qPrintable(error));
    QCOMPARE(summary->frames, 3);
    QCOMPARE(summary->skipped, 0);
    QCOMPARE(store.FrameCount(), 3);
    QCOMPARE(store.Frames(1).FrameText, WorkedText);
    QCOMPARE(store.Frames(1).Values[19], 8193.0);
    QCOMPARE(store.Frames(2).FrameText, u"HIHI"_s + u" 00"_s.repeated(23));
    QCOMPARE(store.Frames(3).FrameText, u"HIHI"_s + u" FF"_s.repeated(23));
}

void TestDecodeRun::nearMisses()
{
    FrameStore store;
    const auto summary = DecodeTelemetryFile(Data + u"/near-misses.txt"_s, store, nullptr);
    QVERIFY(summary);
    // Only the line of non-hex fields is a frame; its channels read as zero bytes.
    QCOMPARE(store.FrameCount(), 1);
    QCOMPARE(store.Frames(1).FrameText, u"HIHI"_s + u" ZZ"_s.repeated(23));
    QCOMPARE(store.Frames(1).Values[25], -2000.0);
}

void TestDecodeRun::fourLineFile()
{
    QByteArray bytes
            = NumberedFrame(1).toLatin1() + "\r\n\r\nsome other text\r\n" + NumberedFrame(2).toLatin1();
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(store.FrameCount(), 2);
    QCOMPARE(store.Frames(1).Values[20], 1.0);
    QCOMPARE(store.Frames(2).Values[20], 2.0);
}

void TestDecodeRun::textLineEnds_data()
{
    QTest::addColumn<QString>("separator");
    QTest::addColumn<int>("frames");
    QTest::newRow("CR LF") << u"\r\n"_s << 3;
    QTest::newRow("LF, as Qt's text box gives it") << u"\n"_s << 3;
    QTest::newRow("lone CR") << u"\r"_s << 3;
    // The text box gives its separators as LF; in a file they are
    // characters, and the text run agrees with the file run.
    QTest::newRow("paragraph separator") << u"\u2029"_s << 0;
}

void TestDecodeRun::textLineEnds()
{
    QFETCH(QString, separator);
    QFETCH(int, frames);
    FrameStore store;
    const RunSummary summary = DecodeTelemetryText(NumberedFrames(1, 3, separator), store);
    QCOMPARE(summary.frames, frames);
    if (frames == 3)
        QCOMPARE(store.Frames(3).Values[20], 3.0);
}

void TestDecodeRun::typingFrameKeyByKey()
{
    const QString digits = u"A53CF01122330480124010010A647080992080817F00FF"_s;
    FrameStore store;
    QString typed;
    for (int i = 0; i < digits.size(); ++i) {
        typed += digits[i];
        DecodeTelemetryText(typed, store);
        QCOMPARE(store.FrameCount(), i == 45 ? 1 : 0);
        if (i % 5 == 0) {
            typed += u' '; // blanks typed in between do not count
            DecodeTelemetryText(typed, store);
            QCOMPARE(store.FrameCount(), i == 45 ? 1 : 0);
        }
    }
    QCOMPARE(store.Frames(1).FrameText, WorkedText);
    typed += u'7';
    DecodeTelemetryText(typed, store);
    QCOMPARE(store.FrameCount(), 0);
}

void TestDecodeRun::fewerFramesKeepTheOldSlots()
{
    FrameStore store;
    DecodeTelemetryText(NumberedFrames(1, 10), store);
    QCOMPARE(store.FrameCount(), 10);
    DecodeTelemetryText(NumberedFrames(101, 103), store);
    QCOMPARE(store.FrameCount(), 3);
    for (int n = 1; n <= 3; ++n)
        QCOMPARE(store.Frames(n).Values[20], 100.0 + n);
    for (int n = 4; n <= 10; ++n)
        QCOMPARE(store.Frames(n).Values[20], double(n));
}

void TestDecodeRun::runWithoutFramesKeepsEverySlot()
{
    FrameStore store;
    DecodeTelemetryText(NumberedFrames(1, 5), store);
    const RunSummary summary = DecodeTelemetryText(u"no telemetry here\r\nnor here"_s, store);
    QCOMPARE(summary.frames, 0);
    QCOMPARE(store.FrameCount(), 0);
    QCOMPARE(store.Frames(5).Values[20], 5.0);
    QCOMPARE(DecodeTelemetryText(QString(), store).frames, 0);
}

void TestDecodeRun::logAfterRecordingForgetsItsSource_data()
{
    QTest::addColumn<ScanMode>("mode");
    QTest::addColumn<QString>("text");
    QTest::newRow("frame lines") << ScanMode::Off << NumberedFrames(1, 2);
    QTest::newRow("frames found inside a line")
            << ScanMode::On << u"heard "_s + NumberedFrames(1, 2).replace(u'\n', u' ') + u" 73"_s;
}

// A recording's uncertain frame, taken, left its mark, time and confidence
// in the slot for the log's frame decoded there next.
void TestDecodeRun::logAfterRecordingForgetsItsSource()
{
    QFETCH(ScanMode, mode);
    QFETCH(QString, text);
    FrameStore store;
    {
        DecodeRun recording(store);
        for (int n = 1; n <= 2; ++n) {
            RecordedFrame frame;
            frame.frameLine = NumberedFrame(n).remove(u' ');
            frame.seconds = 60.0 * n;
            frame.confidence = 3.5;
            frame.certain = false;
            recording.addRecordedFrame(frame);
        }
    }
    QVERIFY(!store.Frames(1).Certain);
    QCOMPARE(DecodeTelemetryText(text, store, mode).frames, 2);
    for (int n = 1; n <= 2; ++n) {
        const FrameRecord &record = store.Frames(n);
        QVERIFY(record.Certain);
        QVERIFY(!record.FromRecording);
        QCOMPARE(record.SourceSeconds, 0.0);
        QCOMPARE(record.Confidence, 0.0);
    }
}

void TestDecodeRun::framesBeyondCapacity()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(u"long-pass.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(NumberedFrames(1, 250, u"\n"_s).toLatin1());
    file.close();

    FrameStore store;
    const auto summary = DecodeTelemetryFile(path, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(summary->frames, 200);
    QCOMPARE(summary->skipped, 50);
    QCOMPARE(store.FrameCount(), 200);
    QCOMPARE(store.Frames(200).Values[20], 200.0);
    QCOMPARE(SkippedFramesText(*summary), u"50 frames beyond 200 skipped"_s);

    const RunSummary text = DecodeTelemetryText(NumberedFrames(1, 201), store);
    QCOMPARE(text.frames, 200);
    QCOMPARE(text.skipped, 1);
}

void TestDecodeRun::unreadableFileLeavesStore_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("missing file") << u"gone.txt"_s;
    QTest::newRow("a folder") << u"folder.txt"_s;
    QTest::newRow("path through a file") << u"plain.txt/pass.txt"_s;
    // Read to its end before, as an empty log.
    QTest::newRow("a link to /dev/null") << u"null.log"_s;
}

void TestDecodeRun::unreadableFileLeavesStore()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"folder.txt"_s));
    QFile plain(dir.filePath(u"plain.txt"_s));
    QVERIFY(plain.open(QIODevice::WriteOnly));
    plain.close();
    QVERIFY(QFile::link(u"/dev/null"_s, dir.filePath(u"null.log"_s)));

    FrameStore store;
    DecodeTelemetryText(NumberedFrames(1, 4), store);
    QString error;
    const QString path = dir.filePath(relativePath);
    QVERIFY(!DecodeTelemetryFile(path, store, &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QCOMPARE(store.FrameCount(), 4);
    QCOMPARE(store.Frames(4).Values[20], 4.0);
}

void TestDecodeRun::longLineWithoutEndIsNoFrame()
{
    // 8 MB of hex digits with no line end, then nothing: no frame, and the
    // reader does not need to hold the line to find that out.
    QByteArray bytes = NumberedFrame(7).toLatin1() + "\n" + QByteArray(8 << 20, 'A');
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(summary->frames, 1);
    QCOMPARE(store.Frames(1).Values[20], 7.0);
}

void TestDecodeRun::blanksDoNotCountTowardsLength()
{
    QByteArray bytes = QByteArray(1 << 20, ' ') + NumberedFrame(9).toLatin1() + QByteArray(5000, ' ');
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    QVERIFY(DecodeTelemetryDevice(buffer, store, nullptr));
    QCOMPARE(store.FrameCount(), 1);
    QCOMPARE(store.Frames(1).Values[20], 9.0);
}

void TestDecodeRun::blanksInALineOfOneBlock_data()
{
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("gap"); // blanks between two digits
    QTest::addColumn<QByteArray>("more"); // after the frame, before the trailing blanks
    QTest::addColumn<int>("frames");
    QTest::newRow("blanks before") << 3000 << 1 << QByteArray() << 1;
    QTest::newRow("blanks between the digits") << 0 << 60 << QByteArray() << 1;
    QTest::newRow("a character too many, far on") << 0 << 60 << QByteArray("E") << 0;
    QTest::newRow("words after it among blanks") << 3000 << 1 << QByteArray(" EE  T").repeated(40) << 0;
}

// A line of thousands of bytes inside one read block is told from a frame
// line by its bytes that are no blanks, wherever they stand in it.
void TestDecodeRun::blanksInALineOfOneBlock()
{
    QFETCH(int, lead);
    QFETCH(int, gap);
    QFETCH(QByteArray, more);
    QFETCH(int, frames);

    const QByteArray frame = NumberedFrame(9).toLatin1();
    QByteArray line = QByteArray(lead, ' ') + frame.first(4);
    for (qsizetype i = 4; i < frame.size(); ++i)
        line += QByteArray(gap, ' ') + frame[i];
    line += QByteArray(2000, ' ') + more + QByteArray(2000, ' ');
    QByteArray bytes = "VVV\n" + line + "\nDE VORNAK\n";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(summary->frames, frames);
}

void TestDecodeRun::gigabyteLineKeepsMemoryFlat()
{
    // 1 GB with no line end, then a frame: the reader streams past the line
    // instead of holding it.
    RepeatedByteDevice device('T', qint64(1) << 30, "\n" + NumberedFrame(3).toLatin1() + "\n");
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(device, store, nullptr);
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    QVERIFY(summary);
    QCOMPARE(summary->frames, 1);
    QCOMPARE(store.Frames(1).Values[20], 3.0);
    const long grownKb = after.ru_maxrss - before.ru_maxrss;
    QVERIFY2(grownKb < 64 * 1024, qPrintable(u"peak memory grew by %1 KB"_s.arg(grownKb)));
}

void TestDecodeRun::linesAcrossReadBlocks_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QByteArray>("lineEnd");
    // The reader takes the file in blocks of 256 KB.
    const int block = 256 * 1024;
    QTest::newRow("frame split by a block edge") << block - 20 << QByteArray("\n");
    QTest::newRow("CR LF split by a block edge") << block - 50 << QByteArray("\r\n");
    QTest::newRow("frame starts on the edge") << block << QByteArray("\r");
    QTest::newRow("blanks across the edge") << block - 60 << QByteArray("\n");
}

void TestDecodeRun::linesAcrossReadBlocks()
{
    QFETCH(int, offset);
    QFETCH(QByteArray, lineEnd);

    // Padding lines of 99 bytes each, then the frame line at offset.
    QByteArray bytes;
    while (bytes.size() + 100 <= offset)
        bytes += QByteArray(99, 'E') + lineEnd.back();
    bytes += QByteArray(offset - bytes.size(), 'T');
    bytes += lineEnd + u"hihi %1"_s.arg(NumberedFrame(42).sliced(4)).toLatin1().replace("0", " 0") + lineEnd;
    bytes += QByteArray(300000, 'x') + lineEnd + NumberedFrame(43).toLatin1();

    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(summary->frames, 2);
    QCOMPARE(store.Frames(1).Values[20], 42.0);
    QCOMPARE(store.Frames(2).Values[20], 43.0);
}

void TestDecodeRun::frameLinesBeyondCapacityCounted_data()
{
    QTest::addColumn<QByteArray>("line"); // a frame line as a decoder wrote it
    QTest::addColumn<int>("skipped"); // of 100 such lines after 200 frames
    const QByteArray frame = NumberedFrame(7).toLatin1();
    const QByteArray slashed = QByteArray(frame).replace("0", "\xC3\x98");
    QTest::newRow("plain") << frame << 100;
    QTest::newRow("slashed zeros in UTF-8") << slashed << 100;
    QTest::newRow("small slashed zeros, lower case, blanks")
            << "hihi " + frame.sliced(4).toLower().replace("0", " \xC3\xB8") << 100;
    QTest::newRow("slashed zeros of Windows-1252") << QByteArray(frame).replace("0", "\xD8") << 100;
    QTest::newRow("a blank inside a slashed zero's bytes")
            << QByteArray(slashed).replace("\xC3\x98", "\xC3 \x98") << 100;
    // The rule counts characters; a letter in a digit's place is read in full.
    QTest::newRow("a letter beyond ASCII for two digits")
            << QByteArray(slashed).replace(4, 2, "\xC3\x9F") << 100;
    QTest::newRow("Windows-1252 before a digit") << QByteArray(frame).replace(10, 1, "\xC3") << 100;
    QTest::newRow("one character short") << QByteArray(slashed).chopped(2) << 0;
    QTest::newRow("the mark twice") << "HIHI" + slashed.first(slashed.size() - 4) << 0;
}

// Frame lines after the store is full are only counted, most of them without
// being decoded; the count is the one a full read gives.
void TestDecodeRun::frameLinesBeyondCapacityCounted()
{
    QFETCH(QByteArray, line);
    QFETCH(int, skipped);

    QByteArray log = NumberedFrames(1, 200, u"\n"_s).toLatin1();
    for (int i = 0; i < 100; ++i)
        log += "\n" + line;
    QBuffer buffer(&log);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    QVERIFY(summary);
    QCOMPARE(summary->frames, 200);
    QCOMPARE(summary->skipped, skipped);

    // The same line in a store with room is decoded whole.
    QBuffer alone(&line);
    QVERIFY(alone.open(QIODevice::ReadOnly));
    const auto first = DecodeTelemetryDevice(alone, store, nullptr);
    QVERIFY(first);
    QCOMPARE(first->frames, skipped / 100);
}

// The cut line once became a frame with bytes 1 and 2 "HI" and the rest
// shifted: a battery of 1.1 V beside the real frame's 12.1 V.
void TestDecodeRun::frameCutShortIsNoFrame()
{
    const QString path = Data + u"/cut-short.txt"_s;
    FrameStore fromFile;
    const auto summary = DecodeTelemetryFile(path, fromFile, nullptr);
    QVERIFY(summary);
    FrameStore fromText;
    DecodeTelemetryText(QString::fromLatin1(ReadAll(path)), fromText);
    for (const FrameStore *store : {&fromFile, &fromText}) {
        QCOMPARE(store->FrameCount(), 1);
        QCOMPARE(store->Frames(1).FrameText, WorkedText);
    }
}

void TestDecodeRun::fileAndTextAgree_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("skipped");
    const QByteArray zeros44(44, '0');
    // Upper-cased in full, "ß" became "SS" and the ligature "FF": the text
    // run then saw 46 characters and a frame, the file run 45 and none.
    QTest::newRow("45 bytes of Windows-1252 with sharp s") << "\xDF" + zeros44 << 0 << 0;
    QTest::newRow("UTF-8 sharp s and 44 zeros") << "\xC3\x9F" + zeros44 << 0 << 0;
    QTest::newRow("44 zeros and the ligature ff") << zeros44 + "\xEF\xAC\x80" << 0 << 0;
    QTest::newRow("46 characters with sharp s") << "\xDF" + zeros44 + "0" << 1 << 0;
    QTest::newRow("byte-order mark before a frame") << "\xEF\xBB\xBF" + zeros44 + "00" << 1 << 0;

    // Once the store is full a frame line is only counted, and the file
    // reader decides that on its bytes alone: a cut-short line counted there
    // was "1 frame beyond 200 skipped" from the file and none from the text.
    const QByteArray full = NumberedFrames(1, 200, u"\n"_s).toLatin1() + "\n";
    const QByteArray zeros42(42, '0');
    QTest::newRow("a frame beyond 200") << full + "HIHI" + zeros44 + "00" << 200 << 1;
    QTest::newRow("46 characters beyond 200") << full + "A5" + zeros44 << 200 << 1;
    QTest::newRow("cut short beyond 200") << full + "HIHI" + zeros42 << 200 << 0;
    QTest::newRow("cut short in lower case beyond 200") << full + "hihi" + zeros42 << 200 << 0;
    QTest::newRow("cut short with blanks beyond 200") << full + "HI HI 00 " + zeros42.first(40) << 200 << 0;
    QTest::newRow("second HIHI of 50 beyond 200") << full + "HIHIhiHI" + zeros42 << 200 << 0;
    QTest::newRow("no HIHI of 50 beyond 200") << full + "HIHO" + zeros44 + "00" << 200 << 0;
}

void TestDecodeRun::fileAndTextAgree()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, frames);
    QFETCH(int, skipped);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore fromFile;
    const auto summary = DecodeTelemetryDevice(buffer, fromFile, nullptr);
    QVERIFY(summary);
    FrameStore fromText;
    const QString text = DecodeLineBytes(bytes, true);
    const RunSummary textSummary = DecodeTelemetryText(text, fromText);
    QCOMPARE(textSummary.frames, frames);
    QCOMPARE(textSummary.skipped, skipped);
    QCOMPARE(summary->frames, frames);
    QCOMPARE(summary->skipped, skipped);
    for (int n = 1; n <= frames; ++n)
        QCOMPARE(fromText.Frames(n).FrameText, fromFile.Frames(n).FrameText);
}

void TestDecodeRun::lineShapesAroundTheRule_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("frames");
    // The reader counts a line's blanks and bytes beyond ASCII sixteen at a
    // time, the last ones read again with those already counted masked out;
    // each row is tried with 0 to 40 blanks in front and behind, so every
    // place of a blank or a byte relative to those sixteen comes up.
    const QByteArray digits = NumberedFrame(7).toLatin1().sliced(4);
    QTest::newRow("46 digits") << digits << 1;
    QTest::newRow("mark and 46 digits") << "hihi" + digits << 1;
    QTest::newRow("45 digits") << digits.first(45) << 0;
    QTest::newRow("47 digits") << digits + "0" << 0;
    QTest::newRow("49 characters") << "HIH" + digits << 0;
    QTest::newRow("51 characters") << "HIHI0" + digits << 0;
    QTest::newRow("a blank between each byte") << QByteArray("HIHI " + digits).replace("00", "00 ") << 1;
    QTest::newRow("slashed zero in UTF-8 last") << digits.first(45) + "\xC3\x98" << 1;
    QTest::newRow("slashed zero in Windows-1252 last") << digits.first(45) + "\xD8" << 1;
    QTest::newRow("slashed zero in UTF-8 first") << "\xC3\x98" + digits.sliced(1) << 1;
    QTest::newRow("a byte beyond ASCII too many") << digits + "\xD8" << 0;
}

void TestDecodeRun::lineShapesAroundTheRule()
{
    QFETCH(QByteArray, line);
    QFETCH(int, frames);
    for (int before = 0; before <= 40; ++before) {
        for (int after : {0, 1, 7, 15, 16, 17, 40}) {
            QByteArray bytes = "x\n" + QByteArray(before, ' ') + line + QByteArray(after, ' ') + "\nx";
            QBuffer buffer(&bytes);
            QVERIFY(buffer.open(QIODevice::ReadOnly));
            FrameStore store;
            const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
            QVERIFY(summary);
            QVERIFY2(summary->frames == frames,
                     qPrintable(u"%1 blanks before, %2 after: %3 frames"_s.arg(before).arg(after).arg(
                             summary->frames)));
            if (frames == 1)
                QCOMPARE(store.Frames(1).Values[20], 7.0);
        }
    }
}

void TestDecodeRun::progressAfterEachBlock()
{
    // Three blocks of 256 KB and a bit: told four times, the last at the end.
    QByteArray bytes;
    while (bytes.size() < 3 * 256 * 1024 + 100)
        bytes += NumberedFrame(int(bytes.size() / 52) % 256).toLatin1() + "\r\n";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    QList<qint64> told;
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr, ScanMode::Off, [&told](qint64 done) {
        told << done;
        return true;
    });
    QVERIFY(summary);
    QCOMPARE(summary->frames, 200);
    QCOMPARE(told, (QList<qint64>{256 * 1024, 512 * 1024, 768 * 1024, bytes.size()}));
}

void TestDecodeRun::progressStopsTheRead()
{
    // Stopped after the second block, although the first held frames: the
    // store keeps the earlier run, and the read ends cancelled, no failure
    // (once told apart only by an empty reason).
    QByteArray bytes;
    while (bytes.size() < 3 * 256 * 1024)
        bytes += NumberedFrame(9).toLatin1() + "\n";
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    DecodeTelemetryText(NumberedFrames(1, 4), store);
    int calls = 0;
    QString error = u"earlier"_s;
    const auto summary = DecodeTelemetryDevice(buffer, store, &error, ScanMode::Off,
                                               [&calls](qint64) { return ++calls < 2; });
    QVERIFY(!summary);
    QCOMPARE(summary.state(), RunResult::State::Cancelled);
    QVERIFY(summary.reason().isEmpty());
    QCOMPARE(calls, 2);
    QCOMPARE(error, u"earlier"_s);
    QCOMPARE(buffer.pos(), 512 * 1024);
    QCOMPARE(store.FrameCount(), 4);
    QCOMPARE(store.Frames(1).Values[20], 1.0);

    // A file that fails says so, as a failure with its reason.
    const RunResult missing = DecodeTelemetryFile(u"/no/such/pass.log"_s, store, nullptr);
    QCOMPARE(missing.state(), RunResult::State::Failed);
    QVERIFY2(missing.reason().startsWith(u"Cannot read /no/such/pass.log: "_s), qPrintable(missing.reason()));
}

namespace {

QByteArray encoded(const QString &text, QStringConverter::Encoding encoding, bool mark)
{
    QStringEncoder encoder(encoding, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    return encoder(text);
}

} // namespace

void TestDecodeRun::readsAsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text"); // what the log reads as; empty when it is no text

    const QString pass = u"AOS az 143\r\nhihi "_s + u"\u00F84 "_s.repeated(23) + u"\r\n"_s
            + NumberedFrames(1, 3, u"\n"_s) + u"\r\n"_s;
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                QStringConverter::Utf32LE, QStringConverter::Utf32BE}) {
        const char *name = QStringConverter::nameForEncoding(encoding);
        QTest::addRow("%s with a byte-order mark", name) << encoded(pass, encoding, true) << pass;
    }
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE}) {
        const char *name = QStringConverter::nameForEncoding(encoding);
        QTest::addRow("%s without a mark", name) << encoded(pass, encoding, false) << pass;
    }
    QTest::newRow("UTF-8 with a byte-order mark") << encoded(pass, QStringConverter::Utf8, true) << pass;

    QByteArray random(64 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
    QTest::newRow("random bytes") << random << QString();
    // A crashed logger's unwritten buffer, at the start of the file: the
    // log after it was refused as binary.
    QTest::newRow("a NUL in the first block")
            << NumberedFrame(1).toLatin1() + QByteArray("\n\0\n", 3) + NumberedFrame(2).toLatin1()
            << NumberedFrame(1) + u"\n\n"_s + NumberedFrame(2);
    QTest::newRow("a run of NULs, then the log")
            << QByteArray(9000, '\0') + NumberedFrame(3).toLatin1() << NumberedFrame(3);
    QTest::newRow("NULs among control bytes")
            << QByteArray("\0\x01\x02\0\x03\x04\0\x05", 8).repeated(50) + NumberedFrame(3).toLatin1()
            << QString();
    QTest::newRow("UTF-16 LE without a mark, a character beyond Latin-1")
            << encoded(u"HIHI \u0100"_s + NumberedFrame(1), QStringConverter::Utf16LE, false) << QString();

    // NUL runs after the first block: each run is one line end, also one
    // that a read block's edge cuts.
    const QString noise = u"E E T EEEE\n"_s.repeated(TextSniffBytes / 11 + 1);
    const QByteArray crashed = noise.toLatin1() + "HIHI A5 3C" + QByteArray(5000, '\0')
            + NumberedFrame(2).toLatin1() + '\0' + NumberedFrame(3).toLatin1();
    QTest::newRow("NUL runs after the first block")
            << crashed << noise + u"HIHI A5 3C\n"_s + NumberedFrame(2) + u'\n' + NumberedFrame(3);
    const qsizetype edge = 256 * 1024 - noise.size() - 100;
    const QString filler = u"E\n"_s.repeated(edge / 2);
    QTest::newRow("a NUL run across a read block's edge") << noise.toLatin1() + filler.toLatin1() + "HIHI"
                    + QByteArray(200, '\0')
                    + NumberedFrame(4).toLatin1() << noise + filler + u"HIHI\n"_s + NumberedFrame(4);
}

// The same frames as the text the log holds, read by the text run; a log
// that is no text is refused with the reason and leaves the store alone.
void TestDecodeRun::readsAsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QBuffer buffer(&bytes);
    QVERIFY(buffer.open(QIODevice::ReadOnly));
    FrameStore store;
    DecodeTelemetryText(NumberedFrames(11, 14), store);
    QString error;
    const auto summary = DecodeTelemetryDevice(buffer, store, &error);
    if (text.isEmpty()) {
        QVERIFY(!summary);
        QCOMPARE(error, u"it is not a text file"_s);
        QCOMPARE(store.FrameCount(), 4);
        QCOMPARE(store.Frames(1).Values[20], 11.0);
        return;
    }
    QVERIFY2(summary, qPrintable(error));
    FrameStore fromText;
    const RunSummary expected = DecodeTelemetryText(text, fromText);
    QVERIFY(expected.frames > 0);
    QCOMPARE(summary->frames, expected.frames);
    for (int n = 1; n <= expected.frames; ++n)
        QCOMPARE(store.Frames(n).FrameText, fromText.Frames(n).FrameText);
}

QTEST_GUILESS_MAIN(TestDecodeRun)
#include "tst_decoderun.moc"
