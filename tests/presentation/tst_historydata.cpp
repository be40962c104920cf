// SPDX-License-Identifier: GPL-3.0-or-later
// The history's points: a channel's values in time order, the spans that end
// at the latest frame, gaps between passes cut, and the running average.

#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "presentation/historydata.h"

#include "testsupport.h"

#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Every test's times are offsets from this one fixed UTC instant, so day and pass arithmetic does
// not depend on the machine's time zone.
const QDateTime Start = QDateTime(QDate(2026, 3, 5), QTime(10, 0), Qt::UTC);

// Points a number of seconds after Start, the value the point's index.
QList<HistoryPoint> pointsAt(const QList<qint64> &seconds)
{
    // Each point's value is its index, so an expected list of values names the inputs that
    // survive. For example, {5, 6} means the sixth and seventh times. Every point has the source
    // "pass.log".
    QList<HistoryPoint> points;
    for (qsizetype i = 0; i < seconds.size(); ++i)
        points.append({Start.addSecs(seconds[i]), double(i), u"pass.log"_s});
    return points;
}

// Strips points down to their values so QCOMPARE can compare plain lists of doubles.
QList<double> values(const QList<HistoryPoint> &points)
{
    QList<double> got;
    for (const HistoryPoint &point : points)
        got << point.value;
    return got;
}

// Seconds in a day, used to place passes days apart.
constexpr qint64 Day = 24 * 3600;

} // namespace

class TestHistoryData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void channelValuesInTimeOrder();
    void thinnedForDrawing();
    void spans_data();
    void spans();
    void cutGaps();
    void runningAverage_data();
    void runningAverage();
};

void TestHistoryData::initTestCase()
{
    // QtTest runs initTestCase once, before the first test function, so both tables are filled
    // before any decoding here.
    InitChannelTable();
    InitSunAngleTable();
}

void TestHistoryData::channelValuesInTimeOrder()
{
    // Byte 9, the attitude status (channel 20), carries the frame's number.
    HeardFrames frames;
    // sourceOf holds one index per frame into sources. Frame 4 is marked as coming from b.log,
    // which lets points[1].source be checked.
    frames.sources = QStringList{u"a.ogg"_s, u"b.log"_s};
    for (int n : {3, 4, 5}) {
        // ms holds epoch milliseconds, 3, 4 and 5 seconds after Start.
        frames.ms << Start.addSecs(n).toMSecsSinceEpoch();
        // Each frame's text after its first four characters is appended to one shared byte array,
        // frame after frame.
        frames.digits += NumberedFrame(n).sliced(4).toLatin1();
        frames.sourceOf << (n == 4 ? 1 : 0);
    }
    // The test expects one point per frame, with the channel's values 3, 4 and 5 in ms order.
    const QList<HistoryPoint> points = HistoryPoints(frames, 20);
    QCOMPARE(values(points), (QList<double>{3, 4, 5}));
    QCOMPARE(points[1].source, u"b.log"_s);
    QCOMPARE(points[2].utc, Start.addSecs(5));
    // The spin period, the one channel of two bytes, as a whole frame decodes it.
    FrameRecord record;
    DecodeFrame(NumberedFrame(4), record);
    // Index 1 is frame 4, so the two-byte channel taken from the joined digits must equal what the
    // full DecodeFrame gives.
    QCOMPARE(HistoryPoints(frames, SpinPeriodChannel)[1].value, record.Values[SpinPeriodChannel]);
}

void TestHistoryData::thinnedForDrawing()
{
    // A thousand points of a slow ramp with one spike up and one down: the
    // thinned line keeps both spikes, both ends and the order of x.
    QList<QPointF> points;
    // The ramp climbs only to about 100, so the spikes at x 31234 and 77777 stand far above and
    // below every other point.
    for (int i = 0; i < 100000; ++i)
        points << QPointF(i, i == 31234 ? 1e6 : i == 77777 ? -1e6 : i * 0.001);
    // With a width of 100, the test allows at most 400 points.
    const QList<QPointF> thinned = ThinnedForDrawing(points, 100);
    QVERIFY(thinned.size() <= 400);
    QCOMPARE(thinned.first(), points.first());
    QCOMPARE(thinned.last(), points.last());
    QVERIFY(thinned.contains(points[31234]));
    QVERIFY(thinned.contains(points[77777]));
    for (qsizetype i = 1; i < thinned.size(); ++i)
        QVERIFY(thinned[i - 1].x() < thinned[i].x());
    // Fewer points than the width must come back unchanged.
    const QList<QPointF> few = points.first(50);
    QCOMPARE(ThinnedForDrawing(few, 100), few);
}

void TestHistoryData::spans_data()
{
    QTest::addColumn<QList<qint64>>("seconds");
    QTest::addColumn<int>("span");
    QTest::addColumn<QList<double>>("kept");
    // Two passes a day and a half apart, and one 40 days before them.
    const QList<qint64> passes{0, 30, 60, 40 * Day, 40 * Day + 30, 41 * Day + 43200, 41 * Day + 43290};
    QTest::newRow("latest pass") << passes << int(HistorySpan::Pass) << QList<double>{5, 6};
    // Day keeps only 5 and 6, because 40 days + 30 s lies 1 day + 43260 s before the latest frame.
    // Month drops 0–2, which lie about 41.5 days back.
    QTest::newRow("last day") << passes << int(HistorySpan::Day) << QList<double>{5, 6};
    QTest::newRow("last 30 days") << passes << int(HistorySpan::Month) << QList<double>{3, 4, 5, 6};
    QTest::newRow("everything") << passes << int(HistorySpan::Everything)
                                << QList<double>{0, 1, 2, 3, 4, 5, 6};
    // The gaps are 900 s and 901 s. The first keeps 0 and 900 together, while the second splits
    // off 1801 alone, so a pass ends only after more than 900 s.
    QTest::newRow("a gap of exactly 15 minutes is the same pass")
            << QList<qint64>{0, 900, 1801} << int(HistorySpan::Pass) << QList<double>{2};
    // A single frame is the whole latest pass.
    QTest::newRow("one frame") << QList<qint64>{0} << int(HistorySpan::Pass) << QList<double>{0};
}

void TestHistoryData::spans()
{
    QFETCH(QList<qint64>, seconds);
    QFETCH(int, span);
    QFETCH(QList<double>, kept);
    // The span travels through the data table as an int and is cast back to HistorySpan here.
    QCOMPARE(values(PointsOfSpan(pointsAt(seconds), HistorySpan(span))), kept);
}

void TestHistoryData::cutGaps()
{
    // Two pairs of points, 30 s and 45 s apart inside each pair, with two days between the pairs.
    const QList<HistoryPoint> points = pointsAt({0, 30, 2 * Day, 2 * Day + 45});
    // Chart x values are epoch milliseconds. Subtracting Start and dividing by 1000 turns them
    // back into seconds after Start.
    const double start = double(Start.toMSecsSinceEpoch());
    QList<double> shown;
    for (const QPointF &point : ChartPoints(points, false))
        shown << (point.x() - start) / 1000;
    QCOMPARE(shown, (QList<double>{0, 30, 2 * Day, 2 * Day + 45}));
    QList<double> cut;
    for (const QPointF &point : ChartPoints(points, true))
        cut << (point.x() - start) / 1000;
    // Cut, the two-day gap shrinks to CutGapMs. The third point lands at 30 + CutGapMs/1000, and
    // the fourth keeps its 45 s spacing, giving 75 + CutGapMs/1000.
    QCOMPARE(cut, (QList<double>{0, 30, 30 + CutGapMs / 1000, 75 + CutGapMs / 1000}));
}

void TestHistoryData::runningAverage_data()
{
    QTest::addColumn<QList<qint64>>("seconds");
    QTest::addColumn<int>("window");
    QTest::addColumn<QList<double>>("averages");
    // The values are 0, 1, 2, ...
    QTest::newRow("window 1 is the values") << QList<qint64>{0, 10, 20} << 1 << QList<double>{0, 1, 2};
    // The window shrinks at the start: 0, (0+1)/2 = 0.5, (0+1+2)/3 = 1, then (1+2+3)/3 = 2 and
    // (2+3+4)/3 = 3.
    QTest::newRow("window 3 within a pass")
            << QList<qint64>{0, 10, 20, 30, 40} << 3 << QList<double>{0, 0.5, 1, 2, 3};
    // With window 2 the first pass gives 0, 0.5, 1.5. At Day the average restarts, giving 3, then
    // (3+4)/2 = 3.5. Value 2 never mixes into the second pass.
    QTest::newRow("a new pass starts afresh")
            << QList<qint64>{0, 10, 20, Day, Day + 10} << 2 << QList<double>{0, 0.5, 1.5, 3, 3.5};
}

void TestHistoryData::runningAverage()
{
    QFETCH(QList<qint64>, seconds);
    QFETCH(int, window);
    QFETCH(QList<double>, averages);
    const QList<HistoryPoint> points = pointsAt(seconds);
    // The average is taken over the cut chart points. The loop below checks that each averaged
    // point keeps its drawn x, so only y changes.
    const QList<QPointF> drawn = ChartPoints(points, true);
    QList<double> got;
    const QList<QPointF> averaged = RunningAverage(drawn, points, window);
    for (qsizetype i = 0; i < averaged.size(); ++i) {
        QCOMPARE(averaged[i].x(), drawn[i].x());
        got << averaged[i].y();
    }
    QCOMPARE(got, averages);
}

QTEST_GUILESS_MAIN(TestHistoryData)
#include "tst_historydata.moc"
