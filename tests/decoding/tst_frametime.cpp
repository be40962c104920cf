// SPDX-License-Identifier: GPL-3.0-or-later
// The time of each frame: from a recording's name or header, a given start,
// the file's age, and the dates and times written into a log.

#include "decoding/decoderun.h"
#include "decoding/frametime.h"
#include "decoding/loglines.h"
#include "decoding/textrun.h"

#include "testsupport.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// An empty text gives an invalid QDateTime. That is how recordingStart feeds "no modification
// time" into the facts.
QDateTime utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Turns an optional time into text so each data row can compare against a single string: UtcText
// when a time is present, "none" when it is absent.
QString shown(const std::optional<QDateTime> &time)
{
    return time ? UtcText(*time) : u"none"_s;
}

// Builds one RIFF chunk: the four-byte id, the data length as a little-endian 32-bit count, then
// the data. An odd length gets one zero byte after the data, and the size field still holds the
// unpadded length. For example, the 17-byte "fmt " chunk takes 8 + 17 + 1 = 26 bytes with 17 in
// its size field.
QByteArray chunk(const QByteArray &id, const QByteArray &data)
{
    QByteArray bytes = id;
    char size[4];
    qToLittleEndian<quint32>(quint32(data.size()), size);
    bytes += QByteArray(size, 4) + data;
    if (data.size() % 2)
        bytes += '\0';
    return bytes;
}

// A RIFF WAVE header holding a "bext" chunk whose origination date and
// time are when, after a "fmt " chunk of odd size that a reader must pad.
QByteArray broadcastWavHead(const QByteArray &when)
{
    // In the broadcast wave "bext" layout the origination date starts at 256 + 32 + 32 = 320
    // bytes, and the 8-character time follows the 10-character date. The 602-byte body leaves room
    // past both fields.
    QByteArray bext(602, '\0');
    bext.replace(320, when.size(), when);
    // The outer RIFF size is left at zero. The "bext after odd fmt" row still expects a date, so
    // this zero size does not stop the reader.
    return "RIFF\0\0\0\0WAVE"_ba + chunk("fmt ", QByteArray(17, '\1')) + chunk("bext", bext);
}

// A "bext" chunk too short to hold a date, followed by a chunk whose bytes
// stand where its date would have been.
QByteArray shortBextHead()
{
    // The "bext" data starts at file offset 20, so its offset 320 would be file offset 340. The
    // "junk" chunk starts at 12 + 308 = 320, its data at 328, and its offset 12 at 340. That puts
    // these digits exactly where a reader running past the short chunk would look.
    QByteArray junk(40, '\0');
    junk.replace(12, 18, "2026-03-0510:12:07");
    return "RIFF\0\0\0\0WAVE"_ba + chunk("bext", QByteArray(300, '\0')) + chunk("junk", junk);
}

} // namespace

// Each slot pair checks one way of finding a time, from file names and headers through to text
// logs, and finally the text form of times.
class TestFrameTime : public QObject
{
    Q_OBJECT

private slots:
    void fileName_data();
    void fileName();
    void bext_data();
    void bext();
    void givenTime_data();
    void givenTime();
    void timeInLine_data();
    void timeInLine();
    void recordingStart_data();
    void recordingStart();
    void recordingFrames();
    void textFrames_data();
    void textFrames();
    void fileRunsSplitAtNul();
    void sourceNames();
    void utcTextReadBack_data();
    void utcTextReadBack();
};

void TestFrameTime::fileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("start");
    // The rows show what a name must have: a SatNOGS name needs a non-empty observation field and
    // the prefix at the very start, and a gqrx name needs its trailing frequency field. Both kinds
    // need a real calendar date and an hour below 24.
    QTest::newRow("SatNOGS ogg") << u"satnogs_7654321_2026-03-05T10-12-00.ogg"_s
                                 << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("SatNOGS without extension")
            << u"satnogs_1_2026-12-31T23-59-59"_s << u"2026-12-31T23:59:59.000Z"_s;
    QTest::newRow("gqrx wav") << u"gqrx_20260305_101201_145825000.wav"_s << u"2026-03-05T10:12:01.000Z"_s;
    QTest::newRow("SatNOGS, impossible date") << u"satnogs_1_2026-02-30T10-12-00.ogg"_s << u"none"_s;
    QTest::newRow("gqrx, hour 24") << u"gqrx_20260305_241201_145825000.wav"_s << u"none"_s;
    QTest::newRow("SatNOGS, no observation") << u"satnogs__2026-03-05T10-12-00.ogg"_s << u"none"_s;
    QTest::newRow("name only starts alike") << u"mysatnogs_1_2026-03-05T10-12-00.ogg"_s << u"none"_s;
    QTest::newRow("gqrx, no frequency") << u"gqrx_20260305_101201.wav"_s << u"none"_s;
    QTest::newRow("plain name") << u"pass.wav"_s << u"none"_s;
}

void TestFrameTime::fileName()
{
    QFETCH(QString, name);
    QFETCH(QString, start);
    QCOMPARE(shown(StartFromFileName(name)), start);
}

void TestFrameTime::bext_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("start");
    // The two literals join into one 18-character field, with the date and time touching and no
    // separator, as the header stores them.
    QTest::newRow("bext after odd fmt") << broadcastWavHead("2026-03-05"
                                                            "10:12:07")
                                        << u"2026-03-05T10:12:07.000Z"_s;
    QTest::newRow("bext, date with blanks") << broadcastWavHead("          ") << u"none"_s;
    QTest::newRow("bext too short") << shortBextHead() << u"none"_s;
    // Cutting at 200 bytes ends the file inside the "bext" body, before its date field at offset
    // 320.
    QTest::newRow("cut off inside bext") << broadcastWavHead("2026-03-05"
                                                             "10:12:07")
                                                    .first(200)
                                         << u"none"_s;
    // A 16-byte "fmt " chunk and no "bext" chunk at all.
    QTest::newRow("plain WAV") << "RIFF\0\0\0\0WAVEfmt \x10\0\0\0"_ba + QByteArray(16, '\0') << u"none"_s;
    QTest::newRow("not RIFF") << "OggS"_ba + QByteArray(400, '\0') << u"none"_s;
    // A chunk size of 0xFFFFFFFF claims far more bytes than follow, and the expected result is no
    // time.
    QTest::newRow("chunk size past the end") << "RIFF\0\0\0\0WAVEjunk\xff\xff\xff\xff"_ba << u"none"_s;
}

void TestFrameTime::bext()
{
    QFETCH(QByteArray, head);
    QFETCH(QString, start);
    QCOMPARE(shown(StartFromBext(head)), start);
}

void TestFrameTime::givenTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("time");
    // The rows show a time without a zone read as UTC, and an offset taken away from the local
    // time. For example, 23:30 at -05:00 gives 04:30 on the next day. The rows also show
    // surrounding blanks trimmed, and that a date alone, trailing text, minute 60 and a 15-hour
    // offset give no time.
    QTest::newRow("Z") << u"2026-03-05T10:12:00Z"_s << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("no zone is UTC") << u"2026-03-05 10:12"_s << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("offset east") << u"2026-03-05T11:12:00+01:00"_s << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("offset west across midnight")
            << u"2026-03-04T23:30-0500"_s << u"2026-03-05T04:30:00.000Z"_s;
    QTest::newRow("fraction") << u"2026-03-05T10:12:00.25Z"_s << u"2026-03-05T10:12:00.250Z"_s;
    QTest::newRow("blanks around") << u"  2026-03-05T10:12:00Z "_s << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("date only") << u"2026-03-05"_s << u"none"_s;
    QTest::newRow("text after") << u"2026-03-05T10:12:00Z later"_s << u"none"_s;
    QTest::newRow("minute 60") << u"2026-03-05T10:60Z"_s << u"none"_s;
    QTest::newRow("offset 15 hours") << u"2026-03-05T10:12+15:00"_s << u"none"_s;
}

void TestFrameTime::givenTime()
{
    QFETCH(QString, text);
    QFETCH(QString, time);
    QCOMPARE(shown(ParseUtcTime(text)), time);
}

void TestFrameTime::timeInLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("time");
    // Dates may sit anywhere in a line. "2026-13-05" has no month 13, so the later valid date is
    // used. A date right after another digit, a long frame digit run and a bare time all give no
    // time.
    QTest::newRow("fldigi minute, Z")
            << u"<<2026-03-05T10:12Z RX 145825.000 : CW>>"_s << u"2026-03-05T10:12:00.000Z"_s;
    QTest::newRow("blank between date and time")
            << u"2026-03-05 10:12:01 HIHI"_s << u"2026-03-05T10:12:01.000Z"_s;
    QTest::newRow("second of two") << u"2026-13-05 10:12 then 2026-03-06 00:00:30"_s
                                   << u"2026-03-06T00:00:30.000Z"_s;
    QTest::newRow("inside a digit run") << u"12026-03-05 10:12:01"_s << u"none"_s;
    QTest::newRow("frame digits") << u"HIHI 2026030510120100000000000000000000000000000000"_s << u"none"_s;
    QTest::newRow("time only") << u"10:12:01 HIHI"_s << u"none"_s;
}

void TestFrameTime::timeInLine()
{
    QFETCH(QString, line);
    QFETCH(QString, time);
    QCOMPARE(shown(TimeInLine(line)), time);
}

void TestFrameTime::recordingStart_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("modified");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("source");
    const QByteArray bext = broadcastWavHead("2026-03-05"
                                             "09:00:00");
    const QString named = u"satnogs_1_2026-03-05T10-12-00.ogg"_s;
    const QString mtime = u"2026-03-05T12:00:00Z"_s;
    // The rows show the order of priority: given, then name, then header, then an estimate, then
    // unknown. The estimate subtracts the 90.5-second length from the 12:00:00 modification time,
    // giving 11:58:29.500.
    QTest::newRow("given wins over name") << named << bext << u"2026-03-05T08:00:00Z"_s << mtime
                                          << u"2026-03-05T08:00:00.000Z"_s << u"given"_s;
    QTest::newRow("name wins over header")
            << named << bext << QString() << mtime << u"2026-03-05T10:12:00.000Z"_s << u"name"_s;
    QTest::newRow("header") << u"pass.wav"_s << bext << QString() << mtime << u"2026-03-05T09:00:00.000Z"_s
                            << u"header"_s;
    QTest::newRow("estimated: end less length") << u"pass.wav"_s << QByteArray() << QString() << mtime
                                                << u"2026-03-05T11:58:29.500Z"_s << u"estimated"_s;
    // With nothing known, UtcText of the invalid start compares equal to an empty string.
    QTest::newRow("nothing known") << u"pass.wav"_s << QByteArray() << QString() << QString() << QString()
                                   << u"unknown"_s;
}

void TestFrameTime::recordingStart()
{
    QFETCH(QString, fileName);
    QFETCH(QByteArray, head);
    QFETCH(QString, given);
    QFETCH(QString, modified);
    QFETCH(QString, start);
    QFETCH(QString, source);
    RecordingFacts facts;
    facts.fileName = fileName;
    facts.head = head;
    // The given time is set only for the one row that has it and stays unset for the rest.
    if (!given.isEmpty())
        facts.given = utc(given);
    facts.modified = utc(modified);
    // The length, in seconds, that the estimated start subtracts from the modification time.
    facts.seconds = 90.5;
    const RecordingStart got = StartOfRecording(facts);
    QCOMPARE(UtcText(got.utc), start);
    QCOMPARE(TimeSourceName(got.source), source);
}

void TestFrameTime::recordingFrames()
{
    // Frames heard 1.2345 s and 75 s into a recording that began at 10:12.
    FrameStore store;
    DecodeRun run(store);
    for (double seconds : {1.2345, 75.0}) {
        RecordedFrame frame;
        // The frame numbers 1 and 75 come from the whole seconds, so each frame line differs from
        // the other.
        frame.frameLine = NumberedFrame(int(seconds));
        frame.seconds = seconds;
        frame.certain = true;
        run.addRecordedFrame(frame);
    }
    const QList<FrameTime> times
            = RecordingFrameTimes(store, {utc(u"2026-03-05T10:12:00Z"_s), TimeSource::Name});
    QCOMPARE(times.size(), 2);
    // 10:12:00 plus 1.2345 s is shown to the millisecond as 10:12:01.235. The place holds the same
    // offset in milliseconds, 1235.
    QCOMPARE(UtcText(times[0].utc), u"2026-03-05T10:12:01.235Z"_s);
    QCOMPARE(UtcText(times[1].utc), u"2026-03-05T10:13:15.000Z"_s);
    QCOMPARE(times[1].source, TimeSource::Name);
    QCOMPARE(times[0].place, 1235);
    // With a default start, the times are invalid and the source is Unknown, but the place still
    // holds the offset: 75 s gives 75000.
    const QList<FrameTime> unknown = RecordingFrameTimes(store, {});
    QVERIFY(!unknown[1].utc.isValid());
    QCOMPARE(unknown[1].source, TimeSource::Unknown);
    QCOMPARE(unknown[1].place, 75000);
}

void TestFrameTime::textFrames_data()
{
    // Each frame's expected time, "-" for unknown, and its line.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QStringList>("expected");
    const QString f1 = NumberedFrame(1), f2 = NumberedFrame(2), f3 = NumberedFrame(3);
    QTest::newRow("no times") << f1 + u"\n"_s + f2 << int(ScanMode::Off) << QStringList{u"- 1"_s, u"- 2"_s};
    QTest::newRow("frame before the first time is unknown")
            << f1 + u"\n2026-03-05T10:12Z\n"_s + f2 + u"\n2026-03-05 10:15:30\n\n"_s + f3
            << int(ScanMode::Off)
            << QStringList{u"- 1"_s, u"2026-03-05T10:12:00.000Z 3"_s, u"2026-03-05T10:15:30.000Z 6"_s};
    // Lines here are 1: time, 2: first frame, 3: time after a lone CR, 4: second frame. So each
    // line end counts once.
    QTest::newRow("CR LF and a lone CR count one line each")
            << u"2026-03-05T10:12Z\r\n"_s + f1 + u"\r2026-03-05T11:00Z\r\n"_s + f2 << int(ScanMode::Off)
            << QStringList{u"2026-03-05T10:12:00.000Z 2"_s, u"2026-03-05T11:00:00.000Z 4"_s};
    QTest::newRow("a date at the start of a line of 10,000 characters, a frame inside it")
            << u"2026-03-05T10:12Z "_s + QString(5000, u'e') + u' ' + f1 + u' ' + QString(5000, u'e')
                    + u"\n"_s + f2
            << int(ScanMode::On)
            << QStringList{u"2026-03-05T10:12:00.000Z 1"_s, u"2026-03-05T10:12:00.000Z 2"_s};
    // In scan mode, a time earlier on the frame's own line already applies to that frame. The
    // frame on the line before it stays unknown.
    QTest::newRow("scan: time on the frame's own line")
            << f1 + u"\nde 2026-03-05T10:12Z "_s + f2 + u" k\n"_s + f3 << int(ScanMode::On)
            << QStringList{u"- 1"_s, u"2026-03-05T10:12:00.000Z 2"_s, u"2026-03-05T10:12:00.000Z 3"_s};
}

void TestFrameTime::textFrames()
{
    QFETCH(QString, text);
    QFETCH(int, mode);
    QFETCH(QStringList, expected);
    FrameStore store;
    DecodeTelemetryText(text, store, ScanMode(mode));
    QCOMPARE(store.FrameCount(), expected.size());
    QStringList got;
    for (const FrameTime &time : TextFrameTimes(text, store)) {
        // Every known time must come from the log, and every unknown one must be marked Unknown.
        QCOMPARE(time.source, time.utc.isValid() ? TimeSource::Log : TimeSource::Unknown);
        got << (time.utc.isValid() ? UtcText(time.utc) : u"-"_s) + u' ' + QString::number(time.place);
    }
    QCOMPARE(got, expected);

    // The same read from a file as a file run reads it.
    QByteArray bytes = text.toUtf8();
    // The same text is read again as UTF-8 bytes through a device, and it must give the same times
    // and line numbers.
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const std::optional<QList<FrameTime>> fromFile = DeviceFrameTimes(file, store);
    QVERIFY(fromFile);
    QStringList gotFromFile;
    for (const FrameTime &time : *fromFile)
        gotFromFile << (time.utc.isValid() ? UtcText(time.utc) : u"-"_s) + u' ' + QString::number(time.place);
    QCOMPARE(gotFromFile, expected);
}

void TestFrameTime::fileRunsSplitAtNul()
{
    // A crashed writer's NUL run ends a line in a file, as a line end does;
    // past the first bytes, where a NUL would make it no text.
    FrameStore store;
    QByteArray bytes = QByteArray("noise noise\n").repeated(1000) + "2026-03-05T10:12Z\n"
            + NumberedFrame(1).toLatin1() + QByteArray(5, '\0') + "2026-03-05T11:00Z\r\n"
            + NumberedFrame(2).toLatin1();
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString error;
    QVERIFY(DecodeTelemetryDevice(file, store, &error));
    QCOMPARE(store.FrameCount(), 2);
    // Decoding has read the device to its end, so it must be rewound before the times are read.
    QVERIFY(file.seek(0));
    const std::optional<QList<FrameTime>> times = DeviceFrameTimes(file, store);
    QVERIFY(times && times->size() == 2);
    QCOMPARE(UtcText(times->at(0).utc), u"2026-03-05T10:12:00.000Z"_s);
    QCOMPARE(times->at(1).place, 1004);
    QCOMPARE(UtcText(times->at(1).utc), u"2026-03-05T11:00:00.000Z"_s);
}

void TestFrameTime::sourceNames()
{
    // The list follows the enum values 0 to 6, and each name is checked both ways.
    const QStringList names{u"name"_s,      u"header"_s, u"log"_s,    u"given"_s,
                            u"estimated"_s, u"clock"_s,  u"unknown"_s};
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(TimeSourceName(TimeSource(i)), names[i]);
        QCOMPARE(TimeSourceFromName(names[i]), TimeSource(i));
    }
    // Names are matched by case, so a capitalised name is refused.
    QVERIFY(!TimeSourceFromName(u"Name"_s));
}

void TestFrameTime::utcTextReadBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    // Only the exact UtcText form is read back: milliseconds and a "Z" are required, and the
    // calendar date must be real. A time read back must give the same text again, including a time
    // before 1970, which has a negative millisecond count.
    QTest::newRow("as written") << u"2026-03-05T10:12:01.250Z"_s << true;
    QTest::newRow("leap day") << u"2028-02-29T23:59:59.999Z"_s << true;
    QTest::newRow("before 1970") << u"1969-12-31T23:59:59.000Z"_s << true;
    QTest::newRow("no milliseconds") << u"2026-03-05T10:12:01Z"_s << false;
    QTest::newRow("February 30") << u"2026-02-30T10:12:01.000Z"_s << false;
    QTest::newRow("letter for a digit") << u"2026-03-05T1O:12:01.250Z"_s << false;
    QTest::newRow("offset instead of Z") << u"2026-03-05T10:12:01.250+0"_s << false;
}

void TestFrameTime::utcTextReadBack()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    const std::optional<qint64> ms = UtcTextMs(text);
    QCOMPARE(ms.has_value(), read);
    if (read)
        QCOMPARE(UtcText(QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC)), text);
}

QTEST_GUILESS_MAIN(TestFrameTime)
#include "tst_frametime.moc"
