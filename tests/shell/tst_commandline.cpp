// SPDX-License-Identifier: GPL-3.0-or-later
// Both programs' command lines as a user or a script meets them: help and
// version with no display, and one exit status for every usage error.

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Remains -1 with CrashExit when run() gives up after its timeout.
struct Run {
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QString out;
    QString err;
};

// Without DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM, as on a server or in
// a text console: the window system cannot be reached.
Run run(const QString &program, const QStringList &arguments, bool display)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A fixed UTF-8 locale, which matches the fromUtf8 reads below.
    env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
    for (const QString &name : {u"DISPLAY"_s, u"WAYLAND_DISPLAY"_s, u"QT_QPA_PLATFORM"_s})
        env.remove(name);
    // The offscreen platform lets the window program get past start-up, so a usage error can be
    // reported instead of a failure to reach a display.
    if (display)
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // After 30 s the process is killed and the default Run is returned, so a hang shows up as a
    // CrashExit mismatch.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return {process.exitCode(), process.exitStatus(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Program paths come from the build as VORNAK_DECODER and VORNAK_DECODE.
const QString Window = QStringLiteral(VORNAK_DECODER);
const QString Batch = QStringLiteral(VORNAK_DECODE);

} // namespace

class TestCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void usageErrors_data();
    void usageErrors();
    void answerIntoFullDisk_data();
    void answerIntoFullDisk();
};

void TestCommandLine::answers_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    // A line from the help text. Rows expecting it only check that the help was printed.
    const QString exitStatus = u"Exit status:"_s;
    QTest::newRow("window --help") << Window << QStringList{u"--help"_s} << u"[options] [FILE]"_s;
    QTest::newRow("window -h") << Window << QStringList{u"-h"_s} << exitStatus;
    QTest::newRow("window --version")
            << Window << QStringList{u"--version"_s} << u"vornak-decoder " VORNAK_PROJECT_VERSION "\n"_s;
    // --help still prints the help when a file is also named.
    QTest::newRow("window --help beside a file")
            << Window << QStringList{u"pass.log"_s, u"--help"_s} << exitStatus;
    QTest::newRow("batch --help") << Batch << QStringList{u"--help"_s} << u"[options] FILE..."_s;
    QTest::newRow("batch --help lists the statuses")
            << Batch << QStringList{u"--help"_s} << u"  2  the command line could not be read"_s;
    // The help shows how to name a file whose name begins with a dash.
    QTest::newRow("batch --help names a file that begins with -")
            << Batch << QStringList{u"--help"_s} << u"./-heard.log"_s;
    // Qt's parser knows --help-all; it was taken and then ignored.
    QTest::newRow("batch --help-all") << Batch << QStringList{u"--help-all"_s} << exitStatus;
    QTest::newRow("window --help-all") << Window << QStringList{u"--help-all"_s} << exitStatus;
    QTest::newRow("batch --version") << Batch << QStringList{u"--version"_s}
                                     << u"vornak-decode " VORNAK_PROJECT_VERSION "\n"_s;
}

void TestCommandLine::answers()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    // No display is given, so help and version must work with no window system at all.
    const Run result = run(program, arguments, false);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains(expected), qPrintable(result.out + result.err));
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");

    QTest::newRow("window unknown option") << Window << QStringList{u"--bogus"_s} << u"bogus"_s;
    QTest::newRow("window two files") << Window << QStringList{u"a.log"_s, u"b.log"_s} << u"one FILE"_s;
    QTest::newRow("batch unknown option") << Batch << QStringList{u"--bogus"_s, u"a.log"_s} << u"bogus"_s;
    // Read as -h -e -a ..., these printed the help and exited 0.
    QTest::newRow("window file named like an option")
            << Window << QStringList{u"-heard.log"_s} << u"unknown option -heard.log; name a FILE"_s;
    QTest::newRow("batch file named like an option") << Batch << QStringList{u"a.log"_s, u"-heard.log"_s}
                                                     << u"unknown option -heard.log; name a FILE"_s;
    QTest::newRow("batch no file") << Batch << QStringList{} << u"no FILE"_s;
    QTest::newRow("batch --frame without value") << Batch << QStringList{u"--frame"_s} << u"frame"_s;
    QTest::newRow("batch --frame not a number")
            << Batch << QStringList{u"--frame"_s, u"two"_s, u"a.log"_s} << u"two"_s;
}

void TestCommandLine::usageErrors()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);

    // A display is given here, so the only failure is the usage error itself.
    const Run result = run(program, arguments, true);
    QCOMPARE(result.exitStatus, QProcess::NormalExit);
    // Exit status 2 for every usage error, with nothing printed on stdout.
    QCOMPARE(result.exitCode, 2);
    QVERIFY(result.out.isEmpty());
    // One line, and only ours: Qt's own start-up chatter is not wanted here.
    QStringList lines = result.err.split(u'\n', Qt::SkipEmptyParts);
    // Lines starting "QStandardPaths:" are Qt's own warnings and are left out of the count.
    lines.removeIf([](const QString &line) { return line.startsWith(u"QStandardPaths:"); });
    QCOMPARE(lines.size(), 1);
    QVERIFY2(lines.first().contains(expected), qPrintable(result.err));
}

void TestCommandLine::answerIntoFullDisk_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    QTest::newRow("batch --help") << Batch << u"--help"_s;
    QTest::newRow("batch --version") << Batch << u"--version"_s;
    QTest::newRow("window --help") << Window << u"--help"_s;
}

// The help lost on a full disk was reported as success.
void TestCommandLine::answerIntoFullDisk()
{
    QFETCH(QString, program);
    QFETCH(QString, option);
    if (!QFile::exists(u"/dev/full"_s))
        QSKIP("no /dev/full here");
    QProcess process;
    // Every write to /dev/full fails, so the help or version text cannot be delivered.
    process.setStandardOutputFile(u"/dev/full"_s);
    process.start(program, {option});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Exit status 1 and a message on stderr, not 0, when the answer could not be written.
    QCOMPARE(process.exitCode(), 1);
    QVERIFY2(process.readAllStandardError().contains("could not write to standard output"),
             "the failure is said");
}

QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
