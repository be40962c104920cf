// SPDX-License-Identifier: GPL-3.0-or-later
#include "pastedtext.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

bool endsBoxLine(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2029';
}

} // namespace

PastedText FitPastedText(QStringView text, qsizetype before, qsizetype after, qsizetype maxLineLength)
{
    PastedText fitted;
    fitted.text.reserve(text.size());
    qsizetype start = 0;
    bool first = true;
    while (start <= text.size()) {
        qsizetype end = start;
        while (end < text.size() && !endsBoxLine(text[end].unicode()))
            ++end;
        const bool last = end == text.size();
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

QString PasteShortenedText(const PastedText &pasted, qsizetype maxLineLength)
{
    return u"Paste: %1 %2 shown cut at %3 characters, %4 %5 not shown but decoded"_s.arg(pasted.linesCut)
            .arg(pasted.linesCut == 1 ? u"line"_s : u"lines"_s)
            .arg(maxLineLength)
            .arg(pasted.charactersLeftOut)
            .arg(pasted.charactersLeftOut == 1 ? u"character"_s : u"characters"_s);
}

} // namespace vornak
