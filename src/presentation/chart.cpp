// SPDX-License-Identifier: GPL-3.0-or-later
#include "chart.h"

#include "presentation/outputfiles.h"

#include <QAction>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QCoreApplication>
#include <QFileInfo>
#include <QGraphicsSimpleTextItem>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageWriter>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QSvgGenerator>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

const QColor LineColour(0x1f, 0x4e, 0x9a);
const QColor EarlierRunColour(160, 160, 160);
const QColor UncertainColour(0xc0, 0x50, 0x00);

const QString ImageFilters = u"PNG image (*.png);;SVG image (*.svg)"_s;

} // namespace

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
    m_series->setPen(QPen(LineColour, 1.5));
    m_chart->addSeries(m_series);

    m_axisX = new QValueAxis;
    m_axisX->setLabelFormat(u"%d"_s);
    m_axisX->setTitleText(u"frame"_s);
    // Ticks only on whole frame numbers.
    m_axisX->setTickType(QValueAxis::TicksDynamic);
    m_axisX->setTickAnchor(1);
    m_axisX->setTickInterval(1);
    m_axisY = new QValueAxis;
    m_axisY->setLabelFormat(u"%g"_s);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_series->attachAxis(m_axisX);
    m_series->attachAxis(m_axisY);
    addUncertainSeries();
    // No frame yet: a stretch between two whole numbers, so no frame number
    // is on the axis.
    m_axisX->setRange(0.25, 0.75);
    m_axisX->setTitleVisible(false);
    m_axisY->setRange(0, 1);

    m_note = new QGraphicsSimpleTextItem(u"Points of the previous run: this run found no frame"_s, m_chart);
    m_note->setBrush(QColor(64, 64, 64));
    m_note->setZValue(10);
    m_note->hide();
    connect(m_chart, &QChart::plotAreaChanged, this, &ChannelChart::placeNote);

    m_view = new QChartView(m_chart, this);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_view->setObjectName(u"MSChart1View"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    addContextMenu();

    setToolTip(u"graphical value"_s);
    m_view->viewport()->installEventFilter(this);
    connect(m_series, &QLineSeries::hovered, this, &ChannelChart::showHoverValue);
}

void ChannelChart::addContextMenu()
{
    m_saveAction = new QAction(u"Save chart as image..."_s, this);
    m_saveAction->setObjectName(u"SaveChartAsImage"_s);
    // Until the dialogs are handed over there is nowhere to ask for a file.
    m_saveAction->setEnabled(false);
    m_copyAction = new QAction(u"Copy chart"_s, this);
    m_copyAction->setObjectName(u"CopyChart"_s);
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->addAction(m_saveAction);
    m_view->addAction(m_copyAction);
    connect(m_saveAction, &QAction::triggered, this, &ChannelChart::saveChartAsImage);
    connect(m_copyAction, &QAction::triggered, this, &ChannelChart::copyChart);
}

// A hollow square round each uncertain frame's point, seen in the window and
// in every picture of the chart.
void ChannelChart::addUncertainSeries()
{
    m_uncertainSeries = new QScatterSeries;
    m_uncertainSeries->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    m_uncertainSeries->setMarkerSize(11);
    m_uncertainSeries->setBrush(Qt::NoBrush);
    m_uncertainSeries->setPen(QPen(UncertainColour, 2));
    m_chart->addSeries(m_uncertainSeries);
    m_uncertainSeries->attachAxis(m_axisX);
    m_uncertainSeries->attachAxis(m_axisY);
    connect(m_uncertainSeries, &QScatterSeries::hovered, this, &ChannelChart::showHoverValue);
}

void ChannelChart::setEarlierRun(bool earlier)
{
    if (earlier == m_earlierRun)
        return;
    m_earlierRun = earlier;
    const QColor colour = earlier ? EarlierRunColour : LineColour;
    m_series->setPen(QPen(colour, 1.5));
    m_series->setBrush(colour);
    m_series->setColor(colour);
    m_note->setFont(font());
    m_note->setVisible(earlier);
    placeNote();
}

QString ChannelChart::noteText() const
{
    return m_note->isVisible() ? m_note->text() : QString();
}

// Inside the plot, at its top left, where the chart's own layout has no part.
void ChannelChart::placeNote()
{
    m_note->setPos(m_chart->plotArea().topLeft() + QPointF(6, 4));
}

void ChannelChart::setPointCount(int count)
{
    count = std::max(count, 0);
    m_values.resize(count);
    m_labels.resize(count);
    m_xs.resize(count, qQNaN());
    m_uncertain.clear();
    m_currentPoint = std::clamp(m_currentPoint, 1, std::max(count, 1));
    scheduleRedraw();
}

void ChannelChart::setPoints(const QList<QPointF> &points, const QList<int> &uncertain)
{
    m_uncertain = uncertain;
    m_values.resize(points.size());
    m_labels.resize(points.size());
    m_xs.resize(points.size());
    for (qsizetype i = 0; i < points.size(); ++i) {
        m_values[i] = points[i].y();
        m_xs[i] = points[i].x();
        m_labels[i] = QString::number(points[i].x());
    }
    m_currentPoint = 1;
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
    // A label that is a number places its point; any other keeps its row's.
    bool numbered = false;
    const double x = label.toDouble(&numbered);
    m_xs[m_currentPoint - 1] = numbered ? x : qQNaN();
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
    for (qsizetype i = 0; i < m_values.size(); ++i)
        points.append(QPointF(qIsNaN(m_xs[i]) ? double(i + 1) : m_xs[i], m_values[i]));
    m_series->replace(points);
    QList<QPointF> marked;
    for (int i : std::as_const(m_uncertain)) {
        if (i >= 0 && i < points.size())
            marked.append(points[i]);
    }
    m_uncertainSeries->replace(marked);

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

    // Half a frame of room on either side: every tick then falls on a frame
    // of the chart, none before the first or beyond the last.
    const auto [firstX, lastX] = std::minmax_element(
            points.cbegin(), points.cend(), [](const QPointF &a, const QPointF &b) { return a.x() < b.x(); });
    const double first = std::round(firstX->x());
    const double last = std::round(lastX->x());
    m_axisX->setRange(first - 0.5, last + 0.5);
    const double span = last - first;
    const int interval = span <= 12 ? 1 : span <= 60 ? 5 : span <= 120 ? 10 : 20;
    // Steps of 5 and more count from 0, so the labels read 5, 10, 15.
    m_axisX->setTickAnchor(interval == 1 ? first : 0);
    m_axisX->setTickInterval(interval);
    m_axisX->setTitleVisible(true);
}

void ChannelChart::showHoverValue(const QPointF &point, bool state)
{
    if (!state || m_values.isEmpty()) {
        QToolTip::hideText();
        return;
    }
    // The nearest frame to the pointer.
    const qsizetype index = std::clamp<qsizetype>(qRound(point.x()) - 1, 0, m_values.size() - 1);
    QToolTip::showText(QCursor::pos(), pointText(index), this);
}

QString ChannelChart::pointText(qsizetype index) const
{
    const QString text = u"frame %1: %2"_s.arg(m_labels[index], m_format.general(m_values[index]));
    return m_uncertain.contains(int(index)) ? text + u" (uncertain)"_s : text;
}

QString ChannelChart::pointTextAt(const QPoint &pos) const
{
    // As near as the marker is wide, so the tip at rest names the point the
    // pointer is on, as the hover does while it moves.
    constexpr qreal Reach = 6;
    const QList<QPointF> points = m_series->points();
    qsizetype best = -1;
    qreal bestDistance = Reach * Reach;
    for (qsizetype i = 0; i < points.size() && i < m_values.size(); ++i) {
        const QPointF scene = m_chart->mapToScene(m_chart->mapToPosition(points[i], m_series));
        const QPoint inView = m_view->mapFromScene(scene);
        const QPointF here = m_view->viewport()->mapTo(this, inView);
        const QPointF d = here - QPointF(pos);
        const qreal distance = d.x() * d.x() + d.y() * d.y();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best < 0 ? QString() : pointText(best);
}

bool ChannelChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const QString text = pointTextAt(help->pos());
        if (!text.isEmpty()) {
            QToolTip::showText(help->globalPos(), text, this);
            return true;
        }
    }
    return QWidget::event(event);
}

// A pointer at rest over the plot asks the view's scene for a tip; the
// scene has none and hid the read-out the hover had just shown. The chart
// answers instead: the point's read-out, or its own tip.
bool ChannelChart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view->viewport() || event->type() != QEvent::ToolTip)
        return QWidget::eventFilter(watched, event);
    auto *help = static_cast<QHelpEvent *>(event);
    const QString text = pointTextAt(m_view->viewport()->mapTo(this, help->pos()));
    QToolTip::showText(help->globalPos(), text.isEmpty() ? toolTip() : text, this);
    return true;
}

// Only pictures carry the channel's name; the window has it on the box.
void ChannelChart::showTitle(bool shown)
{
    m_chart->setTitle(shown ? m_channelName : QString());
    QCoreApplication::sendPostedEvents(m_chart, QEvent::LayoutRequest);
}

void ChannelChart::setDialogs(FileDialog *fileDialog, MessageBox *messageBox)
{
    m_fileDialog = fileDialog;
    m_messageBox = messageBox;
    m_saveAction->setEnabled(m_fileDialog && m_messageBox);
}

// A chart loaded a moment ago has its new axes laid out only when the
// layout request it posted is handled; a picture taken before that would
// show the old labels.
void ChannelChart::settle()
{
    if (m_redrawPending)
        redraw();
    QCoreApplication::sendPostedEvents(m_chart, QEvent::LayoutRequest);
}

QImage ChannelChart::image()
{
    settle();
    showTitle(true);
    const QImage picture = m_view->grab(m_view->viewport()->geometry()).toImage();
    showTitle(false);
    return picture;
}

bool ChannelChart::saveImage(const QString &path, QString *error)
{
    settle();
    // Made in memory and written as every output is: never through a link,
    // whatever the dialog was told.
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    QString reason;
    if (QFileInfo(path).suffix().compare(u"svg"_s, Qt::CaseInsensitive) == 0) {
        const QRect area(QPoint(0, 0), m_view->viewport()->size());
        QSvgGenerator svg;
        svg.setOutputDevice(&file);
        svg.setSize(area.size());
        svg.setViewBox(area);
        svg.setTitle(u"VORNAK CW telemetry chart"_s);
        QPainter painter(&svg);
        painter.setRenderHint(QPainter::Antialiasing);
        // The scene itself, not a picture of it, so lines and text stay vectors.
        showTitle(true);
        m_view->scene()->render(&painter, QRectF(area), m_chart->geometry());
        showTitle(false);
        painter.end();
    } else {
        QImageWriter writer(&file, "png");
        if (!writer.write(image()))
            reason = writer.errorString();
    }
    if (reason.isEmpty())
        reason = ReplaceOutputFile(path, OutputKind::ChosenByUser, bytes, m_sourcePath);
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot save the chart %1: %2"_s.arg(path, reason);
    return false;
}

QString ChannelChart::suggestedImagePath() const
{
    QStringList words;
    if (!m_sourcePath.isEmpty())
        words << QFileInfo(m_sourcePath).completeBaseName();
    if (!m_channelName.isEmpty())
        words << m_channelName;
    const QString name = words.isEmpty() ? u"chart"_s : words.join(u' ');
    const QString folder = m_sourcePath.isEmpty() ? QString() : QFileInfo(m_sourcePath).absolutePath();
    return (folder.isEmpty() ? QString() : folder + u'/') + name + u".png"_s;
}

void ChannelChart::saveChartAsImage()
{
    if (!m_fileDialog || !m_messageBox)
        return;
    // The dialog gives a typed name its suffix before it asks whether to
    // replace a file; a suffix added here would replace one unasked.
    const QString path = m_fileDialog->saveFileName(this, ImageFilters, suggestedImagePath(), nullptr);
    if (path.isEmpty())
        return;
    QString error;
    if (!saveImage(path, &error))
        m_messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
}

void ChannelChart::copyChart()
{
    QGuiApplication::clipboard()->setImage(image());
}

} // namespace vornak
