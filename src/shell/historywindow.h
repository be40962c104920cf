// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/archivestore.h"
#include "presentation/dialogs.h"
#include "presentation/historydata.h"
#include "presentation/numberformat.h"

#include <QImage>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QAbstractAxis;
class QChart;
class QChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineSeries;
class QSpinBox;
QT_END_NAMESPACE

namespace vornak {

// The archive's frames over time: a channel against UTC over a span, a
// second channel on an axis of its own, a running average, and the export
// of what is shown.
class HistoryWindow : public QWidget
{
    Q_OBJECT

public:
    HistoryWindow(const QString &archivePath, const NumberFormat &format, FileDialog *fileDialog,
                  MessageBox *messageBox, QWidget *parent = nullptr);

    // Reads the archive again; false, with the reason on the window, when it
    // could not be read.
    bool reload();

    // Takes the frames stored since the latest read; the whole archive is
    // read again only when one of them was heard before the latest frame shown.
    bool takeNewFrames();

    // What the chart shows: the points of the first channel, the second's
    // and the average (empty when off), x as drawn.
    const QList<QPointF> &firstPoints() const { return m_firstDrawn; }
    const QList<QPointF> &secondPoints() const { return m_secondDrawn; }
    const QList<QPointF> &averagePoints() const { return m_averageDrawn; }
    const QList<HistoryPoint> &shownFrames() const { return m_first; }

    // "2026-03-05 10:12:01 UTC, <source>: Battery Voltage 12.3 V" for the
    // first channel's point nearest x as drawn; empty when nothing is shown.
    QString pointText(double x) const;

    // The context menu's commands and the export.
    void copyChart();
    bool saveImage(const QString &path, QString *error);
    void saveChartAsImage();
    void exportShown();

    QImage image();

private:
    void buildControls();
    void buildChart();
    void redraw();
    void drawSeries();
    void placeAxes();
    void showHover(const QPointF &point, bool state);
    QList<HistoryPoint> spanOf(int channel) const;
    ArchiveSpan shownSpan() const;

    QString m_archivePath;
    NumberFormat m_format;
    FileDialog *m_fileDialog = nullptr;
    MessageBox *m_messageBox = nullptr;
    HeardFrames m_heard; // every frame of known time, in time order

    QComboBox *m_channel = nullptr;
    QComboBox *m_second = nullptr;
    QComboBox *m_span = nullptr;
    QCheckBox *m_showGaps = nullptr;
    QSpinBox *m_average = nullptr;
    QLabel *m_note = nullptr;
    QChart *m_chart = nullptr;
    QChartView *m_view = nullptr;
    QLineSeries *m_firstSeries = nullptr;
    QLineSeries *m_secondSeries = nullptr;
    QLineSeries *m_averageSeries = nullptr;

    QList<HistoryPoint> m_first;
    QList<QPointF> m_firstDrawn;
    QList<QPointF> m_secondDrawn;
    QList<QPointF> m_averageDrawn;
};

} // namespace vornak
