// SPDX-License-Identifier: GPL-3.0-or-later
#include "historydata.h"

#include "decoding/channeldecoding.h"
#include "decoding/lineformat.h"

namespace vornak {

// Builds the data of a channel's history chart. HistoryPoints decodes each heard frame into a
// timed value, and PointsOfSpan keeps the tail that falls in the chosen span. ChartPoints maps
// time to x and can shrink the gaps between passes. RunningAverage smooths the values within each
// pass, and ThinnedForDrawing cuts the points down per bucket of x. RunningAverage reads heard at
// the same indices as points, so both lists must be equally long and in step.
QList<HistoryPoint> HistoryPoints(const HeardFrames &frames, int channel)
{
    QList<HistoryPoint> points;
    points.reserve(frames.size());
    QString line = FrameMark.toString();
    for (qsizetype i = 0; i < frames.size(); ++i) {
        // Only the text after the FrameMark prefix is replaced, so ChannelValue gets a full line
        // and the prefix is not rebuilt for each frame.
        line.resize(FrameMark.size());
        line += frames.frame(i);
        points.append({QDateTime::fromMSecsSinceEpoch(frames.ms[i], Qt::UTC), ChannelValue(line, channel),
                       frames.sources.value(frames.sourceOf[i])});
    }
    return points;
}

QList<HistoryPoint> PointsOfSpan(const QList<HistoryPoint> &points, HistorySpan span)
{
    if (points.isEmpty() || span == HistorySpan::Everything)
        return points;
    const QDateTime latest = points.last().utc;
    qsizetype first = points.size() - 1;
    auto inSpan = [&](qsizetype i) {
        switch (span) {
        case HistorySpan::Pass:
            // Point i stays in the pass only if the next point follows within PassGapMs, so the
            // walk back stops at the latest longer gap.
            return points[i].utc.msecsTo(points[i + 1].utc) <= PassGapMs;
        case HistorySpan::Day:
            return points[i].utc >= latest.addDays(-1);
        case HistorySpan::Month:
            return points[i].utc >= latest.addDays(-30);
        case HistorySpan::Everything:
            break;
        }
        return true;
    };
    // The walk starts at the last point and moves earlier while the earlier point still qualifies;
    // first ends at 0 or just after the first point that fails.
    while (first > 0 && inSpan(first - 1))
        --first;
    return points.sliced(first);
}

QList<QPointF> ChartPoints(const QList<HistoryPoint> &points, bool cutGaps)
{
    QList<QPointF> drawn;
    drawn.reserve(points.size());
    qint64 x = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const qint64 ms = points[i].utc.toMSecsSinceEpoch();
        if (i == 0 || !cutGaps) {
            x = ms;
        } else {
            const qint64 step = points[i - 1].utc.msecsTo(points[i].utc);
            // For example, a 2-hour gap advances x by 60000 ms, while a 30-second step advances it
            // by 30000 ms.
            x += step > PassGapMs ? CutGapMs : step;
        }
        drawn.append(QPointF(double(x), points[i].value));
    }
    return drawn;
}

QList<QPointF> RunningAverage(const QList<QPointF> &points, const QList<HistoryPoint> &heard, int window)
{
    QList<QPointF> averaged;
    averaged.reserve(points.size());
    double sum = 0;
    qsizetype passStart = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0 && heard[i - 1].utc.msecsTo(heard[i].utc) > PassGapMs) {
            passStart = i;
            sum = 0;
        }
        sum += points[i].y();
        // With window 3 at i = 5 and passStart 0, the sum holds points 3 to 5 and is divided by 3.
        // At i = passStart + 1 it is divided by 2.
        const qsizetype from = std::max(passStart, i - window + 1);
        if (i - window >= passStart)
            sum -= points[i - window].y();
        averaged.append(QPointF(points[i].x(), sum / double(i - from + 1)));
    }
    return averaged;
}

QList<QPointF> ThinnedForDrawing(const QList<QPointF> &points, int buckets)
{
    if (points.size() <= 4 * qsizetype(buckets) || buckets < 1)
        return points;
    const double first = points.first().x();
    const double width = (points.last().x() - first) / buckets;
    QList<QPointF> thinned;
    thinned.reserve(4 * buckets);
    qsizetype start = 0;
    while (start < points.size()) {
        // The bucket index is taken from x, so a run of points grouped in one bucket never spans
        // two buckets.
        const int bucket = width > 0 ? int((points[start].x() - first) / width) : 0;
        const double end = first + (bucket + 1) * width;
        qsizetype low = start, high = start, last = start;
        // The last bucket takes every remaining point, so a point whose x rounds past the final
        // edge never opens an extra bucket.
        while (last + 1 < points.size() && (points[last + 1].x() < end || bucket >= buckets - 1)) {
            ++last;
            if (points[last].y() < points[low].y())
                low = last;
            if (points[last].y() > points[high].y())
                high = last;
        }
        // The indices satisfy start <= min <= max <= last, so std::unique removes every repeat.
        QList<qsizetype> kept{start, std::min(low, high), std::max(low, high), last};
        kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
        for (qsizetype i : kept)
            thinned << points[i];
        start = last + 1;
    }
    return thinned;
}

} // namespace vornak
