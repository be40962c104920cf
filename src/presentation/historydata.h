// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/archiveframes.h"

#include <QDateTime>
#include <QList>
#include <QPointF>

namespace vornak {

// The spans the history offers, each ending at the latest frame.
enum class HistorySpan { Pass, Day, Month, Everything };

// Frames further apart than this belong to different passes.
inline constexpr qint64 PassGapMs = 15 * 60 * 1000;
// What a cut gap between two passes still takes on the time axis.
inline constexpr qint64 CutGapMs = 60 * 1000;

// One frame of known time with the value of the channel charted.
struct HistoryPoint {
    QDateTime utc;
    double value = 0;
    QString source;
};

// The frames, in time order, with a channel's values.
QList<HistoryPoint> HistoryPoints(const HeardFrames &frames, int channel);

// The points of span, the latest at its end: the frames after the latest gap
// longer than PassGapMs, the last day, the last 30 days, or all.
QList<HistoryPoint> PointsOfSpan(const QList<HistoryPoint> &points, HistorySpan span);

// The points to draw, x in milliseconds since the epoch. With cutGaps, a
// gap between passes takes CutGapMs, so that a year of ten-minute passes is
// not a row of dots; x is then the first point's time plus the time heard.
QList<QPointF> ChartPoints(const QList<HistoryPoint> &points, bool cutGaps);

// The mean of each point and the window - 1 points before it within its
// pass (a gap longer than PassGapMs starts afresh); the same x.
QList<QPointF> RunningAverage(const QList<QPointF> &points, const QList<HistoryPoint> &heard, int window);

// At most about 2 * buckets of the points, for drawing: in each of buckets
// equal stretches of x, its first and last point and its least and greatest
// value, in the order of x. A line of a million points draws the same at a
// thousandth of the work.
QList<QPointF> ThinnedForDrawing(const QList<QPointF> &points, int buckets);

} // namespace vornak
