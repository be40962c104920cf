// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QStringView>

namespace vornak {

// The part of a pasted line the box does not show, and where it stands: at
// offset at of the text the box takes.
struct HiddenPart {
    qsizetype at = 0;
    QString text;
};

// What of a paste the input box shows. The box lays a line out whole on every
// change of it, so a line of megabytes would stop the window for seconds at
// each key; a pasted line is shown cut where the box's line would grow too
// long. The rest is kept for decoding: no frame of a paste is lost.
struct PastedText {
    QString text; // what the box shows
    qsizetype linesCut = 0;
    qsizetype charactersLeftOut = 0; // not shown, all of them in hidden
    QList<HiddenPart> hidden;
};

inline constexpr qsizetype MaxBoxLineLength = 10'000;

// text goes in where the box's line holds before characters in front of the
// insertion and after characters behind it; the first and the last pasted
// line join those. Lines end at CR LF, CR, LF and the paragraph separator,
// as in the box.
PastedText FitPastedText(QStringView text, qsizetype before, qsizetype after,
                         qsizetype maxLineLength = MaxBoxLineLength);

// For the status line: what the box shows of the paste.
QString PasteShortenedText(const PastedText &pasted, qsizetype maxLineLength = MaxBoxLineLength);

} // namespace vornak
