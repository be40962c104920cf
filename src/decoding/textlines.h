// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lineformat.h"

#include <QStringView>

// How typed or pasted text and the store's run split text into lines.
namespace vornak::textlines {

// As in a file: the text box already turns its paragraph and line
// separators into LF, and a log read from a file keeps them as characters.
inline bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// A byte-order mark is no character of a line: the file reader drops it at
// the start of every line, where concatenated files leave one.
inline QStringView withoutByteOrderMark(QStringView line)
{
    return line.startsWith(u'\uFEFF') ? line.sliced(1) : line;
}

template<typename Line> void forEachLine(QStringView text, Line line)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i].unicode())) {
            line(withoutByteOrderMark(text.sliced(start, i - start)));
            start = i + 1;
        }
    }
    line(withoutByteOrderMark(text.sliced(start)));
}

// Upper-casing keeps ASCII at one character each, so a pure ASCII line is
// a frame candidate only at the sizes the line rule takes.
inline bool mayBeFrameLine(QStringView rawLine)
{
    qsizetype nonBlank = 0;
    bool ascii = true;
    for (QChar c : rawLine) {
        if (c != u' ')
            ++nonBlank;
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    return !ascii || IsFrameLineSize(nonBlank);
}

} // namespace vornak::textlines
