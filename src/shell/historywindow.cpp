// SPDX-License-Identifier: GPL-3.0-or-later
#include "historywindow.h"

#include "decoding/channeltable.h"
#include "presentation/archivestore.h"
#include "presentation/displaystrings.h"
#include "presentation/outputfiles.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Milliseconds in an hour. It turns the millisecond x values of the cut chart into hours.
constexpr double HourMs = 3600.0 * 1000.0;

// Gives the channel's name, trimmed, with its unit in brackets after it. When the trimmed unit is
// empty, the name stands alone. The channel is an index from 0 to ChannelCount - 1.
QString channelTitle(int channel)
{
    const ChannelRow &row = ChannelRows()[size_t(channel)];
    const QString unit = QString::fromUtf16(row.unit).trimmed();
    const QString name = QString::fromUtf16(row.name).trimmed();
    return unit.isEmpty() ? name : name + u" ["_s + unit + u']';
}

// Each entry carries its channel index as data, so the data, not the row, names the channel. With
// withNone, a "(none)" entry carrying -1 comes first, and redraw and placeAxes read a negative
// value as no second channel.
QComboBox *channelBox(QWidget *parent, const char *name, bool withNone)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    if (withNone)
        box->addItem(u"(none)"_s, -1);
    for (int channel = 0; channel < ChannelCount; ++channel)
        box->addItem(channelTitle(channel), channel);
    return box;
}

// The least and greatest value of the lines, a little apart when equal, so
// that the axis shows them.
void fitValues(QValueAxis *axis, const QList<const QList<QPointF> *> &lines)
{
    // When every line is empty, low stays above high and the axis keeps its range.
    double low = qInf();
    double high = -qInf();
    for (const QList<QPointF> *line : lines) {
        for (const QPointF &point : *line) {
            low = std::min(low, point.y());
            high = std::max(high, point.y());
        }
    }
    if (low > high)
        return;
    // For values 10 to 20 the margin is 0.5, giving 9.5 to 20.5. For all values equal to 3 the
    // margin is max(1, 0.15) = 1, giving 2 to 4. For all values equal to 100 it is 5, giving 95 to
    // 105.
    const double margin = high > low ? (high - low) * 0.05 : std::max(1.0, std::abs(low) * 0.05);
    axis->setRange(low - margin, high + margin);
}

// placeAxes runs this before each drawing, so the axes do not pile up. Removing an axis takes it
// from the chart without freeing it, hence the delete.
void removeAxes(QChart *chart)
{
    for (QAbstractAxis *axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

} // namespace

// The dialogs may be null; then saving the image and exporting do nothing.
HistoryWindow::HistoryWindow(const QString &archivePath, const NumberFormat &format, FileDialog *fileDialog,
                             MessageBox *messageBox, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_archivePath(archivePath)
    , m_format(format)
    , m_fileDialog(fileDialog)
    , m_messageBox(messageBox)
{
    setObjectName(u"HistoryWindow"_s);
    setWindowTitle(u"History"_s);
    resize(900, 560);
    // The layout must exist before buildControls, which adds its row through layout(). From the
    // top down come the controls, the note, and the chart, which takes the spare height.
    auto *layout = new QVBoxLayout(this);
    buildControls();
    buildChart();
    layout->addWidget(m_note);
    layout->addWidget(m_view, 1);
}

void HistoryWindow::buildControls()
{
    auto *row = new QWidget(this);
    auto *controls = new QHBoxLayout(row);
    controls->setContentsMargins(0, 0, 0, 0);
    m_channel = channelBox(row, "historyChannel", false);
    m_channel->setCurrentIndex(26); // the battery voltage, the first thing people look at
    m_second = channelBox(row, "historySecondChannel", true);
    m_span = new QComboBox(row);
    m_span->setObjectName(u"historySpan"_s);
    m_span->addItem(u"Latest pass"_s, int(HistorySpan::Pass));
    m_span->addItem(u"Last day"_s, int(HistorySpan::Day));
    m_span->addItem(u"Last 30 days"_s, int(HistorySpan::Month));
    m_span->addItem(u"Everything"_s, int(HistorySpan::Everything));
    // The fourth entry, "Everything", is the starting span.
    m_span->setCurrentIndex(3);
    m_showGaps = new QCheckBox(u"Show gaps between passes"_s, row);
    m_showGaps->setObjectName(u"historyShowGaps"_s);
    m_average = new QSpinBox(row);
    m_average->setObjectName(u"historyAverage"_s);
    // 1 means no running average: redraw only builds one above 1.
    m_average->setRange(1, 1000);
    m_average->setPrefix(u"average of "_s);
    m_average->setToolTip(u"Running average over this many frames; 1 for none"_s);
    auto *exportButton = new QPushButton(u"Export..."_s, row);
    exportButton->setObjectName(u"historyExport"_s);
    for (QWidget *widget : {static_cast<QWidget *>(m_channel), static_cast<QWidget *>(m_second),
                            static_cast<QWidget *>(m_span), static_cast<QWidget *>(m_showGaps),
                            static_cast<QWidget *>(m_average), static_cast<QWidget *>(exportButton)})
        controls->addWidget(widget);
    controls->addStretch();
    layout()->addWidget(row);
    m_note = new QLabel(this);
    m_note->setObjectName(u"historyNote"_s);

    // The connections come after the starting indexes are set. Otherwise those setCurrentIndex
    // calls would run redraw before buildChart has made the chart and its series.
    for (QComboBox *box : {m_channel, m_second, m_span})
        connect(box, &QComboBox::currentIndexChanged, this, &HistoryWindow::redraw);
    connect(m_showGaps, &QCheckBox::toggled, this, &HistoryWindow::redraw);
    connect(m_average, &QSpinBox::valueChanged, this, &HistoryWindow::redraw);
    connect(exportButton, &QPushButton::clicked, this, &HistoryWindow::exportShown);
}

void HistoryWindow::buildChart()
{
    // The view takes the chart, and the chart takes the three series.
    m_chart = new QChart;
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_view = new QChartView(m_chart, this);
    m_view->setObjectName(u"historyChart"_s);
    m_view->setRenderHint(QPainter::Antialiasing);
    m_firstSeries = new QLineSeries(m_chart);
    m_secondSeries = new QLineSeries(m_chart);
    m_averageSeries = new QLineSeries(m_chart);
    for (QLineSeries *series : {m_firstSeries, m_secondSeries, m_averageSeries})
        m_chart->addSeries(series);
    // Only the first line answers hovering, because pointText looks up the first channel's points
    // alone.
    connect(m_firstSeries, &QLineSeries::hovered, this, &HistoryWindow::showHover);

    auto *save = new QAction(u"Save chart as image..."_s, this);
    save->setObjectName(u"historySaveChart"_s);
    auto *copy = new QAction(u"Copy chart"_s, this);
    copy->setObjectName(u"historyCopyChart"_s);
    // Right-clicking the chart offers the two actions below.
    m_view->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_view->addActions({copy, save});
    connect(save, &QAction::triggered, this, &HistoryWindow::saveChartAsImage);
    connect(copy, &QAction::triggered, this, &HistoryWindow::copyChart);
}

// Replaces everything held with a full read of the archive. A missing archive counts as success,
// with nothing to show.
bool HistoryWindow::reload()
{
    // Looking is no reason to make an archive where there is none.
    if (!QFileInfo::exists(m_archivePath)) {
        m_heard = {};
        redraw();
        m_note->setText(
                u"No archive at %1 yet: the frames of every log and recording opened are kept there"_s.arg(
                        m_archivePath));
        return true;
    }
    ArchiveStore store(m_archivePath);
    const bool read = store.heardFrames(m_heard);
    // redraw rewrites the note, so the read error is set after it, over what redraw said.
    redraw();
    if (!read)
        m_note->setText(store.errorString());
    return read;
}

// Fetches only frames with ids after the last held. It falls back to a full reload when nothing is
// held yet or the archive has gone. It also reloads when the new frames start earlier than the
// last frame held, since appending them would break the time order that the charts and the
// nearest-point search in pointText rely on.
bool HistoryWindow::takeNewFrames()
{
    if (m_heard.size() == 0 || !QFileInfo::exists(m_archivePath))
        return reload();
    ArchiveStore store(m_archivePath);
    HeardFrames more;
    if (!store.heardFrames(more, m_heard.lastId)) {
        m_note->setText(store.errorString());
        return false;
    }
    // Nothing new: the chart is left as it is, without a redraw.
    if (more.size() == 0)
        return true;
    if (more.ms.first() < m_heard.ms.last())
        return reload();
    // Sources only grow, each keeping its index.
    m_heard.sources = more.sources;
    m_heard.ms += more.ms;
    m_heard.digits += more.digits;
    m_heard.sourceOf += more.sourceOf;
    m_heard.lastId = more.lastId;
    redraw();
    return true;
}

QList<HistoryPoint> HistoryWindow::spanOf(int channel) const
{
    // The channel's points, cut down to the span chosen in the box.
    return PointsOfSpan(HistoryPoints(m_heard, channel), HistorySpan(m_span->currentData().toInt()));
}

void HistoryWindow::redraw()
{
    // Gaps are cut when the box is unchecked.
    const bool cut = !m_showGaps->isChecked();
    m_first = spanOf(m_channel->currentData().toInt());
    m_firstDrawn = ChartPoints(m_first, cut);
    const int second = m_second->currentData().toInt();
    // A negative value is "(none)", which gives an empty second line.
    m_secondDrawn = second < 0 ? QList<QPointF>() : ChartPoints(spanOf(second), cut);
    m_averageDrawn = m_average->value() > 1 ? RunningAverage(m_firstDrawn, m_first, m_average->value())
                                            : QList<QPointF>();
    // Cut gaps leave no calendar on the axis: it counts the hours heard.
    if (cut && !m_firstDrawn.isEmpty()) {
        const double start = m_firstDrawn.first().x();
        for (QList<QPointF> *points : {&m_firstDrawn, &m_secondDrawn, &m_averageDrawn}) {
            for (QPointF &point : *points)
                point.setX((point.x() - start) / HourMs);
        }
    }
    m_note->setText(m_first.isEmpty() ? u"No frame of known time in the archive "_s + m_archivePath
                                      : u"%1 frames from %2 to %3 UTC"_s.arg(m_first.size())
                                                .arg(m_first.first().utc.toString(u"yyyy-MM-dd HH:mm:ss"_s),
                                                     m_first.last().utc.toString(u"yyyy-MM-dd HH:mm:ss"_s)));
    drawSeries();
}

void HistoryWindow::drawSeries()
{
    // A chart of a screen's width shows no more than this of a million points.
    constexpr int Buckets = 1000;
    // Only the copies handed to the series are thinned. The full drawn lists stay for the axis
    // ranges and for the hover lookup.
    m_firstSeries->replace(ThinnedForDrawing(m_firstDrawn, Buckets));
    m_firstSeries->setName(m_channel->currentText());
    m_secondSeries->replace(ThinnedForDrawing(m_secondDrawn, Buckets));
    m_secondSeries->setName(m_second->currentText());
    m_secondSeries->setVisible(!m_secondDrawn.isEmpty());
    m_averageSeries->replace(ThinnedForDrawing(m_averageDrawn, Buckets));
    m_averageSeries->setName(u"running average of %1 frames"_s.arg(m_average->value()));
    m_averageSeries->setVisible(!m_averageDrawn.isEmpty());
    placeAxes();
}

void HistoryWindow::placeAxes()
{
    // The axes are rebuilt each time, because the x axis switches between a date axis and a plain
    // number axis.
    removeAxes(m_chart);
    QAbstractAxis *x = nullptr;
    // With gaps shown, the x values are milliseconds since the epoch, read as UTC dates.
    if (m_showGaps->isChecked()) {
        auto *dates = new QDateTimeAxis;
        dates->setFormat(u"yyyy-MM-dd HH:mm"_s);
        dates->setTitleText(u"UTC"_s);
        x = dates;
    } else {
        auto *hours = new QValueAxis;
        hours->setTitleText(u"hours heard (gaps between passes cut)"_s);
        x = hours;
    }
    m_chart->addAxis(x, Qt::AlignBottom);
    auto *left = new QValueAxis;
    left->setTitleText(m_channel->currentText());
    m_chart->addAxis(left, Qt::AlignLeft);
    // The first line and its average share the left axis. The second channel gets its own right
    // axis, so a channel with larger numbers does not flatten the other.
    for (QLineSeries *series : {m_firstSeries, m_averageSeries}) {
        series->attachAxis(x);
        series->attachAxis(left);
    }
    auto *right = new QValueAxis;
    right->setTitleText(m_second->currentData().toInt() < 0 ? QString() : m_second->currentText());
    m_chart->addAxis(right, Qt::AlignRight);
    m_secondSeries->attachAxis(x);
    m_secondSeries->attachAxis(right);
    right->setVisible(!m_secondDrawn.isEmpty());
    fitValues(left, {&m_firstDrawn, &m_averageDrawn});
    fitValues(right, {&m_secondDrawn});
    // The x range follows the first line only. It is at least one minute wide on the date axis, or
    // 0.01 hours on the hours axis, so a single frame at hour 0 still gets a range of 0 to 0.01.
    if (!m_firstDrawn.isEmpty()) {
        const double first = m_firstDrawn.first().x();
        const double last
                = std::max(m_firstDrawn.last().x(), first + (m_showGaps->isChecked() ? 60000 : 0.01));
        if (auto *dates = qobject_cast<QDateTimeAxis *>(x))
            dates->setRange(QDateTime::fromMSecsSinceEpoch(qint64(first), Qt::UTC),
                            QDateTime::fromMSecsSinceEpoch(qint64(last), Qt::UTC));
        else
            x->setRange(first, last);
    }
}

QString HistoryWindow::pointText(double x) const
{
    if (m_firstDrawn.isEmpty())
        return {};
    // Binary search, so m_firstDrawn must be sorted by x. It finds the first point at or after x.
    const auto after = std::lower_bound(m_firstDrawn.cbegin(), m_firstDrawn.cend(), x,
                                        [](const QPointF &point, double at) { return point.x() < at; });
    qsizetype i = std::distance(m_firstDrawn.cbegin(), after);
    // Steps back to the earlier point when x is past the end, or when the earlier point is
    // strictly nearer. With points at 1.0 and 2.0, x = 1.4 picks 1.0, while x = 1.5, a tie, keeps
    // 2.0.
    if (i == m_firstDrawn.size() || (i > 0 && x - m_firstDrawn[i - 1].x() < m_firstDrawn[i].x() - x))
        --i;
    const HistoryPoint &point = m_first[i];
    const int channel = m_channel->currentData().toInt();
    const ChannelRow &row = ChannelRows()[size_t(channel)];
    // The trim drops the trailing space an empty unit would leave.
    return u"%1 UTC, %2: %3 %4 %5"_s
            .arg(point.utc.toString(u"yyyy-MM-dd HH:mm:ss"_s), point.source,
                 QString::fromUtf16(row.name).trimmed(), DisplayString(channel, point.value, m_format),
                 QString::fromUtf16(row.unit))
            .trimmed();
}

void HistoryWindow::showHover(const QPointF &point, bool state)
{
    if (state)
        QToolTip::showText(QCursor::pos(), pointText(point.x()), m_view);
    else
        QToolTip::hideText();
}

QImage HistoryWindow::image()
{
    // Renders the view at its current size, as it shows on screen.
    return m_view->grab().toImage();
}

void HistoryWindow::copyChart()
{
    QGuiApplication::clipboard()->setImage(image());
}

// The PNG is encoded into memory first, so nothing is written to the path when encoding fails.
// Only then does ReplaceOutputFile write the bytes. The message goes to error only when one is
// passed.
bool HistoryWindow::saveImage(const QString &path, QString *error)
{
    QByteArray bytes;
    QBuffer file(&bytes);
    file.open(QIODevice::WriteOnly);
    QImageWriter writer(&file, "png");
    QString reason = writer.write(image()) ? QString() : writer.errorString();
    if (reason.isEmpty())
        reason = ReplaceOutputFile(path, OutputKind::ChosenByUser, bytes);
    if (!reason.isEmpty() && error)
        *error = u"Cannot save the chart %1: %2"_s.arg(path, reason);
    return reason.isEmpty();
}

void HistoryWindow::saveChartAsImage()
{
    if (!m_fileDialog || !m_messageBox)
        return;
    QString path = m_fileDialog->saveFileName(this, u"PNG image (*.png)"_s, QString(), nullptr);
    if (path.isEmpty())
        return;
    // The suffix is added only when none was typed. A name with some other suffix is kept as it
    // is.
    if (QFileInfo(path).suffix().isEmpty())
        path += u".png"_s;
    QString error;
    if (!saveImage(path, &error))
        m_messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
}

ArchiveSpan HistoryWindow::shownSpan() const
{
    // An empty span is handed on for "Everything" or when no points are shown. Otherwise the span
    // runs from the first to the last time of the first channel's shown points, whatever the
    // second channel covers.
    if (m_first.isEmpty() || HistorySpan(m_span->currentData().toInt()) == HistorySpan::Everything)
        return {};
    return {m_first.first().utc, m_first.last().utc};
}

void HistoryWindow::exportShown()
{
    if (!m_fileDialog || !m_messageBox)
        return;
    QString path = m_fileDialog->saveFileName(this, u"CSV file (*.csv)"_s, QString(), nullptr);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().isEmpty())
        path += u".csv"_s;
    ArchiveStore store(m_archivePath);
    // Only the span is taken from the window; the channels chosen are not passed to the export.
    if (const QString error = ExportArchive(store, shownSpan(), path); !error.isEmpty())
        m_messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
}

} // namespace vornak
