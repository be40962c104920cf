// SPDX-License-Identifier: GPL-3.0-or-later
// Where a recording's picture marks its frames: from the start of each
// "HIHI" to the end of its keying, those in the store by their slot.
#include "presentation/recordingframemarks.h"

#include "decoding/decoderun.h"
#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// "HIHI 00 01 ...", as the recording decoder writes a frame's text.
QString spacedText(const QString &frameLine)
{
    QString text = frameLine.left(4);
    for (qsizetype i = 4; i < frameLine.size(); i += 2)
        text += u' ' + frameLine.mid(i, 2);
    return text;
}

RecordedFrame heard(int n, double seconds, bool certain)
{
    RecordedFrame frame;
    frame.frameLine = NumberedFrame(n);
    frame.text = spacedText(frame.frameLine);
    frame.seconds = seconds;
    frame.confidence = certain ? 9 : 5;
    frame.certain = certain;
    return frame;
}

} // namespace

class TestRecordingFrameMarks : public QObject
{
    Q_OBJECT

private slots:
    void keyedSeconds_data();
    void keyedSeconds();
    void unsureDigitKeyedAsADigit();
    void marks_data();
    void marks();
};

void TestRecordingFrameMarks::keyedSeconds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("units");
    // At 12 WPM a unit is 0.1 s; at 20 WPM 0.06 s.
    QTest::newRow("one dot") << u"E"_s << 12.0 << 1.0;
    QTest::newRow("PARIS without its word gap") << u"PARIS"_s << 20.0 << 43.0;
    QTest::newRow("HIHI") << u"HIHI"_s << 20.0 << 29.0;
    QTest::newRow("two words") << u"E E"_s << 12.0 << 9.0;
    QTest::newRow("lower case") << u"hihi"_s << 20.0 << 29.0;
    QTest::newRow("trailing blank keys nothing") << u"E "_s << 12.0 << 1.0;
    QTest::newRow("empty") << QString() << 20.0 << 0.0;
    QTest::newRow("no speed known") << u"E"_s << 0.0 << 0.0;
}

void TestRecordingFrameMarks::keyedSeconds()
{
    QFETCH(QString, text);
    QFETCH(double, wpm);
    QFETCH(double, units);
    const double unitSeconds = wpm > 0 ? 1.2 / wpm : 0;
    QVERIFY(qAbs(KeyedSeconds(text, wpm) - units * unitSeconds) < 1e-9);
}

void TestRecordingFrameMarks::unsureDigitKeyedAsADigit()
{
    // Between the shortest digit (E, a dot) and the longest (0, five dashes).
    QVERIFY(KeyedSeconds(u"?", 20) > KeyedSeconds(u"E", 20));
    QVERIFY(KeyedSeconds(u"?", 20) < KeyedSeconds(u"0", 20));
}

void TestRecordingFrameMarks::marks_data()
{
    QTest::addColumn<bool>("takeUncertain");
    QTest::newRow("uncertain frame left out") << false;
    QTest::newRow("uncertain frame taken") << true;
}

void TestRecordingFrameMarks::marks()
{
    QFETCH(bool, takeUncertain);
    FrameStore store;
    // An earlier log's frames stay in the slots above the run's.
    DecodeRun(store).addText(NumberedFrames(1, 5));
    // Heard out of order on purpose: the marks come in the recording's.
    const QList<RecordedFrame> frames{heard(7, 70, true), heard(6, 40, false), heard(5, 10, true)};
    RecordingSummary recording;
    recording.wpm = 20;
    recording.uncertainTaken = takeUncertain;
    DecodeRun run(store);
    for (const RecordedFrame &frame : frames) {
        if (!frame.certain)
            recording.uncertain << frame;
        if (frame.certain || takeUncertain)
            run.addRecordedFrame(frame);
    }

    const QList<RecordingFrameMark> marks = RecordingFrameMarks(store, recording);
    QCOMPARE(marks.size(), 3);
    const QList<double> starts{10, 40, 70};
    for (qsizetype i = 0; i < marks.size(); ++i) {
        const RecordingFrameMark &mark = marks[i];
        QCOMPARE(mark.fromSeconds, starts[i]);
        QVERIFY(qAbs(mark.toSeconds - mark.fromSeconds - KeyedSeconds(mark.text, 20)) < 1e-9);
        QVERIFY2(mark.toSeconds - mark.fromSeconds > 20, "a frame of 24 words at 20 WPM");
        QCOMPARE(mark.certain, i != 1);
        if (mark.slot > 0)
            QCOMPARE(store.Frames(mark.slot).FrameText, mark.text);
    }
    QCOMPARE(marks[1].slot, takeUncertain ? 2 : 0);
    QCOMPARE(marks[1].text, spacedText(NumberedFrame(6)));
    QCOMPARE(marks[0].slot, takeUncertain ? 3 : 2);
    QCOMPARE(marks[2].slot, 1);
}

QTEST_MAIN(TestRecordingFrameMarks)
#include "tst_recordingframemarks.moc"
