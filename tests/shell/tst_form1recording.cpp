// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacongen.h"
#include "fakeplatform.h"

#include "presentation/chart.h"
#include "shell/form1.h"
#include "testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QScatterSeries>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// The window over a recording whose pass holds frames heard without
// certainty: how it names them, lists them and marks the ones it took.
class TestForm1Recording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void statusKeepsTheNameAndSaysWhereToTakeThem();
    void uncertainFramesListedOneALine();
    void takenUncertainFramesAreMarked();
    void readoutTipGivesTheConfidenceScale();
    void recordingTextSavedBesideIt();

private:
    template<typename T> T *child(const QString &name) { return m_form->findChild<T *>(name); }
    QString status() { return child<QLineEdit>(u"Text7"_s)->text(); }

    QTemporaryDir m_dir;
    QString m_recording;
    std::vector<gen::SentFrame> m_sent;
    FakePlatform m_fakes;
    std::unique_ptr<Form1> m_form;
};

void TestForm1Recording::initTestCase()
{
    // Deep enough in the noise that some frames are heard without certainty.
    gen::PassSettings settings;
    settings.seed = 12;
    settings.sampleRate = 8000;
    settings.wpm = 20;
    settings.toneHz = 900;
    settings.frames = 4;
    settings.snrDb = -9;
    const gen::Pass pass = gen::GeneratePass(settings);
    m_recording = m_dir.filePath(u"pass.wav"_s);
    std::string why;
    QVERIFY2(gen::WriteRecording(m_recording.toStdString(), pass.samples, pass.sampleRate, gen::Format::Wav16,
                                 &why),
             why.c_str());
    m_sent = pass.frames;
}

void TestForm1Recording::init()
{
    m_fakes.messageBox.shown.clear();
    m_form = std::make_unique<Form1>(m_fakes.platform(m_dir.filePath(u"program"_s)));
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QVERIFY(m_form->openTelemetryFile(m_recording));
    QVERIFY2(!m_form->session().uncertainFrames().isEmpty(), "the pass is meant to hold uncertain frames");
}

void TestForm1Recording::cleanup()
{
    m_form.reset();
}

// The whole list in the status line pushed the file's name out of sight.
void TestForm1Recording::statusKeepsTheNameAndSaysWhereToTakeThem()
{
    const qsizetype n = m_form->session().uncertainFrames().size();
    const QString note
            = u"%1 uncertain %2 not taken: Options > Take uncertain frames from recordings"_s.arg(n).arg(
                    n == 1 ? u"frame"_s : u"frames"_s);
    auto *line = child<QLineEdit>(u"Text7"_s);
    QCOMPARE(line->toolTip(), m_recording + u"  ("_s + note + u')');
    // A long folder gives way in its middle; the name and the note stay.
    QVERIFY2(status().endsWith(u"/pass.wav  ("_s + note + u')'), qPrintable(status()));
    QVERIFY(QFontMetrics(line->font()).horizontalAdvance(status()) <= line->contentsRect().width());
}

void TestForm1Recording::uncertainFramesListedOneALine()
{
    QAction *list = child<QAction>(u"MnuUncertainList"_s);
    QVERIFY(list->isEnabled());
    list->trigger();
    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    const QStringList lines = m_fakes.messageBox.shown[0].text.split(u'\n');
    const QStringList frames = lines.filter(u"HIHI"_s);
    QCOMPARE(frames.size(), m_form->session().uncertainFrames().size());
    for (const QString &frame : frames) {
        QVERIFY2(frame.contains(
                         QRegularExpression(u"^\\d+:\\d\\d  HIHI( [0-9A-F?]{2}){23}  confidence \\d+\\.\\d "
                                            "\\(uncertain: taken from 7\\)$"_s)),
                 qPrintable(frame));
    }

    // Typed text has none to list.
    child<QPlainTextEdit>(u"Text3"_s)->setPlainText(NumberedFrames(1, 2));
    QVERIFY(!list->isEnabled());
}

// The frame text, the chart's marker and its read-out say which frames were
// taken without certainty; once only the readout's tip said it.
void TestForm1Recording::takenUncertainFramesAreMarked()
{
    child<QAction>(u"MnuUncertain"_s)->trigger();
    const FrameStore &store = m_form->session().store();
    auto *chart = child<ChannelChart>(u"MSChart1"_s);
    chart->redraw();
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    auto *text6 = child<QLineEdit>(u"Text6"_s);
    const QString report = m_dir.filePath(u"pass.info"_s);
    QList<int> uncertain;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        scroll->setValue(n);
        const bool taken = store.Frames(n).FromRecording && !store.Frames(n).Certain;
        QCOMPARE(text6->text().startsWith(u"(uncertain) HIHI"_s), taken);
        QVERIFY2(QFontMetrics(text6->font()).horizontalAdvance(text6->text())
                         < text6->contentsRect().width() - 4,
                 "the mark pushes the frame's text out of its box");
        // The report keeps the frame's text as it stands, by which it is
        // known as ours to replace when the next frame is shown.
        QCOMPARE(ReadText(report).section(u"\r\n"_s, 0, 0), store.Frames(n).FrameText);
        QVERIFY(m_form->session().outputErrors().isEmpty());
        if (taken)
            uncertain << n - 1;
    }
    QVERIFY2(!uncertain.isEmpty(), "the option takes the uncertain frames");
    QCOMPARE(chart->uncertainPoints(), uncertain);
    QCOMPARE(chart->uncertainSeries()->count(), uncertain.size());
    QCOMPARE(chart->uncertainSeries()->at(0).x(), double(uncertain[0] + 1));
}

void TestForm1Recording::readoutTipGivesTheConfidenceScale()
{
    const QString tip = child<QLineEdit>(u"Text2"_s)->toolTip();
    QVERIFY2(tip.contains(QRegularExpression(u"confidence \\d+\\.\\d \\(taken from 7\\)$"_s)),
             qPrintable(tip));
}

void TestForm1Recording::recordingTextSavedBesideIt()
{
    const QString log = m_dir.filePath(u"heard.log"_s);
    m_fakes.fileDialog.saveAnswers << log;
    child<QAction>(u"MenuFileSaveText"_s)->trigger();
    QCOMPARE(m_fakes.fileDialog.lastSaveStart, m_dir.filePath(u"pass.log"_s));
    QVERIFY(m_fakes.fileDialog.lastSaveFilter.startsWith(u"Log Files (*.log"_s));
    QCOMPARE(ReadText(log), m_form->session().recordingText());
    const QString said = child<QLineEdit>(u"Text7"_s)->toolTip();
    QVERIFY2(said.startsWith(log + u" saved"_s), qPrintable(said));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
}

QTEST_MAIN(TestForm1Recording)
#include "tst_form1recording.moc"
