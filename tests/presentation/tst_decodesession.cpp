// SPDX-License-Identifier: GPL-3.0-or-later
// The window's rules without the window: paths, output files, status line.

#include "decoding/channeldecoding.h"
#include "presentation/decodesession.h"
#include "testsupport.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Drives DecodeSession through short scripted stories of window events: file opens, typed or
// edited text, scan-mode switches, cancelled dialogs, screenshots and frame steps. It checks the
// paths, output files, status text and chart data the session gives back. The step helper turns
// each story word into a session call, and finishRun and apply feed the answers into m_statusLine,
// so that field holds what the window's status line would show. Before each test, init makes a
// fresh temporary folder the current folder, copies the CR LF pass log in as pass.log and writes a
// 201-frame long.log beside it. Data rows use placeholders such as <log>, <dir> and <png>, which
// are replaced with real paths before comparing.
const QString Data = TestData();

// The lines of text as the input box holds them: each line end, CR LF too,
// starts a new line of the box.
QStringList boxLines(const QString &text)
{
    // Static, so the pattern is built once. Because \r\n is tried before \r, a CR LF pair counts
    // as one line end: "a\r\nb" gives ["a", "b"], not ["a", "", "b"]. Empty parts are kept, so a
    // trailing line end adds a last empty line.
    static const QRegularExpression lineEnd(u"\r\n|\r|\n"_s);
    return text.split(lineEnd);
}

// A text run as the window makes it after a key, through the box's index.
RunAnswer editText(DecodeSession &session, const QString &text)
{
    const QStringList lines = boxLines(text);
    // Captures lines by reference, so the reader is only valid while lines lives; both the index
    // and textEdited use it inside this function. n must be a valid index into lines.
    const FrameLineIndex::LineText lineText = [&lines](qsizetype n) {
        return lines[n];
    };
    FrameLineIndex index;
    // The index starts empty and receives all lines.size() lines at once, read through the same
    // reader that is later passed to textEdited.
    index.replaceLines(0, 0, lines.size(), lineText);
    // The last argument is the text's full length in characters, with each CR LF counted as two.
    return session.textEdited(index, lineText, text.size());
}

// The frames a fixture's .frames file lists: "S " before a frame found inside
// a longer line, "L " before one from a line of its own.
struct ListedFrame {
    // The frame text with its two-character prefix removed.
    QString text;
    // True only for lines starting with "S "; any other line counts as a frame on a line of its
    // own.
    bool foundByScan = false;
};
// Splits on LF only and skips empty lines. mid(2) drops the prefix, so each line is expected to
// start with "S " or "L ".
QList<ListedFrame> listedFrames(const QString &path)
{
    QList<ListedFrame> frames;
    for (const QString &line : ReadText(path).split(u'\n', Qt::SkipEmptyParts))
        frames.append({line.mid(2), line.startsWith(u"S "_s)});
    return frames;
}

} // namespace

// A Qt Test class: each private slot is a test, each _data slot supplies rows for the slot of the
// same name, and init and cleanup run around every test, so each test starts with a new folder and
// an empty status line.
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
    void statusPath_data();
    void statusPath();
    void writeErrorInStatusLine();
    void reportAndCsvStayTogether();
    void scanModeTextRuns_data();
    void scanModeTextRuns();
    void textRunsWithScanModeOff_data();
    void textRunsWithScanModeOff();
    void frameSource_data();
    void frameSource();
    void scanHintOnlyForTextUpToLimit();
    void latestRun_data();
    void latestRun();

private:
    // Runs one step of a story as the window would, keeping the status line.
    void step(DecodeSession &session, const QString &what);
    // Called after a run's own status has been applied, so any change from showing a frame comes
    // last.
    void finishRun(DecodeSession &session, const RunAnswer &answer);
    // An empty StatusChange leaves the line as it is, and only a change holding text overwrites
    // it. This is why text set by the "user" step survives later steps that say nothing.
    void apply(const StatusChange &change)
    {
        if (change)
            m_statusLine = *change;
    }

    // Held by pointer so init can make a new folder for each test and cleanup can delete it after
    // the current folder has moved away.
    std::unique_ptr<QTemporaryDir> m_dir;
    // The current folder before init changed it; cleanup restores it.
    QString m_previousCurrent;
    // What the window's status line would show after the latest step.
    QString m_statusLine;
    // The CR LF pass log copied into the test folder as pass.log.
    QString m_log;
    // long.log holds 201 numbered frames, one more than the 200 kept, so opening it produces a
    // skipped-frame note.
    QString m_log201;
    QString m_png; // what the latest screenshot converted
};

void TestDecodeSession::initTestCase()
{
    // Built once before the first test and shared by every test.
    InitChannelTable();
    InitSunAngleTable();
}

void TestDecodeSession::init()
{
    // Resets the default locale before each test, so number text formed through QLocale, such as
    // the 143.5 checked in frameViewOfFile, does not depend on the machine's locale.
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Saved before the change so cleanup can put it back.
    m_previousCurrent = QDir::currentPath();
    // Text runs write temp.info and temp.csv into the current folder.
    QDir::setCurrent(m_dir->path());
    // The path must not be empty; every story's "open" uses it.
    m_log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    QVERIFY(!m_log.isEmpty());
    m_log201 = m_dir->filePath(u"long.log"_s);
    QFile long201(m_log201);
    QVERIFY(long201.open(QIODevice::WriteOnly));
    // Written as Latin-1 bytes; the file exists before any test opens it.
    long201.write(NumberedFrames(1, 201).toLatin1());
    long201.close();
    // The test object outlives each test, so the status text of the previous test must be cleared.
    m_statusLine.clear();
}

void TestDecodeSession::cleanup()
{
    // The current folder is restored before the temporary folder is deleted, so the folder being
    // removed is never the current one.
    QDir::setCurrent(m_previousCurrent);
    m_dir.reset();
}

// Mirrors the window after a run: with at least one frame it shows frame 1, and with none it calls
// noFrameShown. Either answer goes through apply.
void TestDecodeSession::finishRun(DecodeSession &session, const RunAnswer &answer)
{
    if (answer.frames > 0)
        apply(session.frameShown(1));
    else
        apply(session.noFrameShown());
}

// Words are split on single spaces and words[0] is the verb. A missing argument reads as an empty
// string through value(), and toInt turns it into 0.
void TestDecodeSession::step(DecodeSession &session, const QString &what)
{
    const QStringList words = what.split(u' ');
    const QString verb = words[0];
    if (verb == u"open" || verb == u"open201") {
        // "open scan/x.txt" opens that fixture instead of the pass log.
        QString path = verb == u"open" ? m_log : m_log201;
        // The fixture is copied under its own file name into the test folder, so the status line
        // then reads <dir>/noframe.txt and not the fixture's path.
        if (words.size() > 1)
            path = CopyFixture(words[1], m_dir->path(), QFileInfo(words[1]).fileName());
        const RunAnswer answer = session.fileChosen(path);
        // A failed QVERIFY here returns from step only; the failure is recorded, but the test that
        // called step goes on.
        QVERIFY(answer.decoded);
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"type") {
        // A count above 0 types that many numbered frames; 0 or no number types a fixed text that
        // holds no frame.
        const int frames = words.value(1).toInt();
        const RunAnswer answer
                = session.textTyped(frames > 0 ? NumberedFrames(1, frames) : u"VVV DE VORNAK"_s);
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"empty") {
        // Stands for a box the user has emptied.
        const RunAnswer answer = session.textTyped(QString());
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"edit") {
        // Through the box's index: "edit 3" for numbered frames, "edit
        // scan/x.txt" for a fixture's text, "edit 201+scan/x.txt" for both.
        QString text;
        // Parts are joined with CR LF. For example, "201+scan/x.txt" gives 201 numbered frames, a
        // line end, then the fixture's text. Fixtures are read in place from Data, not copied.
        for (const QString &part : words.value(1).split(u'+')) {
            if (!text.isEmpty())
                text += u"\r\n"_s;
            text += part.startsWith(u"scan/"_s) ? ReadText(Data + u'/' + part)
                                                : NumberedFrames(1, part.toInt());
        }
        const RunAnswer answer = editText(session, text);
        apply(answer.status);
        finishRun(session, answer);
    } else if (verb == u"scan") {
        // Any word other than "on", including no word, turns scan mode off.
        session.setScanMode(words.value(1) == u"on" ? ScanMode::On : ScanMode::Off);
    } else if (verb == u"fail") {
        // missing.log is never created. Only the failed decode is checked, and the answer's status
        // is not applied.
        QVERIFY(!session.fileChosen(m_dir->filePath(u"missing.log"_s)).decoded);
    } else if (verb == u"cancel") {
        apply(session.dialogCancelled());
    } else if (verb == u"shot") {
        // The session picks the source, and the bitmap's name is built from its base name: with
        // the pass log open, the bitmap ends in _pass.bmp and the PNG in _pass.png. chopped(4)
        // removes ".bmp".
        const QString source = session.screenshotSource(u"12122026.log"_s);
        const QString bitmap = u"/shots/vornak_"_s + QFileInfo(source).completeBaseName() + u".bmp"_s;
        // The bitmap's status is applied before the PNG's, so the line ends up with what
        // pngConverted returns.
        apply(session.bitmapSaved(bitmap));
        m_png = bitmap.chopped(4) + u".png"_s;
        apply(session.pngConverted(m_png));
    } else if (verb == u"step") {
        apply(session.frameShown(words.value(1).toInt()));
    } else if (verb == u"user") {
        // Bypasses the session entirely, so a later empty StatusChange must leave this text in
        // place.
        m_statusLine = u"typed by the user"_s;
    } else {
        // Any other verb fails the test, so a mistyped story row cannot pass silently.
        QFAIL(qPrintable(u"unknown step "_s + what));
    }
}

void TestDecodeSession::pathsAfterEvents_data()
{
    // Each row replays its story on a fresh session, then compares the three paths after
    // placeholders are replaced.
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("telemetry"); // <log> stands for the log's path
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("csv");

    QTest::newRow("nothing yet") << QStringList() << ""
                                 << ""
                                 << "";
    QTest::newRow("File/Open") << QStringList{u"open"_s} << "<log>"
                               << "<dir>/pass.info"
                               << "<dir>/pass.csv";
    // Typed text gives bare temp names; their files land in the current folder, which init made
    // the test folder.
    QTest::newRow("typed text") << QStringList{u"type 2"_s} << "temp.txt"
                                << "temp.info"
                                << "temp.csv";
    QTest::newRow("typed text after File/Open") << QStringList{u"open"_s, u"type 2"_s} << "temp.txt"
                                                << "temp.info"
                                                << "temp.csv";
    // A cancelled Open clears the telemetry path, but the report and CSV stay beside the log.
    QTest::newRow("cancelled Open, then a step") << QStringList{u"open"_s, u"cancel"_s, u"step 2"_s} << ""
                                                 << "<dir>/pass.info"
                                                 << "<dir>/pass.csv";
    // After the cancel, the screenshot's date name becomes the telemetry path, while the report
    // and CSV still point beside the log.
    QTest::newRow("cancelled Open, screenshot, step")
            << QStringList{u"open"_s, u"cancel"_s, u"shot"_s, u"step 2"_s} << "12122026.log"
            << "<dir>/pass.info"
            << "<dir>/pass.csv";
    QTest::newRow("screenshot without a source") << QStringList{u"shot"_s} << "12122026.log"
                                                 << ""
                                                 << "";
    // With a file open, the screenshot does not replace the log's path.
    QTest::newRow("screenshot keeps the log's name") << QStringList{u"open"_s, u"shot"_s} << "<log>"
                                                     << "<dir>/pass.info"
                                                     << "<dir>/pass.csv";
}

void TestDecodeSession::pathsAfterEvents()
{
    QFETCH(QStringList, story);
    QFETCH(QString, telemetry);
    QFETCH(QString, report);
    QFETCH(QString, csv);
    // Takes the text by value, so replace changes a copy and not the fetched column.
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
    // The readout does not clamp: position 8 over a 3-frame run reads "#8 / 3".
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
    // The pass log holds three frames.
    QCOMPARE(answer.frames, 3);
    const FrameView view = session.frameView(1);
    QCOMPARE(view.frameText, u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s);
    // Only two channel values are checked, at indexes 0 and 21.
    QCOMPARE(view.values[0], u"OFF"_s);
    QCOMPARE(view.values[21], u"143.5"_s);
    QCOMPARE(session.frameView(2).frameText.left(10), u"HIHI 00 00"_s);
}

void TestDecodeSession::filesOfFrameOnView()
{
    DecodeSession session;
    session.fileChosen(m_log);
    // The report and CSV are written when a frame is shown; an empty StatusChange means both
    // writes succeeded.
    QCOMPARE(session.frameShown(1), StatusChange());
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));

    // The report follows the frame on view; the CSV stays.
    QCOMPARE(session.frameShown(3), StatusChange());
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
}

void TestDecodeSession::shorterRunLeavesNoOldRows()
{
    DecodeSession session;
    session.textTyped(NumberedFrames(1, 10));
    session.frameShown(1);
    // Ten frames give 11 CR LF line ends, one header plus one per frame. After a 3-frame run the
    // count is 4, so the file is rewritten rather than appended to.
    QCOMPARE(ReadAll(u"temp.csv"_s).count("\r\n"), 11);
    session.textTyped(NumberedFrames(1, 3));
    session.frameShown(1);
    QCOMPARE(ReadAll(u"temp.csv"_s).count("\r\n"), 4);
}

void TestDecodeSession::runWithoutFrame()
{
    DecodeSession session;
    session.textTyped(NumberedFrames(1, 4));
    const RunAnswer answer = session.textTyped(u"VVV DE VORNAK"_s);
    QVERIFY(answer.decoded);
    QCOMPARE(answer.frames, 0);
    // With no frame, the report holds only the title block and the CSV only its header.
    session.noFrameShown();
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
    // The error names the path that failed; the status stays empty and the earlier run's frames
    // and paths remain.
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
    // A progress callback that returns false cancels the read. It is called once here, with the
    // file's full size.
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
    // Before any run, the chart has a title but nothing to load. Titles are padded to 19
    // characters: "GAS" plus 16 spaces, and "Spin Period" plus 8.
    const ChartData before = session.chart(7);
    QCOMPARE(before.title, u"GAS                "_s);
    QVERIFY(!before.load);

    session.textTyped(NumberedFrames(1, 3));
    const ChartData spin = session.chart(SpinPeriodChannel);
    QVERIFY(spin.load);
    QCOMPARE(spin.title, u"Spin Period        "_s);
    // Spin words 0100, 0200, 0300: bit 8 is worth 128, bit 9 worth 64.
    QCOMPARE(spin.points, QList<QPointF>({QPointF(1, 128), QPointF(2, 64), QPointF(3, 192)}));

    // A run without a frame leaves the chart's points as they are.
    session.textTyped(u"VVV"_s);
    // load is false after a run without a frame.
    QVERIFY(!session.chart(SpinPeriodChannel).load);
}

void TestDecodeSession::screenshotSource()
{
    DecodeSession session;
    // The first date name becomes the source; a later name still gets the first one back until a
    // file is opened.
    QCOMPARE(session.screenshotSource(u"05032026.log"_s), u"05032026.log"_s);
    QCOMPARE(session.screenshotSource(u"06032026.log"_s), u"05032026.log"_s);
    session.fileChosen(m_log);
    QCOMPARE(session.screenshotSource(u"06032026.log"_s), m_log);
}

void TestDecodeSession::statusLine_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("expected"); // <log>, <long> and <png> stand for paths

    // File notes follow the path in parentheses after two spaces. Input-box notes start with
    // "input box: " and are joined to other text with "; ".
    const QString skipped = u"  (1 frame beyond 200 skipped)"_s;
    QTest::newRow("typed run with a frame too many")
            << QStringList{u"type 201"_s} << "input box: 1 frame beyond 200 skipped";
    // A later typed run within the limit removes the note.
    QTest::newRow("typed run takes its note back") << QStringList{u"type 201"_s, u"type 3"_s} << "";
    QTest::newRow("File/Open") << QStringList{u"open"_s} << "<log>";
    QTest::newRow("File/Open with a frame too many") << QStringList{u"open201"_s} << u"<long>"_s + skipped;
    QTest::newRow("stepping after File/Open") << QStringList{u"open"_s, u"step 3"_s} << "<log>";
    // A cancelled Open clears the line.
    QTest::newRow("cancelled Open") << QStringList{u"open"_s, u"cancel"_s} << "";
    QTest::newRow("screenshot") << QStringList{u"open"_s, u"shot"_s} << "<png> converted and saved";
    // A typed run adds or takes back its own note; what File/Open or the
    // screenshot said stays.
    QTest::newRow("typing after File/Open") << QStringList{u"open"_s, u"type 1"_s} << "<log>";
    QTest::newRow("typing after a screenshot")
            << QStringList{u"open"_s, u"shot"_s, u"type 1"_s} << "<png> converted and saved";
    // A note about the input box must not read as one about the file.
    QTest::newRow("typed note beside the path")
            << QStringList{u"open"_s, u"type 201"_s} << "<log>; input box: 1 frame beyond 200 skipped";
    QTest::newRow("typed note taken back, the path stays")
            << QStringList{u"open"_s, u"type 201"_s, u"type 2"_s} << "<log>";
    QTest::newRow("File/Open's note goes with its frames")
            << QStringList{u"open201"_s, u"type 2"_s} << "<long>";
    QTest::newRow("screenshot beside the run's note")
            << QStringList{u"type 201"_s, u"shot"_s}
            << "<png> converted and saved; input box: 1 frame beyond 200 skipped";
    QTest::newRow("typed run after a cancelled Open")
            << QStringList{u"open"_s, u"cancel"_s, u"type 201"_s} << "input box: 1 frame beyond 200 skipped";

    // A run that finds nothing says so, for a file and for the input box.
    QTest::newRow("File/Open of a file with no frame")
            << QStringList{u"open noframe.txt"_s} << "<dir>/noframe.txt  (no frame found)";
    QTest::newRow("typed text with no frame") << QStringList{u"type 0"_s} << "input box: no frame found";
    QTest::newRow("typed text with no frame beside File/Open's path")
            << QStringList{u"open"_s, u"type 0"_s} << "<log>; input box: no frame found";
    // An emptied box gives no note, and it also removes the earlier "no frame found".
    QTest::newRow("no word for an emptied box") << QStringList{u"type 0"_s, u"empty"_s} << "";
    QTest::newRow("no frame found goes with the file's frames")
            << QStringList{u"open noframe.txt"_s, u"type 1"_s} << "<dir>/noframe.txt";
    // The step's empty change leaves the user's text, as apply only writes changes that hold text.
    QTest::newRow("user's text stays over a step")
            << QStringList{u"type 3"_s, u"user"_s, u"step 2"_s} << "typed by the user";
    QTest::newRow("user's text stays over a typed run")
            << QStringList{u"type 3"_s, u"user"_s, u"type 4"_s} << "typed by the user";

    // With scan mode off, a run that leaves frames inside longer lines says so.
    const QString hint2
            = u"0 frames on lines of their own; 2 inside longer lines: Options > Scan text for frames"_s;
    QTest::newRow("File/Open of a log written without line ends")
            << QStringList{u"open scan/multimon-ng.txt"_s} << u"<dir>/multimon-ng.txt  ("_s + hint2 + u')';
    QTest::newRow("no hint with scan mode on")
            << QStringList{u"scan on"_s, u"open scan/multimon-ng.txt"_s} << "<dir>/multimon-ng.txt";
    QTest::newRow("edited text") << QStringList{u"edit scan/multimon-ng.txt"_s} << u"input box: "_s + hint2;
    QTest::newRow("edited text, no hint with scan mode on")
            << QStringList{u"scan on"_s, u"edit scan/multimon-ng.txt"_s} << "";
    QTest::newRow("edited text takes its hint back")
            << QStringList{u"edit scan/multimon-ng.txt"_s, u"edit 2"_s} << "";
    QTest::newRow("edited text's hint beside File/Open's path")
            << QStringList{u"open"_s, u"edit scan/multimon-ng.txt"_s} << u"<log>; input box: "_s + hint2;
    QTest::newRow("edited text's hint beside a screenshot")
            << QStringList{u"open"_s, u"shot"_s, u"edit scan/multimon-ng.txt"_s}
            << u"<png> converted and saved; input box: "_s + hint2;
    QTest::newRow("File/Open's hint goes with its frames")
            << QStringList{u"open scan/multimon-ng.txt"_s, u"edit 1"_s} << "<dir>/multimon-ng.txt";
    QTest::newRow("frame lines and frames inside longer lines")
            << QStringList{u"edit scan/by-ear.txt"_s}
            << "input box: 2 frames on lines of their own; 2 inside longer lines: Options > Scan text for "
               "frames";
    // 201 numbered frames come before the fixture's text. The hint counts all 201 frame lines even
    // though the 201st is reported as skipped.
    QTest::newRow("skipped frames and the hint") << QStringList{u"edit 201+scan/multimon-ng.txt"_s}
                                                 << u"input box: 1 frame beyond 200 skipped; 201 frames on "
                                                    u"lines of their own; 2 inside longer lines: "
                                                    "Options > Scan text for frames"_s;
    // The typed run in the middle clears the edited note before the last edit adds the hint again.
    QTest::newRow("typed text hints too")
            << QStringList{u"edit 1"_s, u"type 0"_s, u"edit scan/multimon-ng.txt"_s}
            << u"input box: "_s + hint2;
}

void TestDecodeSession::statusLine()
{
    QFETCH(QStringList, story);
    QFETCH(QString, expected);

    DecodeSession session;
    for (const QString &what : story)
        step(session, what);
    expected.replace(u"<log>"_s, m_log)
            .replace(u"<long>"_s, m_log201)
            .replace(u"<png>"_s, m_png)
            .replace(u"<dir>"_s, m_dir->path());
    // m_statusLine is what the story's steps left after apply.
    QCOMPARE(m_statusLine, expected);
}

void TestDecodeSession::statusPath_data()
{
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<QString>("path"); // <log> and <png> stand for paths
    QTest::newRow("File/Open") << QStringList{u"open"_s} << "<log>";
    QTest::newRow("typed note after File/Open") << QStringList{u"open"_s, u"type 201"_s} << "<log>";
    QTest::newRow("screenshot") << QStringList{u"open"_s, u"shot"_s} << "<png>";
    QTest::newRow("typed run alone") << QStringList{u"type 201"_s} << "";
    QTest::newRow("cancelled Open") << QStringList{u"open"_s, u"cancel"_s, u"type 201"_s} << "";
}

// The window shortens this part of the line, so it must be the line's start.
void TestDecodeSession::statusPath()
{
    QFETCH(QStringList, story);
    QFETCH(QString, path);
    DecodeSession session;
    for (const QString &what : story)
        step(session, what);
    // Only <log> and <png> are replaced; an empty path means no part of the line is a path.
    path.replace(u"<log>"_s, m_log).replace(u"<png>"_s, m_png);
    QCOMPARE(session.statusPath(), path);
    // startsWith an empty path is always true, so the rows with no path only check statusPath
    // itself.
    QVERIFY2(m_statusLine.startsWith(path), qPrintable(m_statusLine));
}

void TestDecodeSession::writeErrorInStatusLine()
{
    DecodeSession session;
    step(session, u"open"_s);
    const QString csv = m_dir->filePath(u"pass.csv"_s);
    // Another program puts a folder where the CSV was.
    QVERIFY(QFile::remove(csv));
    // Turning the CSV's path into a folder makes the next CSV write fail.
    QVERIFY(QDir().mkdir(csv));
    step(session, u"step 2"_s);
    // The failed write is reported with the CSV's path.
    QVERIFY2(m_statusLine.contains(csv), qPrintable(m_statusLine));
    // The report is still written for frame 2 even though the CSV write failed.
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)).left(10), QByteArray("HIHI 00 00"));

    QVERIFY(QDir().rmdir(csv));
    // Once the folder is gone, the next step writes the CSV again and the error text gives way to
    // the log's path alone.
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
    session.frameShown(1);
    session.dialogCancelled();
    // After the cancel, the date name becomes the screenshot source.
    QCOMPARE(session.screenshotSource(u"12122026.log"_s), u"12122026.log"_s);
    // The CSV is removed so the check below shows that frameShown(3) wrote it again.
    QVERIFY(QFile::remove(logs + u"/pass.csv"_s));

    QCOMPARE(session.frameShown(3), StatusChange());
    QCOMPARE(ReadAll(logs + u"/pass.info"_s), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(logs + u"/pass.csv"_s), ReadAll(Data + u"/expected/pass.csv"_s));
    // The current folder still holds only the two files from init, so nothing was written there
    // under the date name.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList({u"long.log"_s, u"pass.log"_s}));
}

void TestDecodeSession::scanModeTextRuns_data()
{
    QTest::addColumn<QString>("fixture");
    // The same six fixtures serve both the scan-on and scan-off text-run tests.
    for (const char *name :
         {"by-ear.txt", "fldigi-rx.log", "fldigi-saved.txt", "multimon-ng.txt", "satnogs.txt", "wrapped.txt"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// With scan mode on, a key decodes the box's whole text: the frames a person
// reads in it, in order, whether on lines of their own or not.
void TestDecodeSession::scanModeTextRuns()
{
    QFETCH(QString, fixture);
    const QString scan = Data + u"/scan/"_s;
    const QList<ListedFrame> expected
            = listedFrames(scan + QFileInfo(fixture).completeBaseName() + u".frames"_s);
    QVERIFY(!expected.isEmpty());

    DecodeSession session;
    session.setScanMode(ScanMode::On);
    const RunAnswer answer = editText(session, ReadText(scan + fixture));
    QCOMPARE(answer.frames, expected.size());
    // Store frames are numbered from 1, hence i + 1.
    QCOMPARE(session.store().FrameCount(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const FrameRecord &record = session.store().Frames(i + 1);
        QCOMPARE(record.FrameText, expected[i].text);
        QCOMPARE(record.FoundByScan, expected[i].foundByScan);
    }
}

void TestDecodeSession::textRunsWithScanModeOff_data()
{
    scanModeTextRuns_data();
}

// With scan mode off the index's run takes the frame lines only, as a run
// over the whole text does.
void TestDecodeSession::textRunsWithScanModeOff()
{
    QFETCH(QString, fixture);
    const QString scan = Data + u"/scan/"_s;
    QList<ListedFrame> expected = listedFrames(scan + QFileInfo(fixture).completeBaseName() + u".frames"_s);
    // With scan mode off, frames found inside longer lines are dropped from what is expected.
    expected.removeIf([](const ListedFrame &frame) { return frame.foundByScan; });

    DecodeSession session;
    const RunAnswer answer = editText(session, ReadText(scan + fixture));
    QCOMPARE(answer.frames, expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(session.store().Frames(i + 1).FrameText, expected[i].text);
        // No frame from this run is marked as found by scan.
        QVERIFY(!session.store().Frames(i + 1).FoundByScan);
    }
}

void TestDecodeSession::frameSource_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("source");

    QTest::newRow("a whole pass on line 2")
            << "multimon-ng.txt" << 2
            << "Found inside line 2: HIHI 80 E6 80 4D A7 E0 C8 34 1A E0 22 3B 25 FE 0E 0A B2 DD 26 A4 "
               "34 2C 9F";
    QTest::newRow("a frame over a line end")
            << "wrapped.txt" << 1
            << "Found inside line 1: HIHI F8 5B 9A 85 1A 24 78 9B 0F 25 CE DB D3 08 / 57 20 03 D7 56 "
               "E5 A3 D2 3D";
    // A frame on a line of its own has an empty source.
    QTest::newRow("a frame line") << "by-ear.txt" << 3 << "";
}

void TestDecodeSession::frameSource()
{
    QFETCH(QString, fixture);
    QFETCH(int, n);
    QFETCH(QString, source);

    DecodeSession session;
    session.setScanMode(ScanMode::On);
    editText(session, ReadText(Data + u"/scan/"_s + fixture));
    // Guards the frameView(n) call below against a run with fewer than n frames.
    QVERIFY(session.store().FrameCount() >= n);
    QCOMPARE(session.frameView(n).source, source);
}

// Above the limit a key does not wait for the count; a file run of any size
// still gives it.
void TestDecodeSession::scanHintOnlyForTextUpToLimit()
{
    const QString pass = ReadText(Data + u"/scan/multimon-ng.txt"_s);
    // Sized so that padding plus the fixture text is exactly ScanHintTextLimit characters; one
    // more space puts the text above the limit.
    const QString padding(DecodeSession::ScanHintTextLimit - pass.size(), u' ');
    const QString hint
            = u"0 frames on lines of their own; 2 inside longer lines: Options > Scan text for frames"_s;

    DecodeSession session;
    // At exactly the limit, the hint is still given.
    QCOMPARE(editText(session, padding + pass).status, StatusChange(u"input box: "_s + hint));
    // Above it the frames inside longer lines are not counted, so none is found.
    QCOMPARE(editText(session, padding + u' ' + pass).status, StatusChange(u"input box: no frame found"_s));

    const QString path = m_dir->filePath(u"padded.txt"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write((padding + u' ' + pass).toUtf8());
    file.close();
    // The same over-limit text read from a file still gives the hint after its path.
    QCOMPARE(session.fileChosen(path).status, StatusChange(path + u"  ("_s + hint + u')'));
}

void TestDecodeSession::latestRun_data()
{
    using Run = DecodeSession::LatestRun;
    QTest::addColumn<QStringList>("story");
    QTest::addColumn<Run>("expected");
    QTest::addColumn<QString>("source"); // <log> stands for the log's path

    // Each row checks which kind of run the session reports as latest and the source path it
    // reports for it.
    QTest::newRow("nothing yet") << QStringList() << Run::None << "";
    // A screenshot or a cancelled dialog alone is no run.
    QTest::newRow("a screenshot only") << QStringList{u"shot"_s} << Run::None << "";
    QTest::newRow("cancelled Open only") << QStringList{u"cancel"_s} << Run::None << "";
    QTest::newRow("File/Open") << QStringList{u"open"_s} << Run::File << "<log>";
    QTest::newRow("typed text") << QStringList{u"edit 2"_s} << Run::Text << "";
    QTest::newRow("typed text after File/Open") << QStringList{u"open"_s, u"type 2"_s} << Run::Text << "";
    QTest::newRow("File/Open after typed text")
            << QStringList{u"edit 2"_s, u"open"_s} << Run::File << "<log>";
    // The frames on view are still the file's.
    QTest::newRow("cancelled Open after File/Open")
            << QStringList{u"open"_s, u"cancel"_s, u"shot"_s} << Run::File << "<log>";
    // A failed read leaves the latest run and its source as they were.
    QTest::newRow("unreadable file after typed text")
            << QStringList{u"type 2"_s, u"fail"_s} << Run::Text << "";
    QTest::newRow("unreadable file after File/Open")
            << QStringList{u"open"_s, u"fail"_s} << Run::File << "<log>";
}

void TestDecodeSession::latestRun()
{
    QFETCH(QStringList, story);
    QFETCH(DecodeSession::LatestRun, expected);
    QFETCH(QString, source);

    DecodeSession session;
    for (const QString &what : story)
        step(session, what);
    QCOMPARE(session.latestRun(), expected);
    // A text run has an empty source path.
    QCOMPARE(session.SourcePath(), source.replace(u"<log>"_s, m_log));
}

// Generates main, which runs every private slot of the class as a test.
QTEST_MAIN(TestDecodeSession)
#include "tst_decodesession.moc"
