// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace vornak {

// What of a paste the input box takes. The box lays a line out whole on every
// change of it, so a line of megabytes would stop the window for seconds at
// each key; a pasted line is cut where the box's line would grow too long.
struct PastedText {
    QString text;                  // what the box takes
    qsizetype linesCut = 0;
    qsizetype charactersLeftOut = 0;
};

inline constexpr qsizetype MaxBoxLineLength = 10'000;

// text goes in where the box's line holds before characters in front of the
// insertion and after characters behind it; the first and the last pasted
// line join those. Lines end at CR LF, CR, LF and the paragraph separator,
// as in the box.
PastedText FitPastedText(QStringView text, qsizetype before, qsizetype after,
                         qsizetype maxLineLength = MaxBoxLineLength);

// For the status line: what was cut and how much was left out.
QString PasteShortenedText(const PastedText &pasted, qsizetype maxLineLength = MaxBoxLineLength);

} // namespace vornak
