// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QStringList>

namespace vornak {

// The windows' fonts: the named Windows faces where they are installed, else
// the platform's faces of the same kind.
QFont SansSerifFont(double points, bool bold = false, bool underline = false);
QFont MonospaceFont(double points);

// font, or a smaller size of its face, so that the widest of texts takes at
// most room pixels: for boxes of a fixed size whose texts must show whole.
QFont FittingFont(const QFont &font, const QStringList &texts, int room);

} // namespace vornak
