// SPDX-License-Identifier: GPL-3.0-or-later
#include "fonts.h"

#include <QStringList>

using namespace Qt::StringLiterals;

QFont SansSerifFont(double points, bool bold, bool underline)
{
    QFont font;
    font.setFamilies({u"MS Sans Serif"_s, u"Microsoft Sans Serif"_s, u"DejaVu Sans"_s, u"Sans Serif"_s});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont MonospaceFont(double points)
{
    QFont font;
    font.setFamilies({u"Courier New"_s, u"Liberation Mono"_s, u"DejaVu Sans Mono"_s, u"Monospace"_s});
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(points);
    return font;
}
