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
PastedText FitPastedText(const QString &text, qsizetype before, qsizetype after,
                         qsizetype maxLineLength = MaxBoxLineLength);

// A paste of many lines goes into the box as fewer lines of the box, each
// holding up to packedLines of them split by line separators: Qt's text
// document pays for every line of the box it makes, a second for each few
// hundred thousand, while a line separator costs it no more than a letter.
// The box shows and decodes the text the same either way, and gives it back
// with its line ends. Every line end of text (CR LF as one) becomes one
// character, a LF where a line of the box ends and a line separator where it
// goes on, so positions in the box do not change. The first and the last line
// end stay LFs: the lines around them join the text in front of the paste and
// behind it. A line of the box takes another line only while it stays under
// packedLength characters. Fewer than packFrom line ends are left as pasted.
inline constexpr qsizetype PackFromLines = 1000;
inline constexpr qsizetype PackedLines = 16;
inline constexpr qsizetype PackedLength = 2048;
QString PackPastedLines(const QString &text, qsizetype packFrom = PackFromLines,
                        qsizetype packedLines = PackedLines, qsizetype packedLength = PackedLength);

// For the status line: what the box shows of the paste.
QString PasteShortenedText(const PastedText &pasted, qsizetype maxLineLength = MaxBoxLineLength);

} // namespace vornak
