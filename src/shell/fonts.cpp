// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// The first of the faces that is installed, found once: handing Qt the whole
// list makes it search for the missing Windows faces again for every font.
QString installedFamily(const QStringList &candidates, QFont::StyleHint hint)
{
    // One look at the installed families; hasFamily() would ask fontconfig
    // to resolve aliases for each missing face, which costs more than the
    // rest of start-up.
    const QStringList installed = QFontDatabase::families();
    for (const QString &family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    QFont fallback;
    fallback.setStyleHint(hint);
    return fallback.defaultFamily();
}

QFont makeFont(const QString &family, double points)
{
    QFont font(family);
    font.setPointSizeF(points);
    return font;
}

} // namespace

QFont SansSerifFont(double points, bool bold, bool underline)
{
    static const QString family = installedFamily(
            // Liberation Sans has Arial's metrics, close to the Windows faces, so
            // the names and values fit the boxes laid out for them.
            {u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s, u"Liberation Sans"_s, u"Arial"_s,
             u"DejaVu Sans"_s},
            QFont::SansSerif);
    QFont font = makeFont(family, points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont MonospaceFont(double points)
{
    static const QString family = installedFamily(
            {u"Courier New"_s, u"Liberation Mono"_s, u"DejaVu Sans Mono"_s}, QFont::Monospace);
    return makeFont(family, points);
}

QFont FittingFont(const QFont &font, const QStringList &texts, int room)
{
    auto widest = [&texts](const QFont &candidate) {
        const QFontMetrics metrics(candidate);
        int width = 0;
        for (const QString &text : texts)
            width = qMax(width, metrics.horizontalAdvance(text));
        return width;
    };
    QFont fitting = font;
    if (widest(fitting) <= room)
        return fitting;
    // Narrower letters of the same height first, as a condensed face has
    // them; only where that is not enough, a smaller size besides.
    constexpr int Narrowest = QFont::SemiCondensed - 2;
    for (int stretch = QFont::Unstretched - 2; stretch >= Narrowest && widest(fitting) > room; stretch -= 2)
        fitting.setStretch(stretch);
    // Below this a text is no longer read at a glance; a smaller size
    // would only trade a cut text for an unreadable one.
    constexpr double Smallest = 5.0;
    while (widest(fitting) > room && fitting.pointSizeF() - 0.25 >= Smallest)
        fitting.setPointSizeF(fitting.pointSizeF() - 0.25);
    return fitting;
}

} // namespace vornak
