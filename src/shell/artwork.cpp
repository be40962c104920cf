// SPDX-License-Identifier: GPL-3.0-or-later
#include "artwork.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Draws the satellite into a 100 x 100 box: body, two solar wings, four
// whip antennas, and a Morse "HI" under it.
void drawSatellite(QPainter &p, const QColor &ink, const QColor &panel, const QColor &body)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(ink, 2);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);

    // Antennas first, so the body covers their roots.
    p.drawLine(QPointF(50, 38), QPointF(22, 8));
    p.drawLine(QPointF(50, 38), QPointF(78, 8));
    p.drawLine(QPointF(50, 38), QPointF(30, 2));
    p.drawLine(QPointF(50, 38), QPointF(70, 2));

    p.setBrush(panel);
    for (int side : {-1, 1}) {
        const QRectF wing(side < 0 ? 4 : 66, 32, 30, 16);
        p.drawRect(wing);
        p.drawLine(QPointF(wing.center().x(), wing.top()), QPointF(wing.center().x(), wing.bottom()));
        p.drawLine(QPointF(side < 0 ? 34 : 60, 40), QPointF(side < 0 ? 38 : 62, 40));
    }
    p.setBrush(body);
    p.drawRoundedRect(QRectF(38, 28, 24, 24), 3, 3);

    // "HI" in Morse: four dots, a gap, two dots.
    p.setBrush(ink);
    p.setPen(Qt::NoPen);
    const double y = 74;
    double x = 18;
    for (int i = 0; i < 6; ++i) {
        p.drawEllipse(QPointF(x, y), 3, 3);
        x += i == 3 ? 18 : 9;
    }
    // Signal arcs.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, 2));
    for (int r : {10, 18, 26})
        p.drawArc(QRectF(50 - r, 88 - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
}

// The design is drawn into a box of design size, which is stretched to fill
// size; an empty design size keeps the drawing's own square shape, centred.
QPixmap render(const QSize &size, qreal dpr, const QSizeF &design, const QColor &ground, const QColor &ink,
               const QColor &panel, const QColor &body)
{
    QPixmap pixmap(size * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(ground);
    QPainter p(&pixmap);
    if (!design.isEmpty()) {
        p.scale(size.width() / design.width(), size.height() / design.height());
        const double scale = std::min(design.width(), design.height()) / 100.0;
        p.translate((design.width() - 100 * scale) / 2, (design.height() - 100 * scale) / 2);
        p.scale(scale, scale);
    } else {
        const double scale = std::min(size.width(), size.height()) / 100.0;
        p.translate((size.width() - 100 * scale) / 2, (size.height() - 100 * scale) / 2);
        p.scale(scale, scale);
    }
    drawSatellite(p, ink, panel, body);
    return pixmap;
}

qreal screenPixelRatio()
{
    return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
}

} // namespace

QPixmap BeaconPicture(const QSize &size)
{
    return BeaconPicture(size, screenPixelRatio());
}

QPixmap BeaconPicture(const QSize &size, qreal devicePixelRatio)
{
    return render(size, devicePixelRatio, QSizeF(), Qt::transparent, Qt::black, Qt::transparent,
                  Qt::transparent);
}

QIcon AppIcon()
{
    // The file the desktop's menu shows, so window and menu cannot differ; as
    // a vector it stays sharp at any size and pixel ratio.
    return QIcon(u":/icons/org.vornak.CwDecoder.svg"_s);
}

QPixmap InfoPicture(const QSize &size)
{
    return InfoPicture(size, screenPixelRatio());
}

QPixmap InfoPicture(const QSize &size, qreal devicePixelRatio)
{
    return render(size, devicePixelRatio, QSizeF(185, 196), Qt::white, QColor(0x00, 0x00, 0x40),
                  QColor(0x9c, 0xb8, 0xe0), QColor(0xe0, 0xe0, 0xe0));
}

} // namespace vornak
