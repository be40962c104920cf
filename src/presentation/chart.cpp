// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart.h"

#include <QChart>
#include <QChartView>
#include <QLineSeries>
#include <QToolTip>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

ChannelChart::ChannelChart(const NumberFormat &format, QWidget *parent)
    : QWidget(parent)
    , m_format(format)
{
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_chart->setBackgroundRoundness(0);

    m_series = new QLineSeries;
    m_series->setPointsVisible(true);
    m_series->setPen(QPen(QColor(0x1f, 0x4e, 0x9a), 1.5));
    m_chart->addSeries(m_series);

    m_axisX = new QValueAxis;
    m_axisX->setLabelFormat(u"%d"_s);
    m_axisX->setTitleText(u"frame"_s);
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(u"%g"_s);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    m_axisX->setRange(0, 1);
    m_axisY->setRange(0, 1);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setObjectName(u"MSChart1View"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    setToolTip(u"graphical value"_s);
    connect(m_series, &QLineSeries::hovered, this, &ChannelChart::showHoverValue);
}

void ChannelChart::setPointCount(int count)
{
    count = std::max(count, 0);
    m_values.resize(count);
    m_labels.resize(count);
    m_currentPoint = std::clamp(m_currentPoint, 1, std::max(count, 1));
    scheduleRedraw();
}

void ChannelChart::setCurrentPoint(int point)
{
    m_currentPoint = point;
}

void ChannelChart::setCurrentSeries(int series)
{
    m_currentSeries = series;
}

void ChannelChart::setValueText(const QString &value)
{
    // Only the first series is drawn; the others have no place to go.
    if (m_currentSeries != 1 || m_currentPoint < 1 || m_currentPoint > m_values.size())
        return;
    m_values[m_currentPoint - 1] = m_format.parse(value);
    scheduleRedraw();
}

void ChannelChart::setLabelText(const QString &label)
{
    if (m_currentPoint < 1 || m_currentPoint > m_labels.size())
        return;
    m_labels[m_currentPoint - 1] = label;
    scheduleRedraw();
}

// Loading a chart writes every point; drawing once afterwards instead of
// after each write keeps a 200-point load cheap.
void ChannelChart::scheduleRedraw()
{
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QMetaObject::invokeMethod(this, &ChannelChart::redraw, Qt::QueuedConnection);
}

void ChannelChart::redraw()
{
    m_redrawPending = false;
    QList<QPointF> points;
    points.reserve(m_values.size());
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        bool numbered = false;
        const double x = m_labels[i].toDouble(&numbered);
        points.append(QPointF(numbered ? x : double(i + 1), m_values[i]));
    }
    m_series->replace(points);

    if (points.isEmpty())
        return;
    const auto [low, high] = std::minmax_element(m_values.cbegin(), m_values.cend());
    double bottom = *low;
    double top = *high;
    // A constant channel still gets a band around its line.
    const double pad = top > bottom ? (top - bottom) * 0.08 : std::max(std::abs(top) * 0.05, 1.0);
    bottom -= pad;
    top += pad;
    m_axisY->setRange(bottom, top);
    m_axisY->applyNiceNumbers();
    const double lastX = points.last().x();
    const double firstX = points.first().x();
    m_axisX->setRange(std::min(firstX, 1.0) - 0.5, std::max(lastX, firstX + 1) + 0.5);
    m_axisX->setTickType(QValueAxis::TicksDynamic);
    m_axisX->setTickAnchor(1);
    const double span = lastX - firstX;
    m_axisX->setTickInterval(span <= 12 ? 1 : span <= 60 ? 5 : span <= 120 ? 10 : 20);
}

void ChannelChart::showHoverValue(const QPointF &point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    // The nearest frame to the pointer.
    const qsizetype index = std::clamp<qsizetype>(qRound(point.x()) - 1, 0, m_values.size() - 1);
    if (m_values.isEmpty())
        return;
    QToolTip::showText(QCursor::pos(), u"frame %1: %2"_s.arg(m_labels[index], m_format.general(m_values[index])),
                       this);
}
