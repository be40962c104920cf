// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/waterfallview.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

constexpr double TopHz = 3000;
// Colours span from the noise floor to this far over it. A beacon as strong
// as the noise over 2.5 kHz stands some 20 dB over it in a band of 12 Hz,
// yellow here; a strong one goes white.
constexpr float SpanDb = 30;
constexpr int MarkHeight = 10;
constexpr float FloorJumpDb = 20;
// Wider than the keying's own spread at 40 WPM.
constexpr double ToneBracketHz = 50;
// A frame is handed on a few seconds after its end.
constexpr double HandedOnAfterSeconds = 3;

} // namespace

WaterfallView::WaterfallView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"Waterfall"_s);
    setMinimumHeight(160);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setToolTip(u"The audio from 0 to 3 kHz, newest on the right; the red lines bracket the tone followed, "
               "green marks frames taken, orange uncertain ones (click one to show it)"_s);
}

QSize WaterfallView::sizeHint() const
{
    return {800, 260};
}

void WaterfallView::restart(double bandHz, double columnSeconds)
{
    m_bandHz = bandHz;
    m_columnSeconds = columnSeconds;
    m_bands = int(std::ceil(TopHz / bandHz)) + 1;
    m_image = QImage(KeptColumns, m_bands, QImage::Format_RGB32);
    m_image.fill(Qt::black);
    m_tones.assign(KeptColumns, 0.0f);
    m_columns = 0;
    m_floor = -100;
    m_marks.clear();
    update();
}

void WaterfallView::appendColumns(const QList<QVector<float>> &columns, double toneHz)
{
    if (m_image.isNull())
        return;
    for (const QVector<float> &column : columns) {
        // The median band is noise wherever the tone is.
        QVector<float> sorted = column;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const float median = sorted.isEmpty() ? -100 : sorted[sorted.size() / 2];
        // Followed slowly through fades, but at once when the audio starts
        // or stops, so that noise after silence does not show as a signal.
        const bool jump = m_columns == 0 || std::abs(median - m_floor) > FloorJumpDb;
        m_floor = jump ? median : m_floor + 0.05f * (median - m_floor);
        const int x = int(m_columns % KeptColumns);
        for (int band = 0; band < m_bands; ++band) {
            const float db = band < column.size() ? column[band] : m_floor;
            m_image.setPixel(x, m_bands - 1 - band, colourOf(db, m_floor));
        }
        m_tones[size_t(x)] = float(toneHz);
        ++m_columns;
    }
    // Marks that scrolled out of the kept minutes go.
    const long long oldest = m_columns - KeptColumns;
    m_marks.removeIf([oldest](const Mark &mark) { return mark.to < oldest; });
    update();
}

void WaterfallView::markFrame(double startSeconds, bool taken, int id)
{
    const long long to = std::max(0LL, m_columns - (long long)(HandedOnAfterSeconds / m_columnSeconds));
    const long long from = std::min(to, (long long)(startSeconds / m_columnSeconds));
    m_marks.append({from, std::max(from + 1, to), taken, id});
    update();
}

QRgb WaterfallView::colourOf(float db, float floor) const
{
    // Black through blue and yellow to white, as receivers' waterfalls draw it.
    const float t = std::clamp((db - floor) / SpanDb, 0.0f, 1.0f);
    const auto ramp = [t](float from, float to) {
        return std::clamp((t - from) / (to - from), 0.0f, 1.0f);
    };
    const int red = int(255 * ramp(0.35f, 0.7f));
    const int green = int(255 * ramp(0.45f, 0.9f));
    const int blue = int(255 * (ramp(0.0f, 0.35f) - ramp(0.45f, 0.7f) + ramp(0.8f, 1.0f)));
    return qRgb(red, green, std::clamp(blue, 0, 255));
}

long long WaterfallView::firstShown() const
{
    return std::max(0LL, m_columns - std::min<long long>(width(), KeptColumns));
}

int WaterfallView::xOf(long long column) const
{
    return int(column - firstShown());
}

int WaterfallView::yOfHz(double hz) const
{
    const int picture = height() - MarkHeight;
    return MarkHeight + int(std::lround(picture * (1.0 - hz / (m_bands * m_bandHz))));
}

QRect WaterfallView::markRect(const Mark &mark) const
{
    const int left = std::max(0, xOf(mark.from));
    const int right = xOf(mark.to);
    return {left, 0, std::max(2, right - left), MarkHeight - 2};
}

void WaterfallView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_image.isNull() || m_columns == 0)
        return;
    const long long first = firstShown();
    const int shown = int(m_columns - first);
    const QRect picture(0, MarkHeight, shown, height() - MarkHeight);
    // The ring is drawn as its two runs, oldest first.
    const int start = int(first % KeptColumns);
    const int run = std::min(shown, KeptColumns - start);
    painter.drawImage(QRect(0, picture.top(), run, picture.height()), m_image, QRect(start, 0, run, m_bands));
    if (run < shown)
        painter.drawImage(QRect(run, picture.top(), shown - run, picture.height()), m_image,
                          QRect(0, 0, shown - run, m_bands));
    // The tone is bracketed rather than drawn over, so that its keying stays in sight.
    painter.setPen(QPen(QColor(255, 60, 60), 1));
    for (long long column = first; column < m_columns; ++column) {
        const float hz = m_tones[size_t(column % KeptColumns)];
        if (hz > 0) {
            painter.drawPoint(xOf(column), yOfHz(hz + ToneBracketHz));
            painter.drawPoint(xOf(column), yOfHz(hz - ToneBracketHz));
        }
    }
    painter.setPen(QColor(200, 200, 200));
    for (int khz = 1; khz <= 2; ++khz)
        painter.drawText(QPoint(4, yOfHz(khz * 1000.0) - 2), u"%1 kHz"_s.arg(khz));
    for (const Mark &mark : std::as_const(m_marks)) {
        if (mark.to >= first)
            painter.fillRect(markRect(mark), mark.taken ? QColor(60, 200, 60) : QColor(240, 150, 30));
    }
}

int WaterfallView::frameAt(const QPoint &point) const
{
    for (const Mark &mark : m_marks) {
        if (mark.to >= firstShown() && markRect(mark).adjusted(0, 0, 0, height()).contains(point))
            return mark.id;
    }
    return -1;
}

QPoint WaterfallView::markCentre(int id) const
{
    for (const Mark &mark : m_marks) {
        if (mark.id == id && mark.to >= firstShown())
            return markRect(mark).center();
    }
    return {};
}

void WaterfallView::mousePressEvent(QMouseEvent *event)
{
    const int id = frameAt(event->position().toPoint());
    if (id >= 0)
        emit frameClicked(id);
}

} // namespace vornak
