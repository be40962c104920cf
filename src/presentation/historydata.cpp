// SPDX-License-Identifier: GPL-3.0-or-later
#include "historydata.h"

#include "decoding/channeldecoding.h"
#include "decoding/lineformat.h"

namespace vornak {

QList<HistoryPoint> HistoryPoints(const QList<ArchiveFrame> &frames, int channel)
{
    QList<HistoryPoint> points;
    points.reserve(frames.size());
    const QString mark = FrameMark.toString();
    for (const ArchiveFrame &frame : frames) {
        if (!frame.time.utc.isValid())
            continue;
        FrameRecord record;
        DecodeFrame(mark + frame.frame, record);
        points.append({frame.time.utc, record.Values[size_t(channel)], frame.source});
    }
    std::stable_sort(points.begin(), points.end(),
                     [](const HistoryPoint &a, const HistoryPoint &b) { return a.utc < b.utc; });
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
        const qsizetype from = std::max(passStart, i - window + 1);
        if (i - window >= passStart)
            sum -= points[i - window].y();
        averaged.append(QPointF(points[i].x(), sum / double(i - from + 1)));
    }
    return averaged;
}

} // namespace vornak
