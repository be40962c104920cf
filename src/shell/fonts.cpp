// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QFontDatabase>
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

} // namespace vornak
