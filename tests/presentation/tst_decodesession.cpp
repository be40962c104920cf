// SPDX-License-Identifier: GPL-3.0-or-later
// The window's rules without the window: paths, output files, status line.

#include "decoding/channeldecoding.h"
#include "presentation/decodesession.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QString Data = TestData();

// The texts the window shows for frame n, as it reads them back.
ReportTexts shownTexts(const DecodeSession &session, int n)
{
    return ReportTextsFor(session.store().Frames(n), NumberFormat());
}

} // namespace

class TestDecodeSession : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pathsAfterEvents_data();
    void pathsAfterEvents();
    void readout_data();
    void readout();
    void frameViewOfFile();
    void filesOfFrameOnView();
    void shorterRunLeavesNoOldRows();
    void runWithoutFrame();
    void unreadableFileChangesNothing();
    void cancelledReadChangesNothing();
    void chart();
    void screenshotSource();
    void statusLine_data();
    void statusLine();
    void writeErrorInStatusLine();
    void reportAndCsvStayTogether();

private:
    // Runs one step of a story as the window would, keeping the status line.
    void step(DecodeSession &session, const QString &what);
    void finishRun(DecodeSession &session, const RunAnswer &answer);
    void apply(const StatusChange &change)
    {
        if (change)
            m_statusLine = *change;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousCurrent;
    QString m_statusLine;
    QString m_log;
    QString m_log201;
    QString m_png;  // what the latest screenshot converted
};

void TestDecodeSession::initTestCase()
{
    InitChannelTable();
    InitSunAngleTable();
}

void TestDecodeSession::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousCurrent = QDir::currentPath();
    // Text runs write temp.info and temp.csv into the current folder.
    QDir::setCurrent(m_dir->path());
    m_log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    QVERIFY(!m_log.isEmpty());
    m_log201 = m_dir->filePath(u"long.log"_s);
    QFile long201(m_log201);
    QVERIFY(long201.open(QIODevice::WriteOnly));
    long201.write(NumberedFrames(1, 201).toLatin1());
    long201.close();
    m_statusLine.clear();
}

void TestDecodeSession::cleanup()
{
    QDir::setCurrent(m_previousCurrent);
    m_dir.reset();
}

void TestDecodeSession::finishRun(DecodeSession &session, const RunAnswer &answer)
{
    if (answer.frames > 0)
        apply(session.frameShown(shownTexts(session, 1)));
    else
        apply(session.noFrameShown(ChannelNames()));
}

void TestDecodeSession::step(DecodeSession &session, const QString &what)
{
    const QStringList words = what.split(u' ');
    const QString verb = words[0];
    if (verb == u"open" || verb == u"open201") {
        const RunAnswer answer = session.fileChosen(verb == u"open" ? m_log : m_log201);
        QVERIFY(answer.decoded);
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"type") {
        const int frames = words.value(1).toInt();
        const RunAnswer answer =
            session.textTyped(frames > 0 ? NumberedFrames(1, frames) : u"VVV DE VORNAK"_s);
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"cancel") {
        apply(session.dialogCancelled());
    } else if (verb == u"shot") {
        const QString source = session.screenshotSource(u"12122026.log"_s);
        const QString bitmap = u"/shots/vornak_"_s + QFileInfo(source).completeBaseName() + u".bmp"_s;
        apply(session.bitmapSaved(bitmap));
        m_png = bitmap.chopped(4) + u".png"_s;
        apply(session.pngConverted(m_png));
    } else if (verb == u"step") {
        apply(session.frameShown(shownTexts(session, words.value(1).toInt())));
    } else if (verb == u"user") {
        m_statusLine = u"typed by the user"_s;
    } else {
        QFAIL(qPrintable(u"unknown step "_s + what));
    }
}

void TestDecodeSession::pathsAfterEvents_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("telemetry");  // <log> stands for the log's path
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("csv");

    QTest::newRow("nothing yet") << QStringList() << "" << "" << "";
    QTest::newRow("File/Open") << QStringList{u"open"_s} << "<log>" << "<dir>/pass.info"
                               << "<dir>/pass.csv";
    QTest::newRow("typed text") << QStringList{u"type 2"_s} << "temp.txt" << "temp.info"
                                << "temp.csv";
    QTest::newRow("typed text after File/Open") << QStringList{u"open"_s, u"type 2"_s}
                                                << "temp.txt" << "temp.info" << "temp.csv";
    QTest::newRow("cancelled Open, then a step")
        << QStringList{u"open"_s, u"cancel"_s, u"step 2"_s} << "" << "<dir>/pass.info"
        << "<dir>/pass.csv";
    QTest::newRow("cancelled Open, screenshot, step")
        << QStringList{u"open"_s, u"cancel"_s, u"shot"_s, u"step 2"_s} << "12122026.log"
        << "<dir>/pass.info" << "<dir>/pass.csv";
    QTest::newRow("screenshot without a source") << QStringList{u"shot"_s} << "12122026.log" << ""
                                                 << "";
    QTest::newRow("screenshot keeps the log's name") << QStringList{u"open"_s, u"shot"_s}
                                                     << "<log>" << "<dir>/pass.info"
                                                     << "<dir>/pass.csv";
}

void TestDecodeSession::pathsAfterEvents()
{
    QFETCH(QStringList, story);
    QFETCH(QString, telemetry);
    QFETCH(QString, report);
    QFETCH(QString, csv);
    auto expand = [this](QString text) {
        return text.replace(u"<log>"_s, m_log).replace(u"<dir>"_s, m_dir->path());
    };

    DecodeSession session;
    for (const QString &what : story)
        step(session, what);
    QCOMPARE(session.TelemetryPath(), expand(telemetry));
    QCOMPARE(session.ReportPath(), expand(report));
    QCOMPARE(session.CsvPath(), expand(csv));
}

void TestDecodeSession::readout_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first of 12") << 12 << 1 << "#1 / 12";
    QTest::newRow("last of 200") << 200 << 200 << "#200 / 200";
    QTest::newRow("run without frame") << 0 << 0 << "#0 / 0";
    QTest::newRow("old position over a shorter run") << 3 << 8 << "#8 / 3";
}

void TestDecodeSession::readout()
{
    QFETCH(int, frames);
    QFETCH(int, position);
    QFETCH(QString, expected);
    DecodeSession session;
    session.textTyped(NumberedFrames(1, frames));
    QCOMPARE(session.readout(position), expected);
}

void TestDecodeSession::frameViewOfFile()
{
    DecodeSession session;
    const RunAnswer answer = session.fileChosen(m_log);
    QVERIFY(answer.decoded);
    QCOMPARE(answer.frames, 3);
    const FrameView view = session.frameView(1);
    QCOMPARE(view.frameText,
             u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s);
    QCOMPARE(view.values[0], u"OFF"_s);
    QCOMPARE(view.values[21], u"143.5"_s);
    QCOMPARE(session.frameView(2).frameText.left(10), u"HIHI 00 00"_s);
}

void TestDecodeSession::filesOfFrameOnView()
{
    DecodeSession session;
    session.fileChosen(m_log);
    QCOMPARE(session.frameShown(shownTexts(session, 1)), StatusChange());
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));

    // The report says what the window shows, whatever that is.
    ReportTexts shown = shownTexts(session, 3);
    QCOMPARE(session.frameShown(shown), StatusChange());
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    shown.values[26] = u"as shown"_s;
    session.frameShown(shown);
    QVERIFY(ReadAll(m_dir->filePath(u"pass.info"_s)).contains("Battery Voltage    : as shown V\r\n"));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestDecodeSession::shorterRunLeavesNoOldRows()
{
    DecodeSession session;
    session.textTyped(NumberedFrames(1, 10));
    session.frameShown(shownTexts(session, 1));
    QCOMPARE(ReadAll(u"temp.csv"_s).count("\r\n"), 11);
    session.textTyped(NumberedFrames(1, 3));
    session.frameShown(shownTexts(session, 1));
    QCOMPARE(ReadAll(u"temp.csv"_s).count("\r\n"), 4);
}

void TestDecodeSession::runWithoutFrame()
{
    DecodeSession session;
    session.textTyped(NumberedFrames(1, 4));
    const RunAnswer answer = session.textTyped(u"VVV DE VORNAK"_s);
    QVERIFY(answer.decoded);
    QCOMPARE(answer.frames, 0);
    session.noFrameShown(ChannelNames());
    QCOMPARE(ReadAll(u"temp.info"_s), TitleBlock());
    QCOMPARE(ReadAll(u"temp.csv"_s), ReadAll(Data + u"/expected/header-only.csv"_s));
}

void TestDecodeSession::unreadableFileChangesNothing()
{
    DecodeSession session;
    session.fileChosen(m_log);
    const QString missing = m_dir->filePath(u"missing.log"_s);
    const RunAnswer answer = session.fileChosen(missing);
    QVERIFY(!answer.decoded);
    QVERIFY2(answer.error.contains(missing), qPrintable(answer.error));
    QCOMPARE(answer.status, StatusChange());
    QCOMPARE(session.store().FrameCount(), 3);
    QCOMPARE(session.TelemetryPath(), m_log);
    QCOMPARE(session.ReportPath(), m_dir->filePath(u"pass.info"_s));
}

void TestDecodeSession::cancelledReadChangesNothing()
{
    DecodeSession session;
    session.fileChosen(m_log);
    QList<qint64> told;
    const RunAnswer answer = session.fileChosen(m_log201, [&told](qint64 done) {
        told << done;
        return false;
    });
    QVERIFY(answer.cancelled);
    QVERIFY(!answer.decoded);
    QVERIFY(answer.error.isEmpty());
    QCOMPARE(answer.status, StatusChange());
    QCOMPARE(told, QList<qint64>{QFileInfo(m_log201).size()});
    QCOMPARE(session.store().FrameCount(), 3);
    QCOMPARE(session.TelemetryPath(), m_log);
    QCOMPARE(session.ReportPath(), m_dir->filePath(u"pass.info"_s));

    // A progress that lets the read go on changes nothing in the result.
    const RunAnswer full = session.fileChosen(m_log201, [](qint64) { return true; });
    QVERIFY(full.decoded);
    QVERIFY(!full.cancelled);
    QCOMPARE(full.frames, 200);
}

void TestDecodeSession::chart()
{
    DecodeSession session;
    const ChartData before = session.chart(7);
    QCOMPARE(before.title, u"GAS                "_s);
    QVERIFY(!before.load);

    session.textTyped(NumberedFrames(1, 3));
    const ChartData spin = session.chart(SpinPeriodChannel);
    QVERIFY(spin.load);
    QCOMPARE(spin.title, u"Spin Period        "_s);
    // Spin words 0100, 0200, 0300: bit 8 is worth 128, bit 9 worth 64.
    QCOMPARE(spin.values, QStringList({u"128"_s, u"64"_s, u"192"_s}));
    QCOMPARE(spin.labels, QStringList({u"1"_s, u"2"_s, u"3"_s}));

    // A run without a frame leaves the chart's points as they are.
    session.textTyped(u"VVV"_s);
    QVERIFY(!session.chart(SpinPeriodChannel).load);
}

void TestDecodeSession::screenshotSource()
{
    DecodeSession session;
    QCOMPARE(session.screenshotSource(u"05032026.log"_s), u"05032026.log"_s);
    QCOMPARE(session.screenshotSource(u"06032026.log"_s), u"05032026.log"_s);
    session.fileChosen(m_log);
    QCOMPARE(session.screenshotSource(u"06032026.log"_s), m_log);
}

void TestDecodeSession::statusLine_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("expected");  // <log>, <long> and <png> stand for paths

    const QString skipped = u"  (1 frame beyond 200 skipped)"_s;
    QTest::newRow("typed run with a frame too many")
        << QStringList{u"type 201"_s} << "1 frame beyond 200 skipped";
    QTest::newRow("typed run takes its note back")
        << QStringList{u"type 201"_s, u"type 3"_s} << "";
    QTest::newRow("File/Open") << QStringList{u"open"_s} << "<log>";
    QTest::newRow("File/Open with a frame too many") << QStringList{u"open201"_s}
                                                     << u"<long>"_s + skipped;
    QTest::newRow("stepping after File/Open") << QStringList{u"open"_s, u"step 3"_s} << "<log>";
    QTest::newRow("cancelled Open") << QStringList{u"open"_s, u"cancel"_s} << "";
    QTest::newRow("screenshot") << QStringList{u"open"_s, u"shot"_s} << "<png> converted and saved";
    // A typed run adds or takes back its own note; what File/Open or the
    // screenshot said stays.
    QTest::newRow("typing after File/Open") << QStringList{u"open"_s, u"type 1"_s} << "<log>";
    QTest::newRow("typing after a screenshot")
        << QStringList{u"open"_s, u"shot"_s, u"type 1"_s} << "<png> converted and saved";
    QTest::newRow("typed note beside the path")
        << QStringList{u"open"_s, u"type 201"_s} << u"<log>"_s + skipped;
    QTest::newRow("typed note taken back, the path stays")
        << QStringList{u"open"_s, u"type 201"_s, u"type 2"_s} << "<log>";
    QTest::newRow("File/Open's note goes with its frames")
        << QStringList{u"open201"_s, u"type 2"_s} << "<long>";
    QTest::newRow("screenshot beside the run's note")
        << QStringList{u"type 201"_s, u"shot"_s} << u"<png> converted and saved"_s + skipped;
    QTest::newRow("typed run after a cancelled Open")
        << QStringList{u"open"_s, u"cancel"_s, u"type 201"_s} << "1 frame beyond 200 skipped";
    QTest::newRow("user's text stays over a step")
        << QStringList{u"type 3"_s, u"user"_s, u"step 2"_s} << "typed by the user";
    QTest::newRow("user's text stays over a typed run")
        << QStringList{u"type 3"_s, u"user"_s, u"type 4"_s} << "typed by the user";
}

void TestDecodeSession::statusLine()
{
    QFETCH(QStringList, story);
    QFETCH(QString, expected);

    DecodeSession session;
    for (const QString &what : story)
        step(session, what);
    expected.replace(u"<log>"_s, m_log).replace(u"<long>"_s, m_log201).replace(u"<png>"_s, m_png);
    QCOMPARE(m_statusLine, expected);
}

void TestDecodeSession::writeErrorInStatusLine()
{
    DecodeSession session;
    step(session, u"open"_s);
    const QString csv = m_dir->filePath(u"pass.csv"_s);
    // Another program puts a folder where the CSV was.
    QVERIFY(QFile::remove(csv));
    QVERIFY(QDir().mkdir(csv));
    step(session, u"step 2"_s);
    QVERIFY2(m_statusLine.contains(csv), qPrintable(m_statusLine));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)).left(10), QByteArray("HIHI 00 00"));

    QVERIFY(QDir().rmdir(csv));
    step(session, u"step 2"_s);
    QCOMPARE(m_statusLine, m_log);
    QCOMPARE(ReadAll(csv), ReadAll(Data + u"/expected/pass.csv"_s));
}

// Cancel File/Open, save a screenshot, step: the CSV of the frame goes where
// its report goes, beside the log, not into the current folder under the
// screenshot's date name.
void TestDecodeSession::reportAndCsvStayTogether()
{
    QVERIFY(QDir(m_dir->path()).mkdir(u"logs"_s));
    const QString logs = m_dir->filePath(u"logs"_s);
    const QString log = CopyFixture(u"pass-crlf.txt"_s, logs, u"pass.log"_s);
    DecodeSession session;
    session.fileChosen(log);
    session.frameShown(shownTexts(session, 1));
    session.dialogCancelled();
    QCOMPARE(session.screenshotSource(u"12122026.log"_s), u"12122026.log"_s);
    QVERIFY(QFile::remove(logs + u"/pass.csv"_s));

    QCOMPARE(session.frameShown(shownTexts(session, 3)), StatusChange());
    QCOMPARE(ReadAll(logs + u"/pass.info"_s), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(logs + u"/pass.csv"_s), ReadAll(Data + u"/expected/pass.csv"_s));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({u"long.log"_s, u"pass.log"_s}));
}

QTEST_MAIN(TestDecodeSession)
#include "tst_decodesession.moc"
