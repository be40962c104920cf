// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the batch decoder as a user would and compares the files it writes.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "decoding/logtext.h"
#include "presentation/outputfiles.h"
#include "testsupport.h"

#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QString Data = TestData();

// What one decoder run left behind: its exit code and both output streams, decoded as UTF-8. When
// decode times out it returns a default Run, so exitCode stays -1. Every check against 0, 1 or 2
// then fails instead of passing by accident.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Root is not stopped by permission bits, so the cases that need a refused
// read or write run the decoder as the unprivileged user "nobody".
bool runsAsRoot()
{
    // The effective user ID is 0 only for root. Only then must the decoder be moved to another
    // user before a permission bit can refuse it anything.
    return ::geteuid() == 0;
}

// Starts the decoder with the given arguments and waits up to 60 s for it. The exit codes these
// cases expect are 0 when every file went well, 1 when a file failed, and 2 when the arguments
// cannot be used. An empty workingDirectory leaves the child in the test's own current folder.
Run decode(const QStringList &arguments, const QString &locale = u"C.UTF-8"_s, bool unprivileged = false,
           const QString &workingDirectory = {})
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LC_ALL overrides every other locale variable inherited from the system environment. The
    // run's number format therefore depends only on the case. For example, de_DE.UTF-8 gives the
    // decimal comma that the "-comma" expected files hold.
    env.insert(u"LC_ALL"_s, locale);
    process.setProcessEnvironment(env);
    // A request for an unprivileged run changes nothing when the test is not root. Such a user is
    // already refused by permission bits, so the decoder is started directly.
    if (unprivileged && runsAsRoot()) {
        // setpriv sets the real and effective user and group to nobody and nogroup and drops
        // supplementary groups. It then runs the decoder. The "--" ends setpriv's own options, so
        // the decoder's arguments are never read as setpriv's.
        process.start(u"setpriv"_s,
                      QStringList{u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s, u"--"_s,
                                  QStringLiteral(VORNAK_DECODE)}
                              + arguments);
    } else {
        process.start(QStringLiteral(VORNAK_DECODE), arguments);
    }
    // A decoder that hangs gives a Run with exitCode -1 and empty streams, rather than blocking
    // the whole test binary.
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

} // namespace

// Each private slot is one case, and the _data slots supply its rows. Every case starts the
// decoder as a separate process and judges it only by its exit code, its streams and the bytes of
// the files it leaves.
class TestVornakDecode : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void passFixtures_data();
    void passFixtures();
    void frameOption();
    void noFrame();
    void framesBeyond200();
    void nearMisses();
    void scanOption();
    void badFilesDoNotStopTheOthers();
    void frameOutOfRange();
    void unwritableOutput();
    void helpAndVersion();
    void emptyFile();
    void binaryData();
    void unreadableSource();
    void readOnlyOutputFolder();
    void fullDisk();
    void sourceNamedLikeAnOutput();
    void protectedOutputs_data();
    void protectedOutputs();
    void leftBehindTemporariesAreRemoved();
    void nonRegularLogs_data();
    void nonRegularLogs();
    void logsSharingAPrefix();
    void foreignOutputsAreLeftAlone_data();
    void foreignOutputsAreLeftAlone();
    void stdinRedirectedFromAFile();
    void fileNamedLikeAnOption_data();
    void fileNamedLikeAnOption();
    void standardOutputFails_data();
    void standardOutputFails();
    void fileNameNotUtf8();

private:
    // Copies a file from the test data into this case's temporary folder, under another name when
    // as is given, and returns the new path. fileNameLikeAnOption treats an empty return as a
    // failed copy.
    QString copyFixture(const QString &name, const QString &as = {})
    {
        return CopyFixture(name, m_dir->path(), as);
    }
    // Replaced in init before every case or row. The previous QTemporaryDir is destroyed then, and
    // with its default auto-removal it deletes its folder and whatever the last case wrote.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestVornakDecode::init()
{
    // Qt Test calls init before each test function and each data row. Outputs of an earlier row
    // therefore can never satisfy a later comparison.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestVornakDecode::passFixtures_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("suffix");

    // Every fixture is compared with the same expected files. CRLF, LF, CR and mixed line ends,
    // UTF-16 and NUL bytes must all decode to byte-identical outputs.
    for (const char *fixture : {"pass-crlf.txt", "pass-lf.txt", "pass-cr.txt", "pass-mixed.txt",
                                "pass-utf16.txt", "pass-nul.txt"}) {
        QTest::addRow("%s, decimal point", fixture) << fixture << "C.UTF-8"
                                                    << "";
        // The suffix picks the expected pair. For example, row "pass-lf.txt, decimal comma"
        // compares against expected/pass-comma.info and expected/pass-comma.csv.
        QTest::addRow("%s, decimal comma", fixture) << fixture << "de_DE.UTF-8"
                                                    << "-comma";
    }
    // A separator Windows-1252 cannot hold: the files use ".".
    QTest::addRow("pass-crlf.txt, Arabic separator") << "pass-crlf.txt"
                                                     << "ar_EG.UTF-8"
                                                     << "";
}

void TestVornakDecode::passFixtures()
{
    QFETCH(QString, fixture);
    QFETCH(QString, locale);
    QFETCH(QString, suffix);

    // A fixed name makes the outputs pass.info and pass.csv for every fixture, so one expected
    // pair per locale serves all rows. It also shows that outputs take the log's name up to its
    // first dot.
    const QString log = copyFixture(fixture, u"pass.log"_s);
    const Run run = decode({log}, locale);
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"3 frames"_s), qPrintable(run.out));
    // A clean decode writes nothing to standard error.
    QVERIFY(run.err.isEmpty());
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)),
             ReadAll(Data + u"/expected/pass"_s + suffix + u".info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)),
             ReadAll(Data + u"/expected/pass"_s + suffix + u".csv"_s));
}

void TestVornakDecode::frameOption()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    // --frame 3 changes only the report. The CSV still equals the one from a run without the
    // option, so it keeps every frame whichever frame the report shows.
    QCOMPARE(decode({u"--frame"_s, u"3"_s, log}).exitCode, 0);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass-crlf.info"_s)), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass-crlf.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::noFrame()
{
    const QString log = copyFixture(u"noframe.txt"_s);
    const Run run = decode({log});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"no frame found"_s), qPrintable(run.out));
    const QByteArray report = ReadAll(m_dir->filePath(u"noframe.info"_s));
    // A report with no frame has exactly three CRLF line ends. The 61-character '=' rule and the
    // empty line after it account for two of them.
    QCOMPARE(report.count("\r\n"), 3);
    QVERIFY(report.contains(QByteArray(61, '=') + "\r\n\r\n"));
    // The CSV is written even with no frame; it then holds only its header line.
    QCOMPARE(ReadAll(m_dir->filePath(u"noframe.csv"_s)), ReadAll(Data + u"/expected/header-only.csv"_s));
}

void TestVornakDecode::framesBeyond200()
{
    QFile file(m_dir->filePath(u"long.txt"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 250 LF-ended lines, each "HIHI" plus 46 characters. The first 200 are all '0' and the last
    // 50 are all 'F', so any kept frame from the tail would show in the CSV.
    for (int n = 0; n < 250; ++n)
        file.write("HIHI" + QByteArray(46, n < 200 ? '0' : 'F') + "\n");
    file.close();

    const Run run = decode({file.fileName()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"200 frames, 50 frames beyond 200 skipped"_s), qPrintable(run.out));
    const QByteArray csv = ReadAll(m_dir->filePath(u"long.csv"_s));
    // 201 line ends are the header plus one row for each of the 200 kept frames. The CSV ends its
    // lines with CRLF even though this input uses LF.
    QCOMPARE(csv.count("\r\n"), 201);
    QVERIFY(!csv.contains("16383")); // none of the skipped all-FF frames

    // It said "the file has 200 frames".
    const Run beyond = decode({u"--frame"_s, u"230"_s, file.fileName()});
    // Exit code 1, not 2: "230" parses as a number, but it names a frame past the kept 200. Code 2
    // is kept for arguments that cannot be parsed, as frameOutOfRange shows.
    QCOMPARE(beyond.exitCode, 1);
    QVERIFY2(beyond.err.contains(u"frame 230 does not exist; only the first 200 frames are kept "
                                 "(the file has 250)"_s),
             qPrintable(beyond.err));
}

void TestVornakDecode::nearMisses()
{
    const QString log = copyFixture(u"near-misses.txt"_s);
    const Run run = decode({log});
    QCOMPARE(run.exitCode, 0);
    // It said "1 frames".
    QVERIFY2(run.out.contains(u": 1 frame;"_s), qPrintable(run.out));
    // Splitting on '\n' leaves each line's '\r' in place, hence the trailing '\r' in both expected
    // lines. QList::value returns an empty array for a missing index, so a short report fails the
    // comparison rather than crashing.
    const QList<QByteArray> report = ReadAll(m_dir->filePath(u"near-misses.info"_s)).split('\n');
    QCOMPARE(report.value(0), "HIHI" + QByteArray(" ZZ").repeated(23) + '\r');
    QCOMPARE(report.value(27), QByteArray("Battery Current    : -2000.0 mA\r"));
}

void TestVornakDecode::scanOption()
{
    // fldigi's log of a pass: three frames inside the pass's line, one on a
    // line of its own.
    const QString log = copyFixture(u"scan/fldigi-rx.log"_s, u"rx.log"_s);
    // The expected frames, one per line, with blank lines dropped. sliced(2) removes each listed
    // line's first two characters before it is compared with the report's first line.
    const QStringList frames = QString::fromLatin1(ReadAll(Data + u"/scan/fldigi-rx.frames"_s))
                                       .split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(frames.size(), 4);

    Run run = decode({log});
    QCOMPARE(run.exitCode, 0);
    // The exact summary line gives the log path, the frame count, then the report path and the CSV
    // path in that order, ended by one '\n'.
    QCOMPARE(run.out,
             log + u": 1 frame; wrote "_s + m_dir->filePath(u"rx.info"_s) + u" and "_s
                     + m_dir->filePath(u"rx.csv"_s) + u'\n');
    // It once said nothing of the three frames a scan would find.
    QCOMPARE(run.err, log + u": 3 more frames inside longer lines: try --scan\n"_s);
    // The report's first line, cut at its first '\r', is the chosen frame. Without --scan the only
    // frame is the one on a line of its own, which is frames[3].
    QCOMPARE(ReadAll(m_dir->filePath(u"rx.info"_s)).split('\r').value(0), frames[3].sliced(2).toLatin1());

    // With --scan all four frames count, and --frame 2 selects frames[1]. Frame numbers therefore
    // start at 1: frame n is list index n-1.
    run = decode({u"--scan"_s, u"--frame"_s, u"2"_s, log});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.startsWith(log + u": 4 frames (3 found inside longer lines); wrote "_s),
             qPrintable(run.out));
    QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
    QCOMPARE(ReadAll(m_dir->filePath(u"rx.info"_s)).split('\r').value(0), frames[1].sliced(2).toLatin1());
    // Five line ends: the header plus four frame rows, so the frames found inside lines reach the
    // CSV too.
    QCOMPARE(ReadAll(m_dir->filePath(u"rx.csv"_s)).count("\r\n"), 5);

    // Without frames inside lines the line reads as it always did.
    const QString pass = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    // pass-crlf.txt has no frames inside longer lines. With --scan it must give the same count and
    // a byte-identical CSV.
    run = decode({u"--scan"_s, pass});
    QVERIFY2(run.out.startsWith(pass + u": 3 frames; wrote"_s), qPrintable(run.out));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::badFilesDoNotStopTheOthers()
{
    const QString good = copyFixture(u"pass-lf.txt"_s);
    const QString missing = m_dir->filePath(u"missing.txt"_s);
    QVERIFY(QDir(m_dir->path()).mkdir(u"folder.txt"_s));
    const QString folder = m_dir->filePath(u"folder.txt"_s);

    // The good log sits between two failures. Its CSV must still be right, so one bad file never
    // ends the batch. The exit code of 1 reports the failures, each named on standard error.
    const Run run = decode({missing, good, folder});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(missing), qPrintable(run.err));
    QVERIFY2(run.err.contains(folder), qPrintable(run.err));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass-lf.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::frameOutOfRange()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    // A three-frame log accepts 1 to 3. Both 0 and 4 are refused with exit code 1 and an error
    // that names the log.
    for (const QString &frame : {u"0"_s, u"4"_s}) {
        const Run run = decode({u"--frame"_s, frame, log});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(log), qPrintable(run.err));
    }
    // Neither refused run left a report behind.
    QVERIFY(!QFile::exists(m_dir->filePath(u"pass-crlf.info"_s)));
    const Run word = decode({u"--frame"_s, u"two"_s, log});
    // A word instead of a number is a usage error: exit code 2, with a message asking for a whole
    // number.
    QCOMPARE(word.exitCode, 2);
    QVERIFY2(word.err.contains(u"whole number"_s), qPrintable(word.err));
    // A whole number too large for any log: it said "needs a whole number".
    for (const QString &frame : {u"999999999999"_s, u"-99999999999999999999999"_s}) {
        const Run huge = decode({u"--frame"_s, frame, log});
        QCOMPARE(huge.exitCode, 2);
        QVERIFY2(huge.err.contains(u"out of range"_s), qPrintable(huge.err));
    }
}

void TestVornakDecode::unwritableOutput()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    // A folder where the report should go: the CSV is still written.
    QVERIFY(QDir(m_dir->path()).mkdir(u"pass-crlf.info"_s));
    const Run run = decode({log});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(m_dir->filePath(u"pass-crlf.info"_s)), qPrintable(run.err));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass-crlf.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::helpAndVersion()
{
    const Run help = decode({u"--help"_s});
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(u"--frame"_s));
    const Run version = decode({u"--version"_s});
    QCOMPARE(version.exitCode, 0);
    QVERIFY(version.out.contains(u"vornak-decode"_s));
    // With no arguments at all, the decoder ends with the usage code 2.
    QCOMPARE(decode({}).exitCode, 2);
}

void TestVornakDecode::emptyFile()
{
    // Opening for writing and closing at once leaves a file of zero bytes. An empty log is not an
    // error: it yields exit code 0, "no frame found" and a header-only CSV.
    QFile file(m_dir->filePath(u"empty.log"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const Run run = decode({file.fileName()});
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"no frame found"_s), qPrintable(run.out));
    QCOMPARE(ReadAll(m_dir->filePath(u"empty.csv"_s)), ReadAll(Data + u"/expected/header-only.csv"_s));
}

// 100 MB of random bytes gave "200 frames, 4143 frames beyond 200 skipped":
// any 46 bytes between line ends were a frame.
void TestVornakDecode::binaryData()
{
    // The fixed seed 42 gives the same noise on every run. fillRange writes bytes.size()/4 = 75000
    // quint32 values, which covers all 300000 bytes.
    QByteArray bytes(300000, Qt::Uninitialized);
    QRandomGenerator random(42);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
    // This checks the test's own input: a NUL must fall inside the first TextSniffBytes bytes. If
    // the generator's output ever changed, the case would stop here rather than test the wrong
    // thing.
    QVERIFY(bytes.first(TextSniffBytes).contains('\0'));
    QFile file(m_dir->filePath(u"noise.bin"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    const QString good = copyFixture(u"pass-lf.txt"_s);

    const Run run = decode({file.fileName(), good});
    QCOMPARE(run.exitCode, 1);
    // The whole of standard error is this one line. The noise file gets no outputs at all, and the
    // good log after it is still decoded.
    QCOMPARE(run.err, u"Cannot read "_s + file.fileName() + u": it is not a text file\n"_s);
    QVERIFY(!QFile::exists(m_dir->filePath(u"noise.csv"_s)));
    QVERIFY(!QFile::exists(m_dir->filePath(u"noise.info"_s)));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass-lf.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::unreadableSource()
{
    // As root without setpriv, nothing can refuse the read, so the case cannot be made. A non-root
    // test runs the decoder as itself.
    if (runsAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("running as root without setpriv: nothing refuses the read");
    // Folder mode 0705 lets others enter and list the folder. Any refusal therefore comes from the
    // log's own mode, not from the path to it.
    QFile::setPermissions(m_dir->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                  | QFile::ExeOther);
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    // Mode 0600 grants nothing to group or others, so the decoder running as nobody cannot open
    // the log. The message may say "permission" in either case, so only "ermission" is matched.
    QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner);

    const Run run = decode({log}, u"C.UTF-8"_s, true);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(log), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"ermission"_s), qPrintable(run.err));
    QVERIFY(!QFile::exists(m_dir->filePath(u"pass-crlf.csv"_s)));
}

void TestVornakDecode::readOnlyOutputFolder()
{
    if (runsAsRoot() && QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("running as root without setpriv: nothing refuses the write");
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    const QString csv = m_dir->filePath(u"pass-crlf.csv"_s);
    // An earlier CSV of this program's, so only the permissions decide.
    const QByteArray earlierCsv = ReadAll(Data + u"/expected/header-only.csv"_s);
    // An earlier header-only CSV already stands where the run would write. The check at the end
    // shows it survives the failed run byte for byte.
    QFile earlier(csv);
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.write(earlierCsv);
    earlier.close();
    // Readable and searchable by everyone, writable by its owner only.
    QFile::setPermissions(m_dir->path(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                  | QFile::ExeOther);
    // Nobody can read the log and the old CSV but cannot write either one. Nor can it create files
    // in the 0705 folder, so both output paths must appear in the errors.
    QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    QFile::setPermissions(csv, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);

    const Run run = decode({log}, u"C.UTF-8"_s, true);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(csv), qPrintable(run.err));
    QVERIFY2(run.err.contains(m_dir->filePath(u"pass-crlf.info"_s)), qPrintable(run.err));
    QCOMPARE(ReadAll(csv), earlierCsv);
}

void TestVornakDecode::fullDisk()
{
    // A small file system of its own that the test fills up.
    const QString disk = m_dir->filePath(u"disk"_s);
    QVERIFY(QDir().mkpath(disk));
    // Mounting needs root. size=64k caps the new tmpfs at 64 KiB, so a filler file can use up all
    // its space quickly.
    if (::mount("tmpfs", QFile::encodeName(disk).constData(), "tmpfs", 0, "size=64k") != 0)
        QSKIP("cannot mount a small tmpfs here (needs root); the full-disk case is not run");
    // The guard unmounts on every way out of the function, including an early return from a failed
    // QVERIFY or QCOMPARE. QTemporaryDir's removal then finds an ordinary folder.
    auto unmount = qScopeGuard([&] { ::umount(QFile::encodeName(disk).constData()); });

    QVERIFY(!CopyFixture(u"pass-crlf.txt"_s, disk, u"pass.log"_s).isEmpty());
    // The first run writes the full pass.csv and pass.info. These are what the failing run below
    // must leave exactly as they are.
    QCOMPARE(decode({disk + u"/pass.log"_s}).exitCode, 0);
    const QByteArray earlierCsv = ReadAll(disk + u"/pass.csv"_s);
    QVERIFY(!earlierCsv.isEmpty());

    QFile filler(disk + u"/filler"_s);
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    // Writes 1 KiB blocks until a write comes up short or a flush fails. At that point the tmpfs
    // has less than one block of room left.
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();

    // --frame 3 would rewrite the report, but there is no room. The run must fail with code 1,
    // name an output and mention space. Both earlier files stay whole, and the report still holds
    // the first run's content.
    const Run run = decode({u"--frame"_s, u"3"_s, disk + u"/pass.log"_s});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(disk + u"/pass.csv"_s) || run.err.contains(disk + u"/pass.info"_s),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(u"space"_s), qPrintable(run.err));
    QCOMPARE(ReadAll(disk + u"/pass.csv"_s), earlierCsv);
    QCOMPARE(ReadAll(disk + u"/pass.info"_s), ReadAll(Data + u"/expected/pass.info"_s));

    // Room again: the next run works.
    QVERIFY(QFile::remove(disk + u"/filler"_s));
    QCOMPARE(decode({u"--frame"_s, u"3"_s, disk + u"/pass.log"_s}).exitCode, 0);
    QCOMPARE(ReadAll(disk + u"/pass.info"_s), ReadAll(Data + u"/expected/pass-frame3.info"_s));
}

// "cp pass.log beacon.csv && vornak-decode beacon.csv" once replaced the log
// with its own channel CSV.
void TestVornakDecode::sourceNamedLikeAnOutput()
{
    // The log is copied under the name its own CSV would take. Run on it, the decoder must refuse
    // to write over it with exit code 1, leave its bytes intact and still write beacon.info.
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"beacon.csv"_s);
    const Run run = decode({log});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(log) && run.err.contains(u"telemetry log"_s), qPrintable(run.err));
    QCOMPARE(ReadAll(log), ReadAll(Data + u"/pass-crlf.txt"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"beacon.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));
}

void TestVornakDecode::protectedOutputs_data()
{
    // folderMode and csvMode are octal permission modes passed to chmod, and csvOwner is a uid and
    // gid passed to chown. A non-empty reason must appear in standard error.
    QTest::addColumn<uint>("folderMode");
    QTest::addColumn<uint>("csvOwner");
    QTest::addColumn<uint>("csvMode");
    QTest::addColumn<QString>("reason"); // empty when the CSV is written

    // The user is nobody (65534); the folder is shared with root.
    QTest::newRow("own file, write-protected") << 0777u << 65534u << 0444u << u"Permission denied"_s;
    QTest::newRow("root's file in a shared folder") << 0777u << 0u << 0644u << u"Permission denied"_s;
    // The only row that succeeds: nobody's own writable CSV in a folder anyone may write.
    QTest::newRow("own file in a shared folder") << 0777u << 65534u << 0644u << QString();
    // Written where it stands, a run killed half-way left it half old and
    // half new; it cannot be replaced whole without taking it from root.
    QTest::newRow("root's file for all to write")
            << 0777u << 0u << 0666u << u"belongs to another user, so it cannot be replaced whole"_s;
    QTest::newRow("root's file for all to write, sticky folder")
            << 01777u << 0u << 0666u << u"belongs to another user, so it cannot be replaced whole"_s;
    // Mode 0555 lets no one create a new file beside the CSV.
    QTest::newRow("root's file for all to write, folder closed")
            << 0555u << 0u << 0666u
            << u"folder cannot be written (Permission denied), so it cannot be replaced whole"_s;
}

// Outputs were renamed over the old file, which needs only the folder's
// permission: write protection was ignored and root's files became nobody's.
void TestVornakDecode::protectedOutputs()
{
    QFETCH(uint, folderMode);
    QFETCH(uint, csvOwner);
    QFETCH(uint, csvMode);
    QFETCH(QString, reason);
    // chown to root and to 65534 needs root, and the run as nobody needs setpriv. Without both,
    // the rows cannot be set up.
    if (!runsAsRoot() || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty())
        QSKIP("needs root and setpriv to act as two users");

    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    const QString csv = m_dir->filePath(u"pass.csv"_s);
    const QString report = m_dir->filePath(u"pass.info"_s);
    // Earlier outputs of this program's, so only the permissions decide.
    const QByteArray earlierCsv = ReadAll(Data + u"/expected/header-only.csv"_s);
    // Writes the earlier header-only CSV and a report holding TitleBlock(). Each QFile closes when
    // its loop pass ends, so both files are complete before their owners and modes change.
    for (const auto &[path, bytes] : {std::pair{csv, earlierCsv}, std::pair{report, TitleBlock()}}) {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(bytes);
    }
    const QByteArray csvName = QFile::encodeName(csv);
    QCOMPARE(::chown(csvName.constData(), csvOwner, csvOwner), 0);
    QCOMPARE(::chmod(csvName.constData(), csvMode), 0);
    // The report belongs to nobody, so in most rows it can be rewritten. Only the CSV's owner and
    // mode differ between rows.
    QCOMPARE(::chown(QFile::encodeName(report).constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(QFile::encodeName(log).constData(), 0644), 0);
    QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), folderMode), 0);
    // The folder goes back to 0700 on every way out of the function, including a failed check.
    auto reopen = qScopeGuard([&] { ::chmod(QFile::encodeName(m_dir->path()).constData(), 0700); });

    const Run run = decode({log}, u"C.UTF-8"_s, true);
    // In every row the CSV keeps its owner and its mode, so it was never swapped for a file owned
    // by nobody. Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops
    // the file-type bits.
    struct stat after {};
    QCOMPARE(::stat(csvName.constData(), &after), 0);
    QCOMPARE(after.st_uid, uid_t(csvOwner));
    QCOMPARE(after.st_mode & 07777, mode_t(csvMode));
    // Every row except the closed folder expects the report rewritten in full.
    if (folderMode != 0555u)
        QCOMPARE(ReadAll(report), ReadAll(Data + u"/expected/pass.info"_s));
    if (reason.isEmpty()) {
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(ReadAll(csv), ReadAll(Data + u"/expected/pass.csv"_s));
    } else {
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(csv + u": "_s) && run.err.contains(reason), qPrintable(run.err));
        // Whole: the earlier file, not a mix of old and new lines.
        QCOMPARE(ReadAll(csv), earlierCsv);
    }
    // Nothing of the run's is left beside the outputs.
    QCOMPARE(QDir(m_dir->path()).entryList({u".vornak-*"_s}, QDir::Files | QDir::Hidden), QStringList());
}

// A run killed while writing leaves its temporary file; the next run in that
// folder removes it, but not one that a run still under way holds.
void TestVornakDecode::leftBehindTemporariesAreRemoved()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    // Three files share the ".vornak-" prefix. left is unlocked and must be removed; live is
    // locked and must survive. notOurs has a name with a dot and an extension after the prefix,
    // and it must survive too.
    const QString left = m_dir->filePath(u".vornak-k1lled00"_s);
    const QString live = m_dir->filePath(u".vornak-l1ve0000"_s);
    const QString notOurs = m_dir->filePath(u".vornak-notes.txt"_s);
    for (const QString &path : {left, live, notOurs}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("HIHI A5 3C F0 11 22 33 04 80 12 40 10\r\n");
    }
    QFile held(live);
    QVERIFY(held.open(QIODevice::ReadOnly));
    // LOCK_NB makes flock fail at once instead of waiting. The exclusive lock holds until held is
    // closed as the function ends, which is after the decode run.
    QCOMPARE(::flock(held.handle(), LOCK_EX | LOCK_NB), 0);

    QCOMPARE(decode({log}).exitCode, 0);
    QVERIFY(!QFileInfo::exists(left));
    QVERIFY(QFileInfo::exists(live));
    QVERIFY(QFileInfo::exists(notOurs));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));
}

void TestVornakDecode::nonRegularLogs_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("reason");
    QTest::newRow("FIFO without a writer") << u"fifo.log"_s << u"not a regular file"_s;
    QTest::newRow("link to /dev/zero") << u"zero.log"_s << u"not a regular file"_s;
    QTest::newRow("/dev/stdin, a pipe") << u"/dev/stdin"_s << u"not a regular file"_s;
    QTest::newRow("empty name") << QString() << u"no file name given"_s;
}

// These hung for ever (blocked in open, or reading without end), and
// /dev/stdin got its outputs written into /dev.
void TestVornakDecode::nonRegularLogs()
{
    QFETCH(QString, log);
    QFETCH(QString, reason);
    // The FIFO and the link to /dev/zero are made again for every row, since each row starts in an
    // empty folder. Only the row's own name is passed.
    QCOMPARE(::mkfifo(QFile::encodeName(m_dir->filePath(u"fifo.log"_s)).constData(), 0666), 0);
    QVERIFY(QFile::link(u"/dev/zero"_s, m_dir->filePath(u"zero.log"_s)));
    // Absolute names and the empty name are passed unchanged; a relative name is put in the
    // temporary folder. For example, "fifo.log" becomes <tmp>/fifo.log.
    const QString path = log.startsWith(u'/') || log.isEmpty() ? log : m_dir->filePath(log);
    const QString report = ReportPathFor(path);
    // For /dev/stdin the output paths lie in /dev. A report already there before the run must not
    // be counted against it.
    const bool reportExisted = QFileInfo::exists(report);

    // For the /dev/stdin row, decode leaves the child's standard input as QProcess's default pipe.
    const Run run = decode({path});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(path) && run.err.contains(reason), qPrintable(run.err));
    // Our message and nothing else: no warning of Qt's about the name.
    QCOMPARE(run.err.count(u'\n'), 1);
    if (!reportExisted)
        QVERIFY(!QFileInfo::exists(report));
    // The empty name is exempt from the CSV check.
    QVERIFY(!QFileInfo::exists(CsvPathFor(path)) || path.isEmpty());
}

// "vornak-decode a.1.log a.2.log" said "wrote a.info and a.csv" twice, and
// the first result was gone without a word.
void TestVornakDecode::logsSharingAPrefix()
{
    const QString first = copyFixture(u"pass-crlf.txt"_s, u"a.1.log"_s);
    const QString second = copyFixture(u"noframe.txt"_s, u"a.2.log"_s);
    const QString third = copyFixture(u"pass-lf.txt"_s, u"b.log"_s);
    // a.1.log and a.2.log both take their outputs from "a". The second overwrites the first's
    // outputs, and the run still ends with code 0 but warns and counts the replacement. a.csv ends
    // up with the second log's header-only content.
    const Run run = decode({first, second, third});
    QCOMPARE(run.exitCode, 0);
    const QString report = m_dir->filePath(u"a.info"_s);
    const QString csv = m_dir->filePath(u"a.csv"_s);
    QVERIFY2(run.err.contains(
                     u"%1: its outputs replaced those of %2 (%3 and %4)"_s.arg(second, first, report, csv)),
             qPrintable(run.err));
    QCOMPARE(run.err.count(u'\n'), 1); // b.log replaced nothing
    QVERIFY2(run.out.endsWith(u"3 files, 0 failed, 1 replaced the outputs of an earlier one\n"_s),
             qPrintable(run.out));
    QCOMPARE(ReadAll(csv), ReadAll(Data + u"/expected/header-only.csv"_s));
}

void TestVornakDecode::foreignOutputsAreLeftAlone_data()
{
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("foreign");
    QTest::newRow("another log of the same run named .csv") << u"pass.log"_s << u"pass.csv"_s;
    QTest::newRow("the user's data.csv beside data.2026.log") << u"data.2026.log"_s << u"data.csv"_s;
    QTest::newRow("the user's data.info beside data.2026.log") << u"data.2026.log"_s << u"data.info"_s;
}

// The naming rule put a log's outputs over whatever was there: a second log
// of the same command line, or another program's data.
void TestVornakDecode::foreignOutputsAreLeftAlone()
{
    QFETCH(QString, log);
    QFETCH(QString, foreign);
    const QString logPath = copyFixture(u"pass-crlf.txt"_s, log);
    const QString foreignPath = copyFixture(u"pass-lf.txt"_s, foreign);
    const QByteArray before = ReadAll(foreignPath);

    // The foreign file is also passed as a log to decode. The run ends with code 1, and the
    // foreign file's bytes are compared unchanged.
    const Run run = decode({logPath, foreignPath});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(
                     u"Cannot write %1: it holds something this program did not write"_s.arg(foreignPath)),
             qPrintable(run.err));
    QCOMPARE(ReadAll(foreignPath), before);
    // The other output of the log is written all the same.
    const QString other = foreign.endsWith(u".csv"_s) ? u".info"_s : u".csv"_s;
    QVERIFY(QFile::exists(m_dir->filePath(log.first(log.indexOf(u'.')) + other)));
}

// /dev/stdin that stands for a regular file is read, but its outputs would
// land in /dev beside the device names.
void TestVornakDecode::stdinRedirectedFromAFile()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s);
    QVERIFY(!QFileInfo::exists(u"/dev/stdin.info"_s));
    QProcess process;
    // Standard input is the copied log, so /dev/stdin opens as that regular file and can be read.
    process.setStandardInputFile(log);
    process.start(QStringLiteral(VORNAK_DECODE), {u"/dev/stdin"_s});
    QVERIFY(process.waitForFinished(60000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // Notes whether outputs landed in /dev, then deletes them before any check. A failure here
    // therefore leaves nothing in /dev for later runs.
    const bool wroteIntoDev
            = QFileInfo::exists(u"/dev/stdin.info"_s) || QFileInfo::exists(u"/dev/stdin.csv"_s);
    QFile::remove(u"/dev/stdin.info"_s);
    QFile::remove(u"/dev/stdin.csv"_s);
    QVERIFY(!wroteIntoDev);
    QCOMPARE(process.exitCode(), 1);
    // The error must name the report path it refused and say that the folder holds devices.
    QVERIFY2(err.contains(u"/dev/stdin.info"_s) && err.contains(u"holds devices"_s), qPrintable(err));
}

void TestVornakDecode::fileNamedLikeAnOption_data()
{
    QTest::addColumn<QStringList>("arguments");
    // Two ways to give a name that starts with '-': after "--", which ends the options, or behind
    // "./".
    QTest::newRow("after --") << QStringList{u"--scan"_s, u"--"_s, u"-heard.log"_s};
    QTest::newRow("with its folder") << QStringList{u"./-heard.log"_s};
}

// "vornak-decode *.log" beside "-heard.log" printed the help and decoded nothing.
void TestVornakDecode::fileNamedLikeAnOption()
{
    QFETCH(QStringList, arguments);
    QVERIFY(!copyFixture(u"pass-lf.txt"_s, u"-heard.log"_s).isEmpty());
    // The working folder is the temporary one, so the relative names in both rows resolve to the
    // copied log.
    const Run run = decode(arguments, u"C.UTF-8"_s, false, m_dir->path());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains(u"-heard.log: 3 frames"_s), qPrintable(run.out + run.err));
    QCOMPARE(ReadAll(m_dir->filePath(u"-heard.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestVornakDecode::standardOutputFails_data()
{
    QTest::addColumn<QString>("standardOutput");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a reader that went away") << u"pipe"_s << u"Broken pipe"_s;
    QTest::newRow("/dev/full") << u"/dev/full"_s << u"No space left on device"_s;
    QTest::newRow("closed") << u"closed"_s << u"Bad file descriptor"_s;
}

// "vornak-decode *.log | head -1" died of SIGPIPE with logs still to do, and
// ">/dev/full" passed as a success.
void TestVornakDecode::standardOutputFails()
{
    QFETCH(QString, standardOutput);
    QFETCH(QString, reason);
    QStringList logs;
    for (const QString &name : {u"a.log"_s, u"b.log"_s, u"c.log"_s})
        logs << copyFixture(u"pass-lf.txt"_s, name);

    // The read end is closed at once, so any write to the write end raises SIGPIPE in the writer,
    // or fails with EPIPE where the signal is not fatal.
    int pipeEnds[2] = {-1, -1};
    QCOMPARE(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]); // nobody will ever read
    QProcess process;
    // Only "/dev/full" starts with '/'. Writes to it fail with ENOSPC.
    if (standardOutput.startsWith(u'/'))
        process.setStandardOutputFile(standardOutput);
    // As a shell starts it: SIGPIPE kills, whatever this test process does with it.
    const bool toPipe = standardOutput == u"pipe";
    const bool closed = standardOutput == u"closed";
    // Runs in the child after fork and before exec. Signals ignored by a parent stay ignored
    // across exec, so SIGPIPE is reset to its default there. The pipe's write end is then put on
    // standard output, or standard output is closed.
    process.setChildProcessModifier([toPipe, closed, pipeEnds] {
        std::signal(SIGPIPE, SIG_DFL);
        if (toPipe)
            ::dup2(pipeEnds[1], STDOUT_FILENO);
        else if (closed)
            ::close(STDOUT_FILENO);
    });
    process.start(QStringLiteral(VORNAK_DECODE), logs);
    // The parent closes its copy of the write end only after the child has finished. The child got
    // its own copy when it forked.
    const bool finished = process.waitForFinished(60000);
    ::close(pipeEnds[1]);
    QVERIFY(finished);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // A normal exit shows the decoder was not killed by SIGPIPE. It must end with code 1 and a
    // single message carrying the system's error text, yet still write all three CSVs.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(err, u"vornak-decode: could not write to standard output: "_s + reason + u'\n');
    for (const QString &name : {u"a.csv"_s, u"b.csv"_s, u"c.csv"_s})
        QCOMPARE(ReadAll(m_dir->filePath(name)), ReadAll(Data + u"/expected/pass.csv"_s));
}

// A name with the bytes E9 FF (Latin-1 "é" and a stray byte) was "No such
// file or directory": Qt turned both bytes into U+FFFD.
void TestVornakDecode::fileNameNotUtf8()
{
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray log = folder + "/pass-\xE9\xFF.log";
    // The copy is made under a plain ASCII name, then renamed with POSIX rename on raw bytes. The
    // bytes E9 FF thus reach the disk without any QString conversion.
    QVERIFY(QFile::copy(Data + u"/pass-lf.txt"_s, m_dir->filePath(u"pass.tmp"_s)));
    QCOMPARE(::rename((folder + "/pass.tmp").constData(), log.constData()), 0);

    // The shell hands over the bytes of the name, as a user's glob does.
    QProcess process;
    process.setWorkingDirectory(m_dir->path());
    // sh expands the glob and passes the matched bytes. "$0" is the decoder path given after the
    // script, and exec makes the exit code the decoder's own.
    process.start(u"sh"_s, {u"-c"_s, u"exec \"$0\" --scan ./pass-*.log"_s, QStringLiteral(VORNAK_DECODE)});
    QVERIFY(process.waitForFinished(60000));
    const QByteArray err = process.readAllStandardError();
    QCOMPARE(process.exitCode(), 0);
    QVERIFY2(err.isEmpty(), err.constData());
    // Printed as the bytes it has, as ls prints it.
    QCOMPARE(process.readAllStandardOutput(),
             "./pass-\xE9\xFF.log: 3 frames; wrote ./pass-\xE9\xFF.info and ./pass-\xE9\xFF.csv\n");
    QFile csv;
    // Opened with POSIX open on the raw name and handed to QFile. AutoCloseHandle makes QFile
    // close the descriptor.
    const int fd = ::open((folder + "/pass-\xE9\xFF.csv").constData(), O_RDONLY);
    QVERIFY(fd >= 0);
    QVERIFY(csv.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(csv.readAll(), ReadAll(Data + u"/expected/pass.csv"_s));
    QVERIFY(::access((folder + "/pass-\xE9\xFF.info").constData(), F_OK) == 0);
}

// Creates a QCoreApplication-based main with no GUI and runs every private slot of the class.
QTEST_GUILESS_MAIN(TestVornakDecode)
#include "tst_vornakdecode.moc"
