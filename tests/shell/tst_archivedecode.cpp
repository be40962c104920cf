// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode and the archive, as a user runs them: SatNOGS recordings
// kept with the time each frame was sent, kept once, left out when asked,
// written by two decoders at once, and exported with every channel.

#include "beacongen.h"
#include "decoding/channeltable.h"
#include "testsupport.h"

#include <QDateTime>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Outcome of one decoder run. When the run does not finish in time, run() returns this default, so
// the exit code stays -1 and both texts stay empty.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the batch decoder with XDG_DATA_HOME and XDG_CONFIG_HOME moved into the test's folder. The
// default archive therefore lands at data/vornak-decoder/archive.sqlite there, and conf.ini is
// read from config/vornak-decoder there.
class Decoder
{
public:
    explicit Decoder(const QString &home)
    {
        // The rest of the caller's environment is kept as it is; only the two XDG roots are
        // replaced.
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
        m_env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    }

    // Returns as soon as the program is started. The caller owns the QProcess and waits on it,
    // which lets a test run two decoders side by side or kill one part-way.
    void start(QProcess &process, const QStringList &arguments) const
    {
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(VORNAK_DECODE), arguments);
    }

    // Blocking form of start(): it waits for the exit and hands back the status and both streams,
    // each read as UTF-8.
    Run run(const QStringList &arguments) const
    {
        QProcess process;
        start(process, arguments);
        // The wait is two minutes at most. On a timeout the default Run comes back with exit code
        // -1, so a check for 0 then fails.
        if (!process.waitForFinished(120000))
            return {};
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

private:
    QProcessEnvironment m_env;
};

// The rows of the archive's view, "utc time_source frame" each, in the
// order they were stored.
QStringList archivedRows(const QString &path)
{
    QStringList rows;
    {
        // Uses a named connection so it cannot clash with the default one. The inner braces end db
        // and query before removeDatabase below, because Qt warns when a connection is removed
        // while still in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(path);
        // If the file will not open, or the query finds nothing, the list comes back empty and
        // callers see it as a size of 0.
        if (db.open()) {
            // ORDER BY id returns rows in storage order, which satnogsRecordings matches one to
            // one against the order the frames were sent.
            QSqlQuery query(u"SELECT utc, time_source, frame FROM frames ORDER BY id"_s, db);
            while (query.next()) {
                // The fields are joined with single spaces. Callers split on a space and read
                // fields 0, 1 and 2 back as utc, time_source and frame.
                rows << query.value(0).toString() + u' ' + query.value(1).toString() + u' '
                                + query.value(2).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return rows;
}

// Returns the path on success. It returns an empty string when the file cannot be opened or the
// UTF-8 bytes are written short, so callers test isEmpty().
QString writeLog(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) != text.toUtf8().size())
        return {};
    return path;
}

} // namespace

class TestArchiveDecode : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void satnogsRecordings();
    void archiveChoice_data();
    void archiveChoice();
    void twoDecodersAtOnce();
    void damagedArchive();
    void killedWhileStoring();
    void readOnlyArchiveFolder();
    void fullArchiveDisk();
    void exportArchive_data();
    void exportArchive();

private:
    // Where the archive goes when neither an option nor conf.ini names one, under the data root
    // that Decoder sets.
    QString defaultArchive() const { return m_dir->filePath(u"data/vornak-decoder/archive.sqlite"_s); }
    // Recreated by init() before each test function and each data row, so archives, logs and
    // conf.ini never carry over from one case to the next.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestArchiveDecode::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestArchiveDecode::satnogsRecordings()
{
    // Two observations of two frames each, their starts a day apart.
    const QStringList starts{u"2026-03-05T10:12:00Z"_s, u"2026-03-06T09:59:30Z"_s};
    QStringList files;
    QList<QPair<QDateTime, QString>> sent; // when each frame was keyed, and its digits
    for (int i = 0; i < starts.size(); ++i) {
        // The seed differs per recording, and the lead-in is 3.5 s for the first and 4.5 s for the
        // second. This keeps the two files from having their frames at the same offsets.
        gen::PassSettings settings;
        settings.seed = 20 + i;
        settings.sampleRate = 8000;
        settings.frames = 2;
        settings.snrDb = 20;
        settings.leadInS = 3.5 + i;
        const gen::Pass pass = gen::GeneratePass(settings);
        const QDateTime start = QDateTime::fromString(starts[i], Qt::ISODate);
        // The start time is carried only by the file name, written with hyphens in place of
        // colons. The first file, for example, is satnogs_7000_2026-03-05T10-12-00.wav.
        const QString name
                = u"satnogs_%1_%2.wav"_s.arg(7000 + i).arg(start.toString(u"yyyy-MM-ddTHH-mm-ss"_s));
        files << m_dir->filePath(name);
        std::string error;
        QVERIFY2(gen::WriteRecording(files.last().toStdString(), pass.samples, pass.sampleRate,
                                     gen::Format::Wav16, &error),
                 error.c_str());
        // A frame's expected time is the file's start plus the frame's offset in the recording,
        // truncated to whole milliseconds. A frame 5.25 s into the first file is expected at
        // 10:12:05.250Z.
        for (const gen::SentFrame &frame : pass.frames)
            sent.append({start.addMSecs(qint64(frame.seconds * 1000)), QString::fromStdString(frame.digits)});
    }
    const Decoder decoder(m_dir->path());
    const Run first = decoder.run(files);
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    const QStringList rows = archivedRows(defaultArchive());
    QCOMPARE(rows.size(), sent.size());
    for (int i = 0; i < rows.size(); ++i) {
        const QStringList fields = rows[i].split(u' ');
        // time_source "name" shows each time was taken from the file name.
        QCOMPARE(fields[1], u"name"_s);
        QCOMPARE(fields[2], sent[i].second);
        const qint64 offBy = QDateTime::fromString(fields[0], Qt::ISODateWithMs).msecsTo(sent[i].first);
        // The stored time may differ from the send time by less than one second either way.
        QVERIFY2(qAbs(offBy) < 1000, qPrintable(rows[i]));
    }

    // Decoded again, one of them with a start given: nothing more is kept.
    const Run again = decoder.run(QStringList{u"--start"_s, u"2026-03-07T00:00Z"_s} + files);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(archivedRows(defaultArchive()), rows);
}

void TestArchiveDecode::archiveChoice_data()
{
    // Where the frames go: "default", a path under the test's folder, or
    // "none" for nowhere.
    QTest::addColumn<QString>("confIni");
    // Options are passed before the log. Any option starting with "mine/" is made absolute under
    // the test folder.
    QTest::addColumn<QStringList>("options");
    // "default", "none", or the ending of the one path where the archive must appear.
    QTest::addColumn<QString>("archive");
    QTest::newRow("on by default") << QString() << QStringList() << u"default"_s;
    QTest::newRow("--no-archive") << QString() << QStringList{u"--no-archive"_s} << u"none"_s;
    QTest::newRow("--archive PATH") << QString() << QStringList{u"--archive"_s, u"mine/frames.sqlite"_s}
                                    << u"mine/frames.sqlite"_s;
    // conf.ini may end lines with CRLF, use any case, and put spaces around '='. archiveChoice
    // replaces %1 with the test folder.
    QTest::newRow("ARCHIVE=NO") << u"ARCHIVE=NO\r\n"_s << QStringList() << u"none"_s;
    QTest::newRow("ARCHIVE=no, lower case") << u"archive = no\n"_s << QStringList() << u"none"_s;
    QTest::newRow("ARCHIVE=<path>") << u"ARCHIVE=%1/conf.sqlite\n"_s << QStringList() << u"conf.sqlite"_s;
    // An option on the command line wins over conf.ini in both directions, whether it turns the
    // archive on or off.
    QTest::newRow("--archive over ARCHIVE=NO")
            << u"ARCHIVE=NO\n"_s << QStringList{u"--archive"_s, u"mine/frames.sqlite"_s}
            << u"mine/frames.sqlite"_s;
    QTest::newRow("--no-archive over ARCHIVE=<path>")
            << u"ARCHIVE=%1/conf.sqlite\n"_s << QStringList{u"--no-archive"_s} << u"none"_s;
}

void TestArchiveDecode::archiveChoice()
{
    QFETCH(QString, confIni);
    QFETCH(QStringList, options);
    QFETCH(QString, archive);
    // Only rows with conf.ini text write the file, placed where Decoder's XDG_CONFIG_HOME leads.
    if (!confIni.isEmpty()) {
        QVERIFY(QDir().mkpath(m_dir->filePath(u"config/vornak-decoder"_s)));
        QVERIFY(!writeLog(m_dir->filePath(u"config/vornak-decoder/conf.ini"_s), confIni.arg(m_dir->path()))
                         .isEmpty());
    }
    // Three frames, so whichever archive is expected must hold exactly three rows.
    const QString log = writeLog(m_dir->filePath(u"pass.log"_s), NumberedFrames(1, 3));
    QVERIFY(!log.isEmpty());
    for (QString &option : options) {
        if (option.startsWith(u"mine/"_s))
            option = m_dir->filePath(option);
    }
    const Run run = Decoder(m_dir->path()).run(options + QStringList{log});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // No warning is expected even when archiving is turned off.
    QCOMPARE(run.err, QString());

    // Every place an archive could appear in these rows, checked each time so that no unwanted
    // archive appears.
    const QStringList places{defaultArchive(), m_dir->filePath(u"mine/frames.sqlite"_s),
                             m_dir->filePath(u"conf.sqlite"_s)};
    for (const QString &place : places) {
        // For "default" only defaultArchive() may exist. Otherwise only the place ending with the
        // expected text may exist, so "conf.sqlite" matches only the third place. With "none" no
        // place ends with that text, so all three must be missing.
        const bool expected = archive == u"default" ? place == defaultArchive() : place.endsWith(archive);
        QCOMPARE(QFileInfo::exists(place), expected);
        if (expected)
            QCOMPARE(archivedRows(place).size(), 3);
    }
}

void TestArchiveDecode::twoDecodersAtOnce()
{
    // Two runs of many logs each, storing into one archive at the same time.
    const Decoder decoder(m_dir->path());
    // Forty logs are dealt alternately into two batches of twenty, each log holding 200 frames.
    QList<QStringList> batches(2);
    for (int n = 0; n < 40; ++n) {
        const QString log = writeLog(m_dir->filePath(u"log%1.txt"_s.arg(n)), NumberedFrames(1, 200));
        QVERIFY(!log.isEmpty());
        batches[n % 2] << log;
    }
    QProcess first;
    QProcess second;
    // Both processes are started before either is waited on, so their writes to the one archive
    // overlap.
    decoder.start(first, batches[0]);
    decoder.start(second, batches[1]);
    for (QProcess *process : {&first, &second}) {
        QVERIFY(process->waitForFinished(120000));
        QCOMPARE(process->exitCode(), 0);
        // An empty stderr shows neither run reported a problem with the shared archive.
        QCOMPARE(process->readAllStandardError(), QByteArray());
    }
    // 40 × 200 = 8000 rows are expected. Every log holds the same numbered frames, so frames from
    // different logs are kept as separate rows.
    QCOMPARE(archivedRows(defaultArchive()).size(), 40 * 200);
}

void TestArchiveDecode::damagedArchive()
{
    const QString archive = m_dir->filePath(u"archive.sqlite"_s);
    // A file that is not a database: one line of text followed by 4096 filler bytes.
    const QByteArray garbage = "not a database\n" + QByteArray(4096, '\x5a');
    QVERIFY(!writeLog(archive, QString::fromLatin1(garbage)).isEmpty());
    const QString log = writeLog(m_dir->filePath(u"pass.log"_s), NumberedFrames(1, 3));
    const QString second = writeLog(m_dir->filePath(u"other.log"_s), NumberedFrames(4, 5));

    // Two logs share one broken archive, so a warning given per log would show up as two lines.
    const Run run = Decoder(m_dir->path()).run({u"--archive"_s, archive, log, second});
    // The decode and its files stand; the archive is named once, untouched.
    QCOMPARE(run.exitCode, 0);
    // The decode's own output files are written next to each log whatever happens to the archive.
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"pass.info"_s)));
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"other.csv"_s)));
    // A single line of stderr means the failure was reported once for the whole run.
    QCOMPARE(run.err.count(u'\n'), 1);
    QVERIFY2(run.err.startsWith(u"vornak-decode: frames not archived: "_s + archive + u": not an archive"_s),
             qPrintable(run.err));
    // The damaged file must come back byte for byte as it was written.
    QCOMPARE(ReadAll(archive), garbage);
}

void TestArchiveDecode::killedWhileStoring()
{
    QStringList logs;
    // 400 logs × 200 frames = 80000 rows, far more than can be stored before the kill below.
    for (int n = 0; n < 400; ++n) {
        logs << writeLog(m_dir->filePath(u"log%1.txt"_s.arg(n)), NumberedFrames(1, 200));
        QVERIFY(!logs.last().isEmpty());
    }
    const Decoder decoder(m_dir->path());
    QProcess process;
    decoder.start(process, logs);
    QVERIFY(process.waitForStarted());
    // Polls until at least 1000 rows are visible, for up to 60 s, so the kill lands while storing
    // is under way.
    QTRY_VERIFY_WITH_TIMEOUT(archivedRows(defaultArchive()).size() >= 1000, 60000);
    // On Unix QProcess::kill sends SIGKILL, so the decoder gets no chance to finish a write or
    // close the archive.
    process.kill();
    QVERIFY(process.waitForFinished());
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);

    // Every log's frames are there whole or not at all, and the file takes more.
    const qsizetype kept = archivedRows(defaultArchive()).size();
    // Rows arrive in whole logs of 200. A count such as 1400 passes, while 1450 would mean a log
    // was stored in part.
    QCOMPARE(kept % 200, 0);
    QVERIFY2(kept < 400 * 200, "the decoder finished before it was killed");
    // The archive left behind by the kill must still open and accept another log. The option is
    // given after the file this time.
    QCOMPARE(decoder.run({logs.last(), u"--archive"_s, defaultArchive()}).exitCode, 0);
    QVERIFY(archivedRows(defaultArchive()).size() >= kept);
    // Decoding logs that may already be stored must not print any warning.
    const Run again = decoder.run(logs.first(10));
    QCOMPARE(again.err, QString());
}

void TestArchiveDecode::readOnlyArchiveFolder()
{
    // Root is not stopped by permission bits: the decoder runs as "nobody".
    if (::geteuid() != 0 || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("needs root and setpriv to run the decoder as an unprivileged user");
    // 0x7777 sets every read, write and execute bit in Qt's Permissions. This lets the
    // unprivileged decoder enter the test folder and write the logs' output files there.
    QVERIFY(QFile::setPermissions(m_dir->path(), QFileDevice::Permissions(0x7777)));
    const QString locked = m_dir->filePath(u"locked"_s);
    QVERIFY(QDir().mkpath(locked));
    // Read and execute only, with no write bit, so the archive file cannot be created inside this
    // folder.
    QVERIFY(QFile::setPermissions(locked,
                                  QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther));
    const QString first = writeLog(m_dir->filePath(u"a.log"_s), NumberedFrames(1, 3));
    const QString second = writeLog(m_dir->filePath(u"b.log"_s), NumberedFrames(4, 6));

    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_CONFIG_HOME"_s, m_dir->filePath(u"config"_s));
    process.setProcessEnvironment(env);
    // setpriv drops to nobody and nogroup with no supplementary groups, then runs the decoder with
    // everything after "--".
    process.start(u"setpriv"_s,
                  {u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s, u"--"_s,
                   QStringLiteral(VORNAK_DECODE), u"--archive"_s, locked + u"/archive.sqlite"_s, first,
                   second});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Said once; both logs decoded and their files written all the same.
    QCOMPARE(process.exitCode(), 0);
    // Two logs but one line, so the refusal was reported once.
    QCOMPARE(err.count(u'\n'), 1);
    QVERIFY2(err.startsWith(u"vornak-decode: frames not archived: "_s + locked), qPrintable(err));
    for (const QString &output : {u"a.info"_s, u"a.csv"_s, u"b.info"_s, u"b.csv"_s})
        QVERIFY(QFileInfo::exists(m_dir->filePath(output)));
    // Nothing may be created in the locked folder.
    QVERIFY(!QFileInfo::exists(locked + u"/archive.sqlite"_s));
}

void TestArchiveDecode::fullArchiveDisk()
{
    // The archive on a small file system of its own that the test fills up.
    const QString disk = m_dir->filePath(u"disk"_s);
    QVERIFY(QDir().mkpath(disk));
    // A 512 KiB tmpfs mounted just for the archive. Without root the mount fails and the case is
    // skipped.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=512k") != 0)
        QSKIP("cannot mount a small tmpfs here (needs root); the full-disk case is not run");
    // Unmounts on every way out, including a failed check that returns early from the function.
    auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(disk).constData()); });
    const QString archive = disk + u"/archive.sqlite"_s;
    const Decoder decoder(m_dir->path());
    // Counted by the decoder's own export, once there is room again: even a
    // reader needs a few blocks for its shared-memory file.
    auto archived = [&] {
        const QString out = m_dir->filePath(u"count.csv"_s);
        if (decoder.run({u"--archive"_s, archive, u"--export-archive"_s, out}).exitCode != 0)
            return qsizetype(-1);
        return ReadAll(out).count("\r\n") - 1;
    };
    QStringList logs;
    for (int n = 0; n < 4; ++n)
        logs << writeLog(m_dir->filePath(u"log%1.txt"_s.arg(n)), NumberedFrames(1 + n, 200 + n));
    const Run first = decoder.run({u"--archive"_s, archive, logs[0]});
    QCOMPARE(first.err, QString());
    QCOMPARE(archived(), 200);

    QFile filler(disk + u"/filler"_s);
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    // Writes 1 KiB blocks until a write or flush fails, which leaves the small file system full.
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();

    // Two logs are sent into the full archive, and either could trigger a warning.
    const Run full = decoder.run({u"--archive"_s, archive, logs[1], logs[2]});
    // Said once; the logs' files are written and the status is theirs.
    QCOMPARE(full.exitCode, 0);
    // Exit code 0 and a single line: the archive failure does not change the status and is
    // reported once.
    QCOMPARE(full.err.count(u'\n'), 1);
    QVERIFY2(full.err.startsWith(u"vornak-decode: frames not archived: "_s + archive), qPrintable(full.err));
    // The second log's CSV is still written even though archiving failed.
    QVERIFY(QFileInfo::exists(m_dir->filePath(u"log2.csv"_s)));

    // Room again: the archive takes the next log.
    QVERIFY(QFile::remove(disk + u"/filler"_s));
    // With the filler deleted, the next log is stored with no warning.
    QCOMPARE(decoder.run({u"--archive"_s, archive, logs[3]}).err, QString());
    // The first log's frames and the last's: nothing of the two refused.
    QCOMPARE(archived(), 400);
}

void TestArchiveDecode::exportArchive_data()
{
    QTest::addColumn<QStringList>("span");
    // The numbers are the frame numbers given to NumberedFrame in exportArchive.
    QTest::addColumn<QList<int>>("frames"); // in the order of the export
    // Sorted by time: 3 at 03-04 23:59:59, then 1 at 03-05 10:12, then 2 at 11:00. Frame 9 has no
    // time and comes last.
    QTest::newRow("everything, unknown times last") << QStringList() << QList<int>{3, 1, 2, 9};
    QTest::newRow("--from a day") << QStringList{u"--from"_s, u"2026-03-05"_s} << QList<int>{1, 2};
    // A date given to --to covers the whole day, so frame 3 at 23:59:59 is included.
    QTest::newRow("--to a day's end") << QStringList{u"--to"_s, u"2026-03-04"_s} << QList<int>{3};
    // Both bounds name the same moment written in two forms. Only frame 1, at exactly 10:12, is
    // expected, so both ends count as included.
    QTest::newRow("--from and --to times")
            << QStringList{u"--from"_s, u"2026-03-05T10:12Z"_s, u"--to"_s, u"2026-03-05 10:12:00"_s}
            << QList<int>{1};
}

void TestArchiveDecode::exportArchive()
{
    QFETCH(QStringList, span);
    QFETCH(QList<int>, frames);
    // A log whose lines carry fldigi's times; the input order is not time order.
    const QString log
            = writeLog(m_dir->filePath(u"timed.log"_s),
                       u"2026-03-05T10:12Z\n"_s + NumberedFrame(1) + u"\n2026-03-05 11:00:00\n"_s
                               + NumberedFrame(2) + u"\n2026-03-04T23:59:59Z\n"_s + NumberedFrame(3));
    const QString untimed = writeLog(m_dir->filePath(u"untimed.log"_s), NumberedFrame(9));
    const Decoder decoder(m_dir->path());
    // Stores both logs into the default archive. The export below then reads from that archive.
    QCOMPARE(decoder.run({log, untimed}).exitCode, 0);

    const QString out = m_dir->filePath(u"export.csv"_s);
    const Run run = decoder.run(QStringList{u"--export-archive"_s, out} + span);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    // CRLF-separated lines: a header, then one line per exported frame.
    const QStringList lines = QString::fromUtf8(ReadAll(out)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 1 + frames.size());
    QVERIFY(lines[0].startsWith(u"utc,time_source,source,kind,confidence,frame,"_s));
    for (int i = 0; i < frames.size(); ++i) {
        const QStringList fields = lines[i + 1].split(u',');
        // Six fixed columns, then one column per channel.
        QCOMPARE(fields.size(), 6 + ChannelCount);
        // The frame column holds NumberedFrame's text less its first four characters.
        QCOMPARE(fields[5], NumberedFrame(frames[i]).sliced(4));
        // Frames from the timed log have time source "log"; frame 9, from the untimed log, has
        // "unknown".
        QCOMPARE(fields[1], frames[i] == 9 ? u"unknown"_s : u"log"_s);
    }
}

QTEST_GUILESS_MAIN(TestArchiveDecode)
#include "tst_archivedecode.moc"
