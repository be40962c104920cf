// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall of an opened recording as a user meets it: File > Waterfall
// of the recording..., the whole recording in a window of its own with each
// frame marked where it was keyed, a click on a mark showing that frame, and
// the picture following what the main window shows.
#include "beacongen.h"
#include "fakeplatform.h"

#include "decoding/audio/spectrumcolumns.h"
#include "shell/form1.h"
#include "shell/recordingwaterfallwindow.h"
#include "shell/waterfallview.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

constexpr double Rate = 8000;
// How far the decoder may place a "HIHI" from where it was keyed.
constexpr double StartToleranceSeconds = 1;
// Well under the 80 Hz the second recording drifts.
constexpr double ToneToleranceHz = 15;
// Generous for a sanitizer build on a busy machine; the read takes far less.
constexpr int ReadMs = 30000;

struct Recording {
    QString path;
    gen::Pass pass;
    double toneHz = 0;
    double driftHz = 0;

    // As the generator keys it: moving evenly from its start to its end.
    double toneAt(double seconds) const
    {
        return toneHz + driftHz * seconds * pass.sampleRate / double(pass.samples.size());
    }
};

Recording makeRecording(const QString &path, std::uint64_t seed, double toneHz, double driftHz)
{
    gen::PassSettings settings;
    settings.seed = seed;
    settings.sampleRate = Rate;
    settings.frames = 2;
    settings.snrDb = 20;
    settings.toneHz = toneHz;
    settings.driftHz = driftHz;
    Recording recording{path, gen::GeneratePass(settings), toneHz, driftHz};
    std::string why;
    if (!gen::WriteRecording(path.toStdString(), recording.pass.samples, Rate, gen::Format::Wav16, &why))
        qWarning("%s", why.c_str());
    return recording;
}

long long columnsOf(const gen::Pass &pass)
{
    return (long long)pass.samples.size() / std::llround(Rate * dsp::SpectrumColumns::ColumnSeconds);
}

} // namespace

class TestRecordingWaterfall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void wholeRecordingWithItsFramesMarked();
    void clickOnAMarkShowsThatFrame();
    void noRecordingNoWaterfall_data();
    void noRecordingNoWaterfall();
    void secondRecordingReplacesThePicture_data();
    void secondRecordingReplacesThePicture();

private:
    template<typename T> T *child(const QString &name) { return m_form->findChild<T *>(name); }
    RecordingWaterfallWindow *openWaterfall();
    void verifyPicture(const Recording &recording);

    QTemporaryDir m_dir;
    Recording m_first;
    Recording m_second;
    FakePlatform m_fakes;
    std::unique_ptr<Form1> m_form;
};

void TestRecordingWaterfall::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The archive each opened recording goes into, out of the user's own folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath(u"data"_s).toUtf8());
    m_first = makeRecording(m_dir.filePath(u"first.wav"_s), 1, 700, 0);
    // Drifting, so that the tone drawn is the one followed at each time, not
    // one tone for the whole recording.
    m_second = makeRecording(m_dir.filePath(u"second.wav"_s), 2, 1200, 80);
    QVERIFY(QFile::exists(m_first.path) && QFile::exists(m_second.path));
    // Different lengths, so that a picture left from the first would show.
    QVERIFY(columnsOf(m_first.pass) != columnsOf(m_second.pass));
}

void TestRecordingWaterfall::init()
{
    m_form = std::make_unique<Form1>(m_fakes.platform(m_dir.filePath(u"program"_s)));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY2(!child<QAction>(u"MenuFileWaterfall"_s)->isEnabled(), "nothing on view yet");
    QVERIFY(m_form->openTelemetryFile(m_first.path));
    QCOMPARE(int(m_form->session().store().FrameCount()), int(m_first.pass.frames.size()));
}

void TestRecordingWaterfall::cleanup()
{
    m_form.reset();
}

RecordingWaterfallWindow *TestRecordingWaterfall::openWaterfall()
{
    QAction *action = child<QAction>(u"MenuFileWaterfall"_s);
    if (!action->isEnabled())
        return nullptr;
    action->trigger();
    return m_form->findChild<RecordingWaterfallWindow *>();
}

// Every column of the recording, the tone bright in its band, the tone
// followed, and one mark a frame from where its "HIHI" was keyed.
void TestRecordingWaterfall::verifyPicture(const Recording &recording)
{
    auto *window = m_form->findChild<RecordingWaterfallWindow *>();
    QVERIFY(window && window->isVisible());
    QVERIFY2(window->windowTitle().contains(QFileInfo(recording.path).fileName()),
             qPrintable(window->windowTitle()));
    const WaterfallView *view = window->waterfall();
    QCOMPARE(view->columnCount(), columnsOf(recording.pass));
    const std::vector<gen::SentFrame> &sent = recording.pass.frames;
    const QList<WaterfallView::FrameMark> &marks = view->marks();
    QCOMPARE(marks.size(), qsizetype(sent.size()));
    for (size_t i = 0; i < sent.size(); ++i) {
        const WaterfallView::FrameMark &mark = marks[qsizetype(i)];
        const double from = double(mark.from) * view->columnSeconds();
        const double to = double(mark.to) * view->columnSeconds();
        QVERIFY2(std::abs(from - sent[i].seconds) < StartToleranceSeconds,
                 qPrintable(u"frame %1 marked from %2 s, keyed from %3 s"_s.arg(i).arg(from).arg(
                         sent[i].seconds)));
        if (i + 1 < sent.size())
            QVERIFY2(to <= sent[i + 1].seconds, "a mark runs into the next frame");
        QVERIFY(mark.taken);
        const long long middle = (mark.from + mark.to) / 2;
        const double toneHz = recording.toneAt(double(middle) * view->columnSeconds());
        QVERIFY2(std::abs(view->toneHzAt(middle) - toneHz) < ToneToleranceHz,
                 qPrintable(u"tone drawn %1 Hz, keyed %2 Hz"_s.arg(view->toneHzAt(middle)).arg(toneHz)));
        // The tone's band lights up while the frame is keyed; a band far
        // from it stays at the noise.
        int toneLit = 0;
        int farLit = 0;
        for (long long column = mark.from; column < mark.to; ++column) {
            const double hz = recording.toneAt(double(column) * view->columnSeconds());
            toneLit += view->levelAt(column, hz) >= 200;
            farLit += view->levelAt(column, hz + 1000) >= 200;
        }
        QVERIFY2(toneLit > (mark.to - mark.from) / 2, qPrintable(QString::number(toneLit)));
        QVERIFY2(farLit < (mark.to - mark.from) / 20, qPrintable(QString::number(farLit)));
    }
}

void TestRecordingWaterfall::wholeRecordingWithItsFramesMarked()
{
    const QSize mainWindow = m_form->size();
    RecordingWaterfallWindow *window = openWaterfall();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), ReadMs);
    verifyPicture(m_first);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_form->size(), mainWindow);
    const QString status = window->findChild<QLabel *>(u"RecordingWaterfallStatus"_s)->text();
    QVERIFY2(status.startsWith(u"first.wav: "_s), qPrintable(status));
    QVERIFY2(status.contains(
                     u"; %1 frames taken, 0 heard without certainty."_s.arg(m_first.pass.frames.size())),
             qPrintable(status));
    // Longer than the view: the scroll bar spans the rest, at its newest end.
    window->resize(400, 300);
    QTRY_COMPARE(window->waterfall()->width() < 400, true);
    QScrollBar *scroll = window->scrollBar();
    QCOMPARE(scroll->maximum(), int(window->waterfall()->columnCount()) - window->waterfall()->width());
    QVERIFY(scroll->maximum() > 0);
    QCOMPARE(scroll->value(), scroll->maximum());
    scroll->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(window->waterfall()->firstShown(), 0);
}

// Each frame in turn, the later one first, since the main window shows the
// first after the open.
void TestRecordingWaterfall::clickOnAMarkShowsThatFrame()
{
    RecordingWaterfallWindow *window = openWaterfall();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), ReadMs);
    window->resize(400, 300);
    WaterfallView *view = window->waterfall();
    QTRY_COMPARE(view->width() < 400, true);
    auto *hscroll1 = child<QScrollBar>(u"HScroll1"_s);
    for (int i = int(m_first.pass.frames.size()) - 1; i >= 0; --i) {
        const RecordingFrameMark &frame = window->frames()[i];
        QCOMPARE(frame.slot, i + 1);
        // Scrolled by pages from the start until the mark is in sight.
        window->scrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
        while (view->markCentre(i).isNull() && window->scrollBar()->value() < window->scrollBar()->maximum())
            window->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
        const QPoint mark = view->markCentre(i);
        QVERIFY(!mark.isNull());
        QTest::mouseClick(view, Qt::LeftButton, {}, mark);
        QCOMPARE(hscroll1->value(), frame.slot);
        QString shown = child<QLineEdit>(u"Text6"_s)->text();
        QCOMPARE(shown.remove(u' ').mid(4), QString::fromStdString(m_first.pass.frames[size_t(i)].digits));
    }
}

void TestRecordingWaterfall::noRecordingNoWaterfall_data()
{
    QTest::addColumn<bool>("typed");
    QTest::newRow("log file opened") << false;
    QTest::newRow("frames typed") << true;
}

// Frames from text have no picture: the entry is off, and a window left
// open shows none rather than the recording's marks for other frames.
void TestRecordingWaterfall::noRecordingNoWaterfall()
{
    QFETCH(bool, typed);
    RecordingWaterfallWindow *window = openWaterfall();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), ReadMs);
    QVERIFY(window->waterfall()->columnCount() > 0);
    if (typed) {
        child<QPlainTextEdit>(u"Text3"_s)->setPlainText(NumberedFrames(1, 2));
    } else {
        const QString log = m_dir.filePath(u"frames.txt"_s);
        QFile file(log);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(NumberedFrames(1, 3).toLatin1());
        file.close();
        QVERIFY(m_form->openTelemetryFile(log));
    }
    QVERIFY(m_form->session().store().FrameCount() > 0);
    QVERIFY(!child<QAction>(u"MenuFileWaterfall"_s)->isEnabled());
    QVERIFY(!window->reading());
    QCOMPARE(window->waterfall()->columnCount(), 0);
    QVERIFY(window->waterfall()->marks().isEmpty());
    QVERIFY(window->frames().isEmpty());
}

void TestRecordingWaterfall::secondRecordingReplacesThePicture_data()
{
    QTest::addColumn<bool>("closedMeanwhile");
    QTest::newRow("window open") << false;
    QTest::newRow("window closed and opened again") << true;
}

void TestRecordingWaterfall::secondRecordingReplacesThePicture()
{
    QFETCH(bool, closedMeanwhile);
    RecordingWaterfallWindow *window = openWaterfall();
    QVERIFY(window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), ReadMs);
    verifyPicture(m_first);
    if (QTest::currentTestFailed())
        return;
    if (closedMeanwhile)
        window->close();
    QVERIFY(m_form->openTelemetryFile(m_second.path));
    if (closedMeanwhile)
        QCOMPARE(openWaterfall(), window);
    QTRY_VERIFY_WITH_TIMEOUT(!window->reading(), ReadMs);
    verifyPicture(m_second);
}

QTEST_MAIN(TestRecordingWaterfall)
#include "tst_recordingwaterfall.moc"
