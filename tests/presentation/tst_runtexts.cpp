// SPDX-License-Identifier: GPL-3.0-or-later
#include "presentation/runtexts.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// Tests the three status texts a decode run produces from a RunSummary: skipped frames, the hint
// to turn on scanning, and the frame count.
class TestRunTexts : public QObject
{
    Q_OBJECT

private slots:
    void skippedText_data();
    void skippedText();
    void scanHint_data();
    void scanHint();
    void framesFound_data();
    void framesFound();
};

void TestRunTexts::skippedText_data()
{
    QTest::addColumn<int>("skipped");
    QTest::addColumn<QString>("text");
    // Nothing skipped gives an empty text, not a sentence with 0.
    QTest::newRow("none skipped") << 0 << QString();
    QTest::newRow("one skipped") << 1 << u"1 frame beyond 200 skipped"_s;
    QTest::newRow("fifty skipped") << 50 << u"50 frames beyond 200 skipped"_s;
}

void TestRunTexts::skippedText()
{
    QFETCH(int, skipped);
    QFETCH(QString, text);
    RunSummary summary;
    // The 200 in the expected texts is this frame count; singular and plural follow the skipped
    // count.
    summary.frames = 200;
    summary.skipped = skipped;
    QCOMPARE(SkippedFramesText(summary), text);
}

void TestRunTexts::scanHint_data()
{
    QTest::addColumn<bool>("scanOn");
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<qint64>("inside");
    QTest::addColumn<QString>("text");
    QTest::newRow("none on own lines, nine inside")
            << false << 0 << 0 << qint64(9)
            << u"0 frames on lines of their own; 9 inside longer lines: Options > Scan text for frames"_s;
    // Each half takes its own singular form: "a line of its own" and "a longer line".
    QTest::newRow("one and one")
            << false << 1 << 0 << qint64(1)
            << u"1 frame on a line of its own; 1 inside a longer line: Options > Scan text for frames"_s;
    // The frames past the store's 200 were on lines of their own too.
    QTest::newRow("skipped count as own lines")
            << false << 200 << 5 << qint64(2)
            << u"205 frames on lines of their own; 2 inside longer lines: Options > Scan text for frames"_s;
    // With no frames inside longer lines there is nothing to hint at, so the text is empty.
    QTest::newRow("none inside") << false << 1 << 0 << qint64(0) << QString();
    // With scanning already on, the hint is empty even though 9 frames sit inside longer lines.
    QTest::newRow("scan mode on") << true << 12 << 0 << qint64(9) << QString();
}

void TestRunTexts::scanHint()
{
    QFETCH(bool, scanOn);
    QFETCH(int, frames);
    QFETCH(int, skipped);
    QFETCH(qint64, inside);
    QFETCH(QString, text);
    RunSummary summary;
    // Only On and Off are used; the hint depends on the mode, the counts and the frames found
    // inside longer lines.
    summary.mode = scanOn ? ScanMode::On : ScanMode::Off;
    summary.frames = frames;
    summary.skipped = skipped;
    summary.insideLongerLines = inside;
    QCOMPARE(ScanHintText(summary), text);
}

void TestRunTexts::framesFound_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<int>("foundByScan");
    QTest::addColumn<QString>("text");
    // The bracketed part appears only when the scan found at least one frame.
    QTest::newRow("twelve, nine by the scan") << 12 << 9 << u"12 frames (9 found inside longer lines)"_s;
    QTest::newRow("twelve, none by the scan") << 12 << 0 << u"12 frames"_s;
    QTest::newRow("one") << 1 << 0 << u"1 frame"_s;
    QTest::newRow("one, by the scan") << 1 << 1 << u"1 frame (1 found inside longer lines)"_s;
}

void TestRunTexts::framesFound()
{
    QFETCH(int, frames);
    QFETCH(int, foundByScan);
    QFETCH(QString, text);
    RunSummary summary;
    summary.mode = ScanMode::On;
    summary.frames = frames;
    summary.foundByScan = foundByScan;
    // Set equal to foundByScan so that the two counts agree, as they would in a run with scanning
    // on.
    summary.insideLongerLines = foundByScan;
    QCOMPARE(FramesFoundText(summary), text);
}

QTEST_GUILESS_MAIN(TestRunTexts)
#include "tst_runtexts.moc"
