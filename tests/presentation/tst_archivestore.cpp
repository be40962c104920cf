// SPDX-License-Identifier: GPL-3.0-or-later
// The archive of frames in a real SQLite file: kept once, refused when it is
// not ours, read back in time order, exported as a CSV anyone can read.

#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "decoding/decoderun.h"
#include "presentation/archivestore.h"
#include "presentation/displaystrings.h"

#include "testsupport.h"

#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

QDateTime utc(const QString &text)
{
    return QDateTime::fromString(text, Qt::ISODateWithMs);
}

// Builds one archived frame numbered n, heard at the given time and place in the given source.
// With no time text the time is invalid and its source Unknown, otherwise Log. The tests read n
// back from the two hex digits at offset 16 of the stored frame text.
ArchiveFrame heard(int n, const QString &time, qint64 place, const QString &source = u"/logs/pass.log"_s)
{
    ArchiveFrame frame;
    // The first four characters of the numbered frame are dropped; viewColumns expects exactly
    // this text in the frame column.
    frame.frame = NumberedFrame(n).sliced(4);
    frame.time.utc = utc(time);
    frame.time.source = time.isEmpty() ? TimeSource::Unknown : TimeSource::Log;
    // Place and source together say which frame this is, as keptOnce shows: a changed time does
    // not make a new frame, a changed source does.
    frame.time.place = place;
    frame.source = source;
    return frame;
}

// The fields of each line of a CSV as RFC 4180 reads it: quoted fields may
// hold commas, doubled quotes and line ends.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    // Goes character by character with a quoted flag. A row ends only at CRLF, so a lone CR or LF
    // is kept in the field. Example: "a ""b"", c",x then CRLF gives one row holding the two fields
    // a "b", c and x.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote adds one quote and skips the second.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                field += text[++i];
            else if (c == u'"')
                quoted = false;
            else
                field += c;
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << std::exchange(field, {});
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            // Only CRLF closes a row, so a last row without one is lost with its field.
            // exportCsv's count of three lines therefore needs the last row to end in CRLF too.
            row << std::exchange(field, {});
            rows << std::exchange(row, {});
            ++i;
        } else {
            field += c;
        }
    }
    return rows;
}

} // namespace

// Each test function gets a fresh temporary folder and opens ArchiveStore on a real SQLite file in
// it.
class TestArchiveStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keptOnce();
    void defaultPathFollowsXdgDataHome();
    void refusedFiles_data();
    void refusedFiles();
    void spanAndOrder_data();
    void spanAndOrder();
    void viewColumns();
    void heardFramesInTimeOrder();
    void exportCsv();
    void exportNeverOverTheArchive();

private:
    // The sub folder does not exist yet, so every test that adds through this path needs the store
    // to create it.
    QString archivePath() const { return m_dir->filePath(u"sub/archive.sqlite"_s); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestArchiveStore::initTestCase()
{
    // Set up once for the whole run, before any decoding or display formatting the tests do.
    InitChannelTable();
    InitSunAngleTable();
}

void TestArchiveStore::init()
{
    // init runs before each test function; replacing the pointer deletes the previous temporary
    // folder with its archive.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Nothing here may reach the user's own archive.
    qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_s).toLocal8Bit());
}

// add returns how many frames it newly kept. Trace: the three frames give 3, and the same list
// again gives 0. Shifting every time by an hour still gives 0, because source and place match.
// Place 1 from another source gives 1, so 4 rows in all.
void TestArchiveStore::keptOnce()
{
    ArchiveStore store(archivePath());
    const QList<ArchiveFrame> pass{heard(1, u"2026-03-05T10:12:00Z"_s, 1),
                                   heard(2, u"2026-03-05T10:12:30Z"_s, 2),
                                   // the same frame again further on is heard again
                                   heard(1, u"2026-03-05T10:13:00Z"_s, 3)};
    QCOMPARE(store.add(pass), 3);
    QCOMPARE(store.add(pass), 0);
    // The same source decoded with another start: the places say it is the same.
    QList<ArchiveFrame> again = pass;
    for (ArchiveFrame &frame : again)
        frame.time.utc = frame.time.utc.addSecs(3600);
    QCOMPARE(store.add(again), 0);
    // The same places of another source are other frames.
    QCOMPARE(store.add({heard(1, u"2026-03-05T10:12:00Z"_s, 1, u"input box"_s)}), 1);

    // A second store on the same file sees all four rows, so they reached the file and were not
    // only held by the first object.
    ArchiveStore reopened(archivePath());
    QCOMPARE(reopened.count(), 4);
}

void TestArchiveStore::defaultPathFollowsXdgDataHome()
{
    // The default path is built under XDG_DATA_HOME, which init points into the temporary folder.
    QCOMPARE(ArchiveStore::defaultPath(), m_dir->filePath(u"data/vornak-decoder/archive.sqlite"_s));
}

void TestArchiveStore::refusedFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("text file") << u"text"_s << u"not an archive (or damaged)"_s;
    QTest::newRow("damaged SQLite header") << u"damaged"_s << u"not an archive (or damaged)"_s;
    QTest::newRow("another program's database") << u"foreign"_s << u"another program's database"_s;
    QTest::newRow("folder") << u"folder"_s << u"not a regular file"_s;
}

// Each kind of unusable file must make add fail with "path: reason" and leave the file's bytes as
// they were. A second call, count, must fail the same way.
void TestArchiveStore::refusedFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    const QString path = m_dir->filePath(u"archive.sqlite"_s);
    if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind == u"foreign") {
        // A connection name of its own keeps it apart from the store's. Closing, dropping the
        // handle and only then removing it avoids Qt's connection-still-in-use warning.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"foreign"_s);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(u"CREATE TABLE contacts (call TEXT)"_s));
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(u"foreign"_s);
    } else {
        // A good archive whose first page is overwritten, or plain text.
        QByteArray bytes = "HIHI" + QByteArray(5000, 'x');
        if (kind == u"damaged") {
            // A real archive is written first, then its first 16 bytes, where SQLite keeps the
            // header string, are overwritten.
            ArchiveStore good(path);
            QVERIFY(good.add({heard(1, u"2026-03-05T10:12:00Z"_s, 1)}));
            bytes = ReadAll(path);
            bytes.replace(0, 16, QByteArray(16, '\xff'));
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A folder has no bytes to compare, so before stays empty and the final comparison is skipped.
    const QByteArray before = QFileInfo(path).isFile() ? ReadAll(path) : QByteArray();

    ArchiveStore store(path);
    QVERIFY(!store.add({heard(2, u"2026-03-05T10:12:00Z"_s, 1)}));
    QVERIFY2(store.errorString().startsWith(path + u": "_s + reason), qPrintable(store.errorString()));
    // Asked again, it tries again and says the same, its connection not left
    // behind for Qt to complain of.
    QTest::failOnWarning(QRegularExpression(u"duplicate connection|still in use"_s));
    // This is the second attempt; the failOnWarning above makes any warning about a leftover or
    // duplicate connection fail the test.
    QVERIFY(!store.count());
    QVERIFY2(store.errorString().startsWith(path + u": "_s + reason), qPrintable(store.errorString()));
    if (QFileInfo(path).isFile())
        QCOMPARE(ReadAll(path), before);
}

// Frames by time: 3 on the 4th at 23:00, 1 at 10:12:00, 4 at 10:12:59.5, 2 at midnight of the 6th,
// 5 unknown. Both ends are inclusive, and a frame of unknown time appears only when no span is
// given.
void TestArchiveStore::spanAndOrder_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QList<int>>("frames");
    QTest::newRow("everything: by time, unknown last") << QString() << QString() << QList<int>{3, 1, 4, 2, 5};
    QTest::newRow("from, inclusive") << u"2026-03-05T10:12:00Z"_s << QString() << QList<int>{1, 4, 2};
    QTest::newRow("to, inclusive") << QString() << u"2026-03-05T10:12:00Z"_s << QList<int>{3, 1};
    QTest::newRow("one day") << u"2026-03-05T00:00Z"_s << u"2026-03-05T23:59:59.999Z"_s << QList<int>{1, 4};
    QTest::newRow("nothing in span") << u"2027-01-01T00:00Z"_s << QString() << QList<int>{};
}

void TestArchiveStore::spanAndOrder()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QList<int>, frames);
    ArchiveStore store(archivePath());
    // Added out of time order, with one frame of unknown time; 10:13 sorts
    // after 10:12:59.5 only if times compare as times.
    QVERIFY(store.add({heard(1, u"2026-03-05T10:12:00Z"_s, 1), heard(2, u"2026-03-06T00:00:00Z"_s, 2),
                       heard(3, u"2026-03-04T23:00:00Z"_s, 3), heard(4, u"2026-03-05T10:12:59.500Z"_s, 4),
                       heard(5, QString(), 5)}));
    QList<int> got;
    // An empty end parses to an invalid time, which leaves that side of the span open.
    const ArchiveSpan span{utc(from), utc(to)};
    QVERIFY(store.forEach(
            span, [&](const ArchiveFrame &frame) { got << frame.frame.sliced(16, 2).toInt(nullptr, 16); }));
    QCOMPARE(got, frames);
}

// Times are ISO text with milliseconds and Z. Time source and kind are lower-case words, an
// unknown time and a missing confidence are NULL, and the journal mode is WAL.
void TestArchiveStore::viewColumns()
{
    // What users see with any SQLite tool.
    ArchiveFrame frame = heard(7, u"2026-03-05T10:12:01.250Z"_s, 9500, u"/rec/satnogs_1.ogg"_s);
    frame.kind = SourceKind::Recording;
    frame.confidence = 2.5;
    frame.time.source = TimeSource::Name;
    ArchiveFrame typed = heard(8, QString(), 3, u"input box"_s);
    typed.kind = SourceKind::Typed;
    {
        // The store sits in its own scope so it is destroyed before the plain reader opens the
        // file.
        ArchiveStore store(archivePath());
        QVERIFY(store.add({frame, typed}));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"reader"_s);
    db.setDatabaseName(archivePath());
    QVERIFY(db.open());
    {
        QSqlQuery query(db);
        QVERIFY(query.exec(
                u"SELECT utc, time_source, frame, source, kind, confidence FROM frames ORDER BY id"_s));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toString(), u"2026-03-05T10:12:01.250Z"_s);
        QCOMPARE(query.value(1).toString(), u"name"_s);
        QCOMPARE(query.value(2).toString(), NumberedFrame(7).sliced(4));
        QCOMPARE(query.value(3).toString(), u"/rec/satnogs_1.ogg"_s);
        QCOMPARE(query.value(4).toString(), u"recording"_s);
        QCOMPARE(query.value(5).toDouble(), 2.5);
        QVERIFY(query.next());
        QVERIFY(query.value(0).isNull());
        QCOMPARE(query.value(1).toString(), u"unknown"_s);
        QCOMPARE(query.value(4).toString(), u"typed"_s);
        QVERIFY(query.value(5).isNull());
        QVERIFY(query.exec(u"PRAGMA journal_mode"_s) && query.next());
        QCOMPARE(query.value(0).toString(), u"wal"_s);
    }
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(u"reader"_s);
}

void TestArchiveStore::heardFramesInTimeOrder()
{
    // Stored out of time order, two at one time, one of unknown time, from
    // two sources.
    ArchiveStore store(archivePath());
    // Frames 1 and 4 share a time, and frame 3 has none.
    QVERIFY(store.add({heard(1, u"2026-03-05T10:12:00Z"_s, 1), heard(2, u"2026-03-04T08:00:00Z"_s, 2),
                       heard(3, QString(), 3), heard(4, u"2026-03-05T10:12:00Z"_s, 4)}));
    // Frame 5 has place 1 like frame 1, but from another source, so it is kept as a frame of its
    // own.
    QVERIFY(store.add({heard(5, u"2026-03-04T09:00:00.500Z"_s, 1, u"/logs/other.log"_s)}));
    // heardFrames leaves out the frame of unknown time and sorts across sources by time. Frames 1
    // and 4 come out in the order they were added.
    HeardFrames frames;
    QVERIFY(store.heardFrames(frames));
    QStringList got;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // HeardFrames holds parallel lists: ms holds milliseconds since the epoch, frame(i) the
        // text, and sourceOf[i] an index into sources.
        got << UtcText(QDateTime::fromMSecsSinceEpoch(frames.ms[i], Qt::UTC)) + u' '
                        + QString(frames.frame(i)).sliced(16, 2) + u' ' + frames.sources[frames.sourceOf[i]];
    }
    QCOMPARE(got,
             (QStringList{u"2026-03-04T08:00:00.000Z 02 /logs/pass.log"_s,
                          u"2026-03-04T09:00:00.500Z 05 /logs/other.log"_s,
                          u"2026-03-05T10:12:00.000Z 01 /logs/pass.log"_s,
                          u"2026-03-05T10:12:00.000Z 04 /logs/pass.log"_s}));
}

// The export must be UTF-8 with one header and one row per frame, all of equal width. A source
// holding quotes and a comma must come back whole through the quoting.
void TestArchiveStore::exportCsv()
{
    ArchiveStore store(archivePath());
    ArchiveFrame recorded = heard(0x9A, u"2026-03-05T10:12:01.250Z"_s, 1250, u"/rec/a \"b\", c.ogg"_s);
    recorded.kind = SourceKind::Recording;
    recorded.confidence = 1.5;
    QVERIFY(store.add({heard(3, QString(), 4), recorded}));
    const QString out = m_dir->filePath(u"export.csv"_s);
    qint64 rows = 0;
    // An empty string back means success; rows counts data rows, so the header is not counted.
    QCOMPARE(ExportArchive(store, {}, out, &rows), QString());
    QCOMPARE(rows, 2);

    const QByteArray bytes = ReadAll(out);
    // Decoding and encoding again must give the same bytes, which only valid UTF-8 does.
    QCOMPARE(QString::fromUtf8(bytes).toUtf8(), bytes);
    const QList<QStringList> lines = parseCsv(QString::fromUtf8(bytes));
    QCOMPARE(lines.size(), 3);
    for (const QStringList &line : lines)
        QCOMPARE(line.size(), ArchiveCsv::LeadingColumns + ChannelCount);
    // Six leading columns come first; channel headers follow, so index 6 + 26 is channel 26.
    QCOMPARE(lines[0].first(6),
             (QStringList{u"utc"_s, u"time_source"_s, u"source"_s, u"kind"_s, u"confidence"_s, u"frame"_s}));
    QCOMPARE(lines[0][6 + 26], u"Battery Voltage [V]"_s);
    // The timed recording comes first and the frame of unknown time second. Its time source reads
    // log because heard set Log and this test leaves it.
    QCOMPARE(lines[1].first(6),
             (QStringList{u"2026-03-05T10:12:01.250Z"_s, u"log"_s, u"/rec/a \"b\", c.ogg"_s, u"recording"_s,
                          u"1.5"_s, recorded.frame}));
    QCOMPARE(lines[2][0], QString());
    QCOMPARE(lines[2][1], u"unknown"_s);
    QCOMPARE(lines[2][4], QString());

    // The channels as the window shows them, with "." whatever the locale.
    FrameRecord record;
    // The expected channel cells come from decoding the full numbered frame and formatting it in
    // the C locale.
    DecodeFrame(NumberedFrame(0x9A), record);
    const ChannelStrings shown = DisplayStrings(record, NumberFormat(QLocale::c()));
    QCOMPARE(lines[1].sliced(6), QStringList(shown.begin(), shown.end()));
}

void TestArchiveStore::exportNeverOverTheArchive()
{
    ArchiveStore store(archivePath());
    QVERIFY(store.add({heard(1, u"2026-03-05T10:12:00Z"_s, 1)}));
    const QByteArray before = ReadAll(archivePath());
    // Exporting onto the archive's own path must return a message and leave every byte of the
    // archive as it was.
    QVERIFY(!ExportArchive(store, {}, archivePath()).isEmpty());
    QCOMPARE(ReadAll(archivePath()), before);
}

// The archive tests need no widgets, so the main loop is started without a GUI.
QTEST_GUILESS_MAIN(TestArchiveStore)
#include "tst_archivestore.moc"
