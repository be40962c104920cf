// SPDX-License-Identifier: GPL-3.0-or-later
// The history window over a real archive file, offscreen: spans, gaps, the
// second channel, the average, the frame under the pointer, the picture and
// the export; and the main window filling the archive and opening it.

#include "beacongen.h"
#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "fakeplatform.h"
#include "shell/form1.h"
#include "shell/historywindow.h"
#include "testsupport.h"

#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// The fixed UTC base every expected time here is built from. Frame 5, for instance, is heard at
// Start plus one day plus 100 s, which is the time pointUnderThePointer expects for it.
const QDateTime Start = QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC);

// Two passes a day apart, frame n heard n * 20 s into its pass; byte 9 (the
// attitude status, channel 20) and byte 8 carry n.
QList<ArchiveFrame> twoPasses()
{
    // Frames 1 to 3 form the first pass and frames 4 to 6 the second.
    QList<ArchiveFrame> frames;
    for (int n = 1; n <= 6; ++n) {
        ArchiveFrame frame;
        // The archive keeps the frame text without its first four characters, and the export test
        // searches its rows for that same form.
        frame.frame = NumberedFrame(n).sliced(4);
        // Frame 1 falls at +20 s and frame 3 at +60 s. Frames 4 to 6 fall a day later, at +80,
        // +100 and +120 s, so each pass is 40 s long.
        frame.time.utc = Start.addDays(n > 3 ? 1 : 0).addSecs(n * 20);
        frame.time.source = TimeSource::Name;
        // place numbers the frames 1 to 6 across both passes rather than restarting at each pass.
        frame.time.place = n;
        // Each pass has its own recording name, satnogs_1 or satnogs_2, and the pointer text
        // repeats this name.
        frame.source = u"/rec/satnogs_%1.ogg"_s.arg(n > 3 ? 2 : 1);
        frame.kind = SourceKind::Recording;
        frames << frame;
    }
    return frames;
}

// Keeps only the y values, so a series can be compared without its time axis.
QList<double> ys(const QList<QPointF> &points)
{
    QList<double> got;
    for (const QPointF &point : points)
        got << point.y();
    return got;
}

} // namespace

class TestHistoryWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void chartsTheArchive();
    void pointUnderThePointer();
    void imageAndExport();
    void unreadableArchive();
    void noArchiveYet();
    void mainWindowArchivesAndOpensIt();
    void recordingStartGivenInTheWindow();

private:
    // init gives every test a new temporary folder, so every test starts without an archive.
    QString archivePath() const { return m_dir->filePath(u"archive.sqlite"_s); }
    // Builds the window over a filled archive on first use within a test and returns the same
    // window afterwards.
    HistoryWindow &window();
    std::unique_ptr<QTemporaryDir> m_dir;
    // Fake dialogs: they answer save requests from saveAnswers and record any message box shown.
    FakePlatform m_fakes;
    std::unique_ptr<HistoryWindow> m_window;
};

void TestHistoryWindow::initTestCase()
{
    // The channel and sun angle tables are filled once, before any test function runs.
    InitChannelTable();
    InitSunAngleTable();
}

void TestHistoryWindow::init()
{
    // The previous window is dropped before the reassignment below deletes the folder holding its
    // archive.
    m_window.reset();
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Points the user data folder into the temporary folder, so anything the program keeps there
    // stays out of the user's own folder.
    qputenv("XDG_DATA_HOME", m_dir->filePath(u"data"_s).toLocal8Bit());
    // Clears dialog answers and recorded messages left over from the previous test.
    m_fakes = {};
}

HistoryWindow &TestHistoryWindow::window()
{
    if (!m_window) {
        // The store is a local, so it is closed when this block ends, after the window has
        // reloaded.
        ArchiveStore store(archivePath());
        // QVERIFY returns with no value, so it cannot stand in a function returning a reference.
        // The lambda records a failure and window() still carries on.
        [&] {
            QVERIFY(store.add(twoPasses()));
        }();
        m_window = std::make_unique<HistoryWindow>(archivePath(), NumberFormat(QLocale::c()),
                                                   &m_fakes.fileDialog, &m_fakes.messageBox);
        m_window->show();
        [&] {
            QVERIFY(m_window->reload());
        }();
    }
    return *m_window;
}

void TestHistoryWindow::chartsTheArchive()
{
    HistoryWindow &history = window();
    auto *channel = history.findChild<QComboBox *>(u"historyChannel"_s);
    auto *second = history.findChild<QComboBox *>(u"historySecondChannel"_s);
    auto *span = history.findChild<QComboBox *>(u"historySpan"_s);
    auto *gaps = history.findChild<QCheckBox *>(u"historyShowGaps"_s);
    auto *average = history.findChild<QSpinBox *>(u"historyAverage"_s);
    QVERIFY(channel && second && span && gaps && average);

    // Channel 20 reads byte 9, which holds n, so the y values are simply 1 to 6.
    channel->setCurrentIndex(channel->findData(20));
    QCOMPARE(ys(history.firstPoints()), (QList<double>{1, 2, 3, 4, 5, 6}));
    // Cut: the day between the passes takes a minute; x counts hours heard.
    QVERIFY(!gaps->isChecked());
    // With gaps cut, x is hours of listening: 40 s for the first pass, the day between cut to 60
    // s, then 40 s for the second pass, giving 140 s / 3600.
    QCOMPARE(history.firstPoints().last().x(), (40 + 60 + 40) / 3600.0);
    gaps->setChecked(true);
    // With gaps shown, x becomes milliseconds since the epoch, and the last frame sits at Start
    // plus one day plus 120 s.
    QCOMPARE(history.firstPoints().last().x(), double(Start.addDays(1).addSecs(120).toMSecsSinceEpoch()));

    // The Pass span keeps only the latest pass, frames 4 to 6.
    span->setCurrentIndex(span->findData(int(HistorySpan::Pass)));
    QCOMPARE(ys(history.firstPoints()), (QList<double>{4, 5, 6}));
    // Back to every frame, so the checks below see all six points.
    span->setCurrentIndex(span->findData(int(HistorySpan::Everything)));

    // The spin word's high byte, the second channel, counts along.
    QVERIFY(history.secondPoints().isEmpty());
    second->setCurrentIndex(second->findData(SpinPeriodChannel));
    QCOMPARE(history.secondPoints().size(), 6);
    // Both series share x positions, one per frame.
    QCOMPARE(history.secondPoints()[2].x(), history.firstPoints()[2].x());
    QVERIFY(history.secondPoints()[0].y() != history.secondPoints()[5].y());

    // Each axis spans its own channel's values.
    const QList<QAbstractAxis *> vertical
            = history.findChild<QChartView *>(u"historyChart"_s)->chart()->axes(Qt::Vertical);
    // One vertical axis per series: the left one for the first channel, the right one for the
    // second.
    QCOMPARE(vertical.size(), 2);
    auto *left = qobject_cast<QValueAxis *>(vertical[0]);
    auto *right = qobject_cast<QValueAxis *>(vertical[1]);
    QVERIFY(left && right);
    // The left axis pads the 1 to 6 range by less than one unit at each end.
    QVERIFY(left->min() < 1 && left->min() > 0 && left->max() > 6 && left->max() < 7);
    QVERIFY(right->min() <= history.secondPoints()[0].y() && right->max() >= history.secondPoints()[5].y());
    QVERIFY(right->max() > 10);

    QVERIFY(history.averagePoints().isEmpty());
    // An average of 2 means each point with the one before it, restarting at each pass. That gives
    // 1, (1+2)/2 = 1.5, (2+3)/2 = 2.5, then 4 alone, 4.5 and 5.5.
    average->setValue(2);
    QCOMPARE(ys(history.averagePoints()), (QList<double>{1, 1.5, 2.5, 4, 4.5, 5.5}));
}

void TestHistoryWindow::pointUnderThePointer()
{
    HistoryWindow &history = window();
    auto *channel = history.findChild<QComboBox *>(u"historyChannel"_s);
    channel->setCurrentIndex(channel->findData(20));
    const QList<QPointF> points = history.firstPoints();
    // Nearer the fifth point than the fourth.
    const double x = points[3].x() + (points[4].x() - points[3].x()) * 0.6;
    QCOMPARE(history.pointText(x), u"2026-03-06 10:01:40 UTC, /rec/satnogs_2.ogg: Attitude Status 5"_s);
    // An x far left of all the data falls back to the first frame.
    QCOMPARE(history.pointText(-1e9), u"2026-03-05 10:00:20 UTC, /rec/satnogs_1.ogg: Attitude Status 1"_s);
}

void TestHistoryWindow::imageAndExport()
{
    HistoryWindow &history = window();
    auto *span = history.findChild<QComboBox *>(u"historySpan"_s);
    span->setCurrentIndex(span->findData(int(HistorySpan::Pass)));

    // Given without an extension; the saved file gains ".png", as the check below expects.
    const QString png = m_dir->filePath(u"chart"_s);
    m_fakes.fileDialog.saveAnswers = {png};
    history.saveChartAsImage();
    // The file must begin with the standard eight-byte PNG signature.
    QVERIFY(ReadAll(png + u".png"_s).startsWith("\x89PNG\r\n\x1a\n"));

    const QString csv = m_dir->filePath(u"pass.csv"_s);
    m_fakes.fileDialog.saveAnswers = {csv};
    history.findChild<QPushButton *>(u"historyExport"_s)->click();
    // No message box shown means the export reported no failure.
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    // Export rows end in CR LF, and the first row is a header.
    const QStringList lines = QString::fromUtf8(ReadAll(csv)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    // The latest pass only: frames 4 to 6.
    QCOMPARE(lines.size(), 1 + 3);
    QVERIFY(lines[1].contains(NumberedFrame(4).sliced(4)));
    QVERIFY(lines[3].contains(NumberedFrame(6).sliced(4)));
}

void TestHistoryWindow::unreadableArchive()
{
    QFile file(archivePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // More than 2000 bytes of text that is not a database at all.
    file.write("no database at all " + QByteArray(2000, '-'));
    file.close();
    HistoryWindow history(archivePath(), NumberFormat(QLocale::c()), &m_fakes.fileDialog,
                          &m_fakes.messageBox);
    // reload fails, the chart stays empty, and the note names the unreadable file.
    QVERIFY(!history.reload());
    QVERIFY(history.firstPoints().isEmpty());
    QVERIFY(history.findChild<QLabel *>(u"historyNote"_s)->text().startsWith(archivePath()));
}

void TestHistoryWindow::noArchiveYet()
{
    HistoryWindow history(archivePath(), NumberFormat(QLocale::c()), &m_fakes.fileDialog,
                          &m_fakes.messageBox);
    // A missing archive is not a failure. The window says so and does not create the file, as the
    // last check shows.
    QVERIFY(history.reload());
    QVERIFY(history.firstPoints().isEmpty());
    QVERIFY(history.findChild<QLabel *>(u"historyNote"_s)
                    ->text()
                    .startsWith(u"No archive at "_s + archivePath()));
    QVERIFY(!QFileInfo::exists(archivePath()));
}

void TestHistoryWindow::mainWindowArchivesAndOpensIt()
{
    // conf.ini beside the program names the archive.
    const QString programDir = m_dir->filePath(u"program"_s);
    QVERIFY(QDir().mkpath(programDir));
    QFile conf(programDir + u"/conf.ini"_s);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // The archive path is written with a CR LF line end.
    conf.write("ARCHIVE=" + archivePath().toUtf8() + "\r\n");
    conf.close();
    QFile log(m_dir->filePath(u"heard.log"_s));
    QVERIFY(log.open(QIODevice::WriteOnly));
    // A header line carrying a time, followed by frames 1 to 3. Each of these frames is stored at
    // Start plus 12 minutes.
    log.write("<<2026-03-05T10:12Z RX>>\n" + NumberedFrames(1, 3, u"\n"_s).toLatin1());
    log.close();

    Form1 form(m_fakes.platform(programDir));
    form.show();
    QCOMPARE(form.archivePath(), archivePath());
    QVERIFY(form.openTelemetryFile(log.fileName()));
    // The same log is opened twice, yet only three frames are shown, so the repeated frames are
    // not stored again.
    QVERIFY(form.openTelemetryFile(log.fileName()));
    // The menu click creates the history window and shows it.
    form.MnuHistory_Click();
    HistoryWindow *history = form.historyWindow();
    QVERIFY(history && history->isVisible());
    QCOMPARE(history->shownFrames().size(), 3);
    for (const HistoryPoint &point : history->shownFrames()) {
        QCOMPARE(point.utc, Start.addSecs(12 * 60));
        // The source is stored as the log's absolute path.
        QCOMPARE(point.source, QFileInfo(log.fileName()).absoluteFilePath());
    }

    // Typed frames are kept once the typing rests, with the date typed before
    // them, and the open history shows them.
    auto *box = form.findChild<QPlainTextEdit *>(u"Text3"_s);
    QVERIFY(box);
    box->setFocus();
    // A date line, then frame 7, each followed by Return.
    for (const QString &line : {u"2026-03-07 08:00:00"_s, NumberedFrame(7)}) {
        QTest::keyClicks(box, line);
        QTest::keyClick(box, Qt::Key_Return);
    }
    // Nothing new appears right away; the frame is kept only after the typing has rested for a
    // while.
    QCOMPARE(history->shownFrames().size(), 3);
    // The typed frame must appear within three rest intervals.
    QTRY_COMPARE_WITH_TIMEOUT(history->shownFrames().size(), 4, 3 * Form1::ArchiveTypingRestMs);
    QCOMPARE(history->shownFrames().last().source, u"input box"_s);
    // Start plus two days less two hours: the 08:00 that was typed, two days after Start.
    QCOMPARE(history->shownFrames().last().utc, Start.addDays(2).addSecs(-2 * 3600));

    // A log heard before everything shown takes its place in time.
    QFile earlier(m_dir->filePath(u"earlier.log"_s));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    // One frame, timed four days before Start.
    earlier.write("2026-03-01T06:00Z\n" + NumberedFrame(9).toLatin1() + "\n");
    earlier.close();
    QVERIFY(form.openTelemetryFile(earlier.fileName()));
    // The earlier frame is sorted first, and the typed frame stays last.
    QCOMPARE(history->shownFrames().size(), 5);
    QCOMPARE(history->shownFrames().first().utc, QDateTime(QDate(2026, 3, 1), QTime(6, 0), Qt::UTC));
    QCOMPARE(history->shownFrames().last().source, u"input box"_s);
}

void TestHistoryWindow::recordingStartGivenInTheWindow()
{
    const QString programDir = m_dir->filePath(u"program"_s);
    QVERIFY(QDir().mkpath(programDir));
    QFile conf(programDir + u"/conf.ini"_s);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("ARCHIVE=" + archivePath().toUtf8() + "\r\n");
    conf.close();
    // A synthetic pass with a single frame at 8000 samples a second and 20 dB SNR.
    gen::PassSettings settings;
    settings.seed = 5;
    settings.sampleRate = 8000;
    settings.frames = 1;
    settings.snrDb = 20;
    const gen::Pass pass = gen::GeneratePass(settings);
    const QString recording = m_dir->filePath(u"pass.wav"_s);
    // Written as 16-bit WAV, so opening it decodes audio rather than reading a log.
    QVERIFY(gen::WriteRecording(recording.toStdString(), pass.samples, pass.sampleRate, gen::Format::Wav16,
                                nullptr));

    Form1 form(m_fakes.platform(programDir));
    form.show();
    auto *field = form.findChild<QLineEdit *>(u"RecordingStart"_s);
    auto *status = form.findChild<QLineEdit *>(u"Text7"_s);
    QVERIFY(field && status);
    field->setText(u"yesterday"_s);
    emit field->editingFinished();
    // A time that cannot be read is reported in the status field's tooltip.
    QVERIFY2(status->toolTip().contains(u"\"yesterday\" is no UTC time"_s), qPrintable(status->toolTip()));
    // A valid start: Start plus 12 minutes.
    field->setText(u"2026-03-05T10:12:00Z"_s);
    emit field->editingFinished();
    QVERIFY(form.openTelemetryFile(recording));

    ArchiveStore store(archivePath());
    QList<ArchiveFrame> kept;
    QVERIFY(store.forEach({}, [&kept](const ArchiveFrame &frame) { kept << frame; }));
    QCOMPARE(kept.size(), 1);
    // The time comes from the start typed into the window, and TimeSource::Given records this.
    QCOMPARE(kept[0].time.source, TimeSource::Given);
    QCOMPARE(kept[0].frame, QString::fromStdString(pass.frames[0].digits));
    // Expected time: the typed start plus the frame's offset in the recording, converted from
    // seconds to milliseconds.
    const qint64 sent
            = Start.addSecs(12 * 60).addMSecs(qint64(pass.frames[0].seconds * 1000)).toMSecsSinceEpoch();
    // Within one second of that time.
    QVERIFY(qAbs(kept[0].time.utc.toMSecsSinceEpoch() - sent) < 1000);
}

QTEST_MAIN(TestHistoryWindow)
#include "tst_historywindow.moc"
