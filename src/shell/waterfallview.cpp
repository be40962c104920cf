// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/waterfallview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// The top of the picture. restart() sets the band count so the highest band reaches this: with
// bandHz 12 it makes ceil(3000 / 12) + 1 = 251 bands, covering 0 to 3000 Hz.
constexpr double TopHz = 3000;
// Colours span from the noise floor to this far over it. A beacon as strong
// as the noise over 2.5 kHz stands some 20 dB over it in a band of 12 Hz,
// yellow here; a strong one goes white.
constexpr float SpanDb = 30;
// The strip at the top where the frame marks go. The picture and the frequency scale start below
// it.
constexpr int MarkHeight = 10;
// When a column's median moves more than this from the followed floor, the floor jumps to the
// median instead of drifting toward it.
constexpr float FloorJumpDb = 20;
// Wider than the keying's own spread at 40 WPM.
constexpr double ToneBracketHz = 50;
// A frame is handed on a few seconds after its end.
constexpr double HandedOnAfterSeconds = 3;
// Time labels of a recording's picture stand at least this far apart.
constexpr int TimeLabelPixels = 120;

// Black through blue and yellow to white, as receivers' waterfalls draw it;
// t is the height over the floor, 0 to 1.
QRgb colourOf(float t)
{
    // Each ramp is 0 below from, 1 above to, and linear between them. At t = 0.5 red is 109, green
    // 28 and blue 204.
    const auto ramp = [t](float from, float to) {
        return std::clamp((t - from) / (to - from), 0.0f, 1.0f);
    };
    const int red = int(255 * ramp(0.35f, 0.7f));
    const int green = int(255 * ramp(0.45f, 0.9f));
    // Blue is full by 0.35, fades out as yellow builds from 0.45 to 0.7, and comes back from 0.8
    // so the top turns white. The clamp keeps the value within 0 to 255.
    const int blue = int(255 * (ramp(0.0f, 0.35f) - ramp(0.45f, 0.7f) + ramp(0.8f, 1.0f)));
    return qRgb(red, green, std::clamp(blue, 0, 255));
}

// Built once, on first use, with 256 entries. Entry n is the colour at n/255, which matches the
// byte levels appendColumn stores, so the table serves directly as an indexed image's colours.
const QList<QRgb> &colourTable()
{
    static const QList<QRgb> table = [] {
        QList<QRgb> colours;
        for (int level = 0; level < 256; ++level)
            colours.append(colourOf(float(level) / 255.0f));
        return colours;
    }();
    return table;
}

// 75 gives "1:15" and 5 gives "0:05". Minutes do not roll into hours, so 3725 gives "62:05".
QString minutesAndSeconds(long long seconds)
{
    return u"%1:%2"_s.arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// The keeping mode is set only here and fixed for the widget's life. It decides whether the column
// store is a ring or grows without end.
WaterfallView::WaterfallView(QWidget *parent, Keeping keeping)
    : QWidget(parent)
    , m_keeping(keeping)
{
    setObjectName(u"Waterfall"_s);
    setMinimumHeight(160);
    // paintEvent first fills the whole rect with black, so Qt need not clear the background
    // beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(u"The audio from 0 to 3 kHz, newest on the right; the red lines bracket the tone followed, "
               "green marks frames taken, orange uncertain ones (click one to show it)"_s);
}

QSize WaterfallView::sizeHint() const
{
    return {800, 260};
}

// Every run's columns must use the bandHz and columnSeconds given here, since levels are stored
// per band and marks and labels convert seconds to columns with them.
void WaterfallView::restart(double bandHz, double columnSeconds, long long expectedColumns)
{
    m_bandHz = bandHz;
    m_columnSeconds = columnSeconds;
    m_bands = int(std::ceil(TopHz / bandHz)) + 1;
    // Latest mode gets a fixed ring of KeptColumns slots at once. Everything mode starts empty and
    // grows by one column per append.
    const size_t ring = m_keeping == Keeping::Latest ? KeptColumns : 0;
    // Anew rather than emptied, so that an hour's picture before gives its memory back.
    m_levels = std::vector<uchar>(ring * size_t(m_bands), 0);
    m_tones = std::vector<float>(ring, 0.0f);
    // Reserving here means a recording of known length is allocated once. Otherwise the vectors
    // grow by doubling.
    if (m_keeping == Keeping::Everything && expectedColumns > 0) {
        m_levels.reserve(size_t(expectedColumns) * size_t(m_bands));
        m_tones.reserve(size_t(expectedColumns));
    }
    m_columns = 0;
    m_showFrom = -1;
    m_floor = -100;
    m_marks.clear();
    update();
    emit extentChanged();
}

// With m_bands at 0, both appends and painting do nothing until the next restart().
void WaterfallView::clear()
{
    m_bands = 0;
    m_levels = {};
    m_tones = {};
    m_columns = 0;
    m_showFrom = -1;
    m_marks.clear();
    update();
    emit extentChanged();
}

// In Latest mode columns wrap around the ring: with 6000 kept, column 6005 lands in slot 5 and
// overwrites column 5. In Everything mode the column number is the index.
size_t WaterfallView::slotOf(long long column) const
{
    return size_t(m_keeping == Keeping::Latest ? column % KeptColumns : column);
}

// Gives every column in the batch the same tone.
void WaterfallView::appendColumns(const QList<QVector<float>> &columns, double toneHz)
{
    appendColumnsWithTones(columns, std::vector<float>(size_t(columns.size()), float(toneHz)));
}

// Columns arriving before restart() or after clear() are dropped. A tonesHz shorter than columns
// leaves the remaining columns at 0, meaning no tone.
void WaterfallView::appendColumnsWithTones(const QList<QVector<float>> &columns,
                                           const std::vector<float> &tonesHz)
{
    if (m_bands == 0)
        return;
    for (qsizetype i = 0; i < columns.size(); ++i)
        appendColumn(columns[i], size_t(i) < tonesHz.size() ? tonesHz[size_t(i)] : 0.0f);
    // Marks that scrolled out of the kept minutes go.
    if (m_keeping == Keeping::Latest) {
        // This is negative until the ring first fills. Marks that end before the oldest kept
        // column are removed.
        const long long oldest = m_columns - KeptColumns;
        m_marks.removeIf([oldest](const FrameMark &mark) { return mark.to < oldest; });
    }
    update();
    emit extentChanged();
}

// The median of the column serves as the noise-floor estimate. An empty column takes -100, and
// nth_element on an empty range does nothing.
void WaterfallView::appendColumn(const QVector<float> &column, float toneHz)
{
    // The median band is noise wherever the tone is.
    QVector<float> sorted = column;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const float median = sorted.isEmpty() ? -100 : sorted[sorted.size() / 2];
    // Followed slowly through fades, but at once when the audio starts
    // or stops, so that noise after silence does not show as a signal.
    const bool jump = m_columns == 0 || std::abs(median - m_floor) > FloorJumpDb;
    // The floor moves 5% of the gap per column: floor -80 and median -70 give -79.5. A gap over 20
    // dB jumps instead: floor -100 and median -60 give -60. The first column always jumps.
    m_floor = jump ? median : m_floor + 0.05f * (median - m_floor);
    // In Everything mode the column is added before slotOf indexes it, because the slot equals the
    // column number.
    if (m_keeping == Keeping::Everything) {
        m_levels.resize(m_levels.size() + size_t(m_bands));
        m_tones.push_back(0);
    }
    uchar *levels = m_levels.data() + slotOf(m_columns) * size_t(m_bands);
    for (int band = 0; band < m_bands; ++band) {
        // Bands the column lacks take the floor, so they draw at level 0. A band 15 dB over the
        // floor gives 255 × 15 / 30 = 127.5, rounded to 128.
        const float db = band < column.size() ? column[band] : m_floor;
        levels[band] = uchar(std::lround(255 * std::clamp((db - m_floor) / SpanDb, 0.0f, 1.0f)));
    }
    m_tones[slotOf(m_columns)] = toneHz;
    ++m_columns;
}

// Early in Latest mode the oldest index is negative, so the lower bound is held at 0.
bool WaterfallView::kept(long long column) const
{
    const long long oldest = m_keeping == Keeping::Latest ? m_columns - KeptColumns : 0;
    return column >= std::max(0LL, oldest) && column < m_columns;
}

// Takes the nearest band: 1000 Hz with 12 Hz bands is 83.3, which rounds to band 83.
int WaterfallView::levelAt(long long column, double hz) const
{
    const int band = int(std::lround(hz / m_bandHz));
    if (!kept(column) || band < 0 || band >= m_bands)
        return -1;
    return m_levels[slotOf(column) * size_t(m_bands) + size_t(band)];
}

double WaterfallView::toneHzAt(long long column) const
{
    return kept(column) ? m_tones[slotOf(column)] : 0;
}

// The frame is taken to have ended HandedOnAfterSeconds before the newest column. With 600 columns
// of 0.1 s, "now" is 57 s, and a frame started at 50 s spans 50 to 57 s. The start is held at or
// below "now", and both stay at or above 0.
void WaterfallView::markFrame(double startSeconds, bool taken, int id)
{
    const double now = double(m_columns) * m_columnSeconds - HandedOnAfterSeconds;
    markSpan(std::min(startSeconds, std::max(0.0, now)), std::max(0.0, now), taken, id);
}

// Seconds are cut down to whole columns. With 0.5 s columns, 50 to 57 s becomes columns 100 to
// 114. A mark is always at least one column wide.
void WaterfallView::markSpan(double fromSeconds, double toSeconds, bool taken, int id)
{
    const auto from = (long long)(fromSeconds / m_columnSeconds);
    const auto to = (long long)(toSeconds / m_columnSeconds);
    m_marks.append({from, std::max(from + 1, to), taken, id});
    update();
}

void WaterfallView::clearMarks()
{
    m_marks.clear();
    update();
}

// One column per pixel, with at least one even at zero width. Latest mode never shows more columns
// than it keeps.
long long WaterfallView::shownColumns() const
{
    const long long room = std::max(1, width());
    return m_keeping == Keeping::Latest ? std::min<long long>(room, KeptColumns) : room;
}

// With 1000 columns and a widget 800 pixels wide this is 200. It stays 0 while everything fits.
long long WaterfallView::lastFirstShown() const
{
    return std::max(0LL, m_columns - shownColumns());
}

// Latest mode always follows the newest column. A recording's chosen start is held at or below
// lastFirstShown, so widening the window never leaves empty room on the right.
long long WaterfallView::firstShown() const
{
    if (m_keeping == Keeping::Latest || m_showFrom < 0)
        return lastFirstShown();
    return std::min(m_showFrom, lastFirstShown());
}

// A start at or past the last position means "follow the newest". Negative starts are held at 0.
void WaterfallView::showFrom(long long first)
{
    m_showFrom = first >= lastFirstShown() ? -1 : std::max(0LL, first);
    update();
}

// True when the mark's columns overlap the visible range, from first up to first + shownColumns().
bool WaterfallView::inSight(const FrameMark &mark) const
{
    const long long first = firstShown();
    return mark.to >= first && mark.from < first + shownColumns();
}

// Can be negative, or past the width, for columns outside the view. markRect clips the result.
int WaterfallView::xOf(long long column) const
{
    return int(column - firstShown());
}

// The picture spans m_bands × bandHz, a little over TopHz, from the bottom up to MarkHeight. At
// height 260 with 251 bands of 12 Hz, 1000 Hz lands at y = 10 + round(250 × (1 − 1000/3012)) =
// 177.
int WaterfallView::yOfHz(double hz) const
{
    const int picture = height() - MarkHeight;
    return MarkHeight + int(std::lround(picture * (1.0 - hz / (m_bands * m_bandHz))));
}

// Clipped to the widget and at least 2 pixels wide so a short frame still shows. It stops 2 pixels
// above the picture.
QRect WaterfallView::markRect(const FrameMark &mark) const
{
    const int left = std::max(0, xOf(mark.from));
    const int right = std::min(width(), xOf(mark.to));
    return {left, 0, std::max(2, right - left), MarkHeight - 2};
}

// A new width changes shownColumns and lastFirstShown, so listeners must recompute the scroll
// range.
void WaterfallView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit extentChanged();
}

// Drawn back to front: black, the picture, the tone brackets, the kHz labels, the time labels for
// recordings, then the marks on top.
void WaterfallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_bands == 0)
        return;
    const long long first = firstShown();
    // Near the start there may be fewer columns than the width holds. In that case only the
    // existing columns are drawn, from the left.
    const int shown = int(std::min(m_columns - first, shownColumns()));
    if (shown > 0) {
        drawPicture(painter, first, shown);
        drawTone(painter, first, shown);
    }
    painter.setPen(QColor(200, 200, 200));
    for (int khz = 1; khz <= 2; ++khz)
        painter.drawText(QPoint(4, yOfHz(khz * 1000.0) - 2), u"%1 kHz"_s.arg(khz));
    if (m_keeping == Keeping::Everything)
        drawTimes(painter, first, int(shownColumns()));
    for (const FrameMark &mark : std::as_const(m_marks)) {
        if (inSight(mark))
            painter.fillRect(markRect(mark), mark.taken ? QColor(60, 200, 60) : QColor(240, 150, 30));
    }
}

// The image has one pixel per column and per band, and drawImage stretches it to the picture's
// height. Rows are flipped so the lowest band sits at the bottom.
void WaterfallView::drawPicture(QPainter &painter, long long first, int shown) const
{
    // Only the columns in sight are coloured, so a paint costs the same
    // whether the run kept ten minutes or an hour.
    QImage image(shown, m_bands, QImage::Format_Indexed8);
    image.setColorTable(colourTable());
    for (int x = 0; x < shown; ++x) {
        const uchar *levels = m_levels.data() + slotOf(first + x) * size_t(m_bands);
        for (int band = 0; band < m_bands; ++band)
            image.scanLine(m_bands - 1 - band)[x] = levels[band];
    }
    painter.drawImage(QRect(0, MarkHeight, shown, height() - MarkHeight), image);
}

// A tone of 0 means none, so those columns get no brackets.
void WaterfallView::drawTone(QPainter &painter, long long first, int shown) const
{
    // The tone is bracketed rather than drawn over, so that its keying stays in sight.
    painter.setPen(QPen(QColor(255, 60, 60), 1));
    for (int x = 0; x < shown; ++x) {
        const float hz = m_tones[slotOf(first + x)];
        if (hz > 0) {
            painter.drawPoint(x, yOfHz(hz + ToneBracketHz));
            painter.drawPoint(x, yOfHz(hz - ToneBracketHz));
        }
    }
}

// Chooses the first step from 10, 30, 60, 300 and 600 s whose labels stand at least
// TimeLabelPixels apart. At 0.1 s a column, 10 s is 100 px, too close, so 30 s is chosen (300 px)
// and kept.
void WaterfallView::drawTimes(QPainter &painter, long long first, int shown) const
{
    // A recording is found in by its time, as a player shows it.
    const double pixelsPerSecond = 1.0 / m_columnSeconds;
    long long step = 10;
    for (const long long wider : {30, 60, 300, 600})
        step = step * pixelsPerSecond < TimeLabelPixels ? wider : step;
    const double firstSeconds = double(first) * m_columnSeconds;
    // The first label falls on the first multiple of the step at or after the view's start time.
    for (auto at = (long long)std::ceil(firstSeconds / double(step)) * step;
         (double(at) - firstSeconds) * pixelsPerSecond < shown; at += step) {
        const int x = int(std::lround((double(at) - firstSeconds) * pixelsPerSecond));
        painter.drawLine(x, height() - 4, x, height());
        painter.drawText(QPoint(x + 3, height() - 3), minutesAndSeconds(at));
    }
}

// The hit area runs from the mark down through the picture below it. When marks overlap, the first
// in the list wins.
int WaterfallView::frameAt(const QPoint &point) const
{
    for (const FrameMark &mark : m_marks) {
        if (inSight(mark) && markRect(mark).adjusted(0, 0, 0, height()).contains(point))
            return mark.id;
    }
    return -1;
}

// Returns a null point both for an unknown id and for a mark that is out of sight.
QPoint WaterfallView::markCentre(int id) const
{
    for (const FrameMark &mark : m_marks) {
        if (mark.id == id && inSight(mark))
            return markRect(mark).center();
    }
    return {};
}

// Clicks that miss every mark emit nothing.
void WaterfallView::mousePressEvent(QMouseEvent *event)
{
    const int id = frameAt(event->position().toPoint());
    if (id >= 0)
        emit frameClicked(id);
}

} // namespace vornak
