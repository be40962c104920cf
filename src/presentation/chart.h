// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/dialogs.h"
#include "presentation/numberformat.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QStringList>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QAction;
class QChart;
class QChartView;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QScatterSeries;
class QValueAxis;
QT_END_NAMESPACE

namespace vornak {

// The chart of one channel over all frames: a grid of points that is written
// value by value and label by label, as text, and drawn as one line with
// point markers over the frame numbers.
class ChannelChart : public QWidget
{
    Q_OBJECT

public:
    explicit ChannelChart(const NumberFormat &format, QWidget *parent = nullptr);

    // The grid operations; points and series count from 1. Setting the point
    // count drops the points beyond it.
    void setPointCount(int count);
    void setCurrentPoint(int point);
    void setCurrentSeries(int series);
    void setValueText(const QString &value);
    void setLabelText(const QString &label);

    // All points at once, x the frame number; what the window loads.
    // uncertain holds the indexes of frames taken from a recording without
    // certainty, which get a marker of their own and say so when read out.
    void setPoints(const QList<QPointF> &points, const QList<int> &uncertain = {});
    QList<int> uncertainPoints() const { return m_uncertain; }

    // The first series as the grid holds it.
    int pointCount() const { return int(m_values.size()); }
    QList<double> values() const { return m_values; }
    QStringList labels() const { return m_labels; }

    // The drawn line, once the grid has been drawn.
    QLineSeries *series() const { return m_series; }
    // The markers over the uncertain frames' points.
    QScatterSeries *uncertainSeries() const { return m_uncertainSeries; }

    // A run that found no frame leaves the earlier run's points on the chart;
    // they are then drawn grey under a note that says whose they are, so they
    // are not taken for the new run's.
    void setEarlierRun(bool earlier);
    bool showsEarlierRun() const { return m_earlierRun; }
    QString noteText() const;

    // The channel the points belong to, which a copied or saved picture
    // names in its title; the window shows it on the group box instead.
    void setChannelName(const QString &name) { m_channelName = name.trimmed(); }

    // "frame 3: 1206" for a point within a few pixels of pos (in the
    // chart's coordinates), else empty: the tip for a pointer at rest.
    QString pointTextAt(const QPoint &pos) const;

    // Draws the grid now instead of when control returns to the event loop.
    void redraw();

    // Where "Save chart as image..." asks for the file and says a failure;
    // the command is disabled until both are given.
    void setDialogs(FileDialog *fileDialog, MessageBox *messageBox);

    // The log or recording the points come from, empty for typed text: the
    // save dialog starts beside it, and no picture is ever saved over it.
    void setSourcePath(const QString &path) { m_sourcePath = path; }
    // Where the save dialog starts: the source's folder and a name made of
    // the source's and the channel's, "pass Spin Period.png".
    QString suggestedImagePath() const;

    // The chart as drawn, at the screen's pixel density.
    QImage image();
    // A PNG, or an SVG when the name ends in .svg (in any case).
    bool saveImage(const QString &path, QString *error);

    // The context menu's commands.
    void saveChartAsImage();
    void copyChart();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addUncertainSeries();
    void addContextMenu();
    void scheduleRedraw();
    QString pointText(qsizetype index) const;
    void showTitle(bool shown);
    void settle();
    void showHoverValue(const QPointF &point, bool state);
    void placeNote();

    NumberFormat m_format;
    QList<double> m_values;
    QStringList m_labels;
    QList<double> m_xs; // where each point stands; NaN: at its row
    QList<int> m_uncertain;
    int m_currentPoint = 1;
    int m_currentSeries = 1;
    bool m_redrawPending = false;
    bool m_earlierRun = false;
    QString m_channelName;
    QString m_sourcePath;

    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_series = nullptr;
    QScatterSeries *m_uncertainSeries = nullptr;
    QValueAxis *m_axisX = nullptr;
    QValueAxis *m_axisY = nullptr;
    QGraphicsSimpleTextItem *m_note = nullptr;
    QAction *m_saveAction = nullptr;
    QAction *m_copyAction = nullptr;

    FileDialog *m_fileDialog = nullptr;
    MessageBox *m_messageBox = nullptr;
};

} // namespace vornak
