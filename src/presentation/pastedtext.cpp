// SPDX-License-Identifier: GPL-3.0-or-later
#include "pastedtext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// The line separator U+2028 is not a line end here, so PackPastedLines can join pasted lines with
// it without making new lines of the box.
bool endsBoxLine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2029';
}

} // namespace

namespace {

// Whether no line needs cutting: the first line has room for maxLineLength less before, the last
// less after, a lone line less both; with 10, 3 and 2, "abcde" fits as 5 <= 5.
bool fitsWhole(QStringView text, qsizetype before, qsizetype after, qsizetype maxLineLength)
{
    qsizetype start = 0;
    qsizetype room = maxLineLength - before;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (endsBoxLine(text[i].unicode())) {
            // A CR LF reads as a line ended by the CR and an empty line ended by the LF.
            if (i - start > room)
                return false;
            start = i + 1;
            room = maxLineLength;
        }
    }
    return text.size() - start <= room - after;
}

} // namespace

PastedText FitPastedText(const QString &pasted, qsizetype before, qsizetype after, qsizetype maxLineLength)
{
    PastedText fitted;
    // Most pastes fit whole, and are taken as they are without a copy.
    if (fitsWhole(pasted, before, after, maxLineLength)) {
        fitted.text = pasted;
        return fitted;
    }
    const QStringView text(pasted);
    fitted.text.reserve(text.size());
    qsizetype start = 0;
    bool first = true;
    // The <= visits the empty line after a trailing line end, as the last line.
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !endsBoxLine(text[end].unicode()))
            ++end;
        const bool last = end == text.size();
        // This is 0 when before and after fill the line, and then the whole line goes to hidden.
        const qsizetype room
                = std::max<qsizetype>(0, maxLineLength - (first ? before : 0) - (last ? after : 0));
        const qsizetype length = end - start;
        qsizetype taken = std::min(length, room);
        // Never half a surrogate pair.
        if (taken < length && taken > 0 && text[start + taken - 1].isHighSurrogate())
            --taken;
        fitted.text += text.sliced(start, taken);
        if (taken < length) {
            ++fitted.linesCut;
            fitted.charactersLeftOut += length - taken;
            // at is where the cut stands in the shown text: a first line of 12 characters with
            // room 10 gives at 10 and 2 characters hidden.
            fitted.hidden.append({fitted.text.size(), text.sliced(start + taken, length - taken).toString()});
        }
        if (last)
            break;
        // The line end as pasted, CR LF as one.
        qsizetype next = end + 1;
        if (text[end] == u'\r' && next < text.size() && text[next] == u'\n')
            ++next;
        fitted.text += text.sliced(end, next - end);
        start = next;
        first = false;
    }
    return fitted;
}

QString PackPastedLines(const QString &text, qsizetype packFrom, qsizetype packedLines,
                        qsizetype packedLength)
{
    const QStringView all(text);
    const qsizetype size = all.size();
    auto lineEndFrom = [all, size](qsizetype at) {
        while (at < size && !endsBoxLine(all[at].unicode()))
            ++at;
        return at;
    };
    auto afterLineEnd = [all, size](qsizetype at) {
        return at + (all[at] == u'\r' && at + 1 < size && all[at + 1] == u'\n' ? 2 : 1);
    };
    // Counting stops at packFrom line ends; a text with fewer is returned unchanged.
    qsizetype lineEnds = 0;
    for (qsizetype at = lineEndFrom(0); at < size && lineEnds < packFrom; at = lineEndFrom(afterLineEnd(at)))
        ++lineEnds;
    if (lineEnds < packFrom)
        return text;

    // Each line end stays one character or shrinks from two, so the output never outgrows text and
    // is truncated to what was written.
    QString packed(size, Qt::Uninitialized);
    QChar *const begin = packed.data();
    QChar *out = begin;
    const QChar *blockStart = begin;
    qsizetype blockLines = 1;
    qsizetype lineStart = 0;
    qsizetype lineEnd = lineEndFrom(0);
    bool first = true;
    while (lineEnd < size) {
        out = std::copy(all.data() + lineStart, all.data() + lineEnd, out);
        lineStart = afterLineEnd(lineEnd);
        lineEnd = lineEndFrom(lineStart);
        const bool last = lineEnd == size;
        // Lines join only between the first and last line ends, while the box line has fewer than
        // packedLines lines and would stay within packedLength: at 2000 characters, a 60-character
        // line gives 2061 > 2048 and a LF.
        if (!first && !last && blockLines < packedLines
            && (out - blockStart) + 1 + (lineEnd - lineStart) <= packedLength) {
            *out++ = QChar::LineSeparator;
            ++blockLines;
        } else {
            *out++ = u'\n';
            blockStart = out;
            blockLines = 1;
        }
        first = false;
    }
    // This copies what follows the last line end.
    out = std::copy(all.data() + lineStart, all.data() + size, out);
    packed.truncate(out - begin);
    return packed;
}

QString PasteShortenedText(const PastedText &pasted, qsizetype maxLineLength)
{
    // With 1 line cut and 5 characters left out this reads "Paste: 1 line shown cut at 10000
    // characters, 5 characters not shown but decoded".
    return u"Paste: %1 %2 shown cut at %3 characters, %4 %5 not shown but decoded"_s.arg(pasted.linesCut)
            .arg(pasted.linesCut == 1 ? u"line"_s : u"lines"_s)
            .arg(maxLineLength)
            .arg(pasted.charactersLeftOut)
            .arg(pasted.charactersLeftOut == 1 ? u"character"_s : u"characters"_s);
}

} // namespace vornak
