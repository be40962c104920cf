// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineformat.h"

namespace vornak {

namespace {

constexpr char16_t SlashedZero = u'\u00D8';
constexpr QStringView FrameMark = u"HIHI";

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    return -1;
}

} // namespace

QString NormalizeLine(QStringView line)
{
    // Each character becomes its one-character capital, or stays as it is
    // when it has none. The full mapping of QString::toUpper would make "ß"
    // "SS" and a ligature two letters, changing the length that tells a frame
    // line; the file reader, which sorts lines out on their length first,
    // and typed text would then disagree. The mapping is Unicode's, not the
    // user's locale's, so a Turkish setting cannot turn "hihi" into dotted
    // capitals.
    QString upper(line.size(), Qt::Uninitialized);
    QChar *out = upper.data();
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c.isHighSurrogate() && i + 1 < line.size() && line[i + 1].isLowSurrogate()) {
            const char32_t code = QChar::surrogateToUcs4(c, line[i + 1]);
            char32_t capital = QChar::toUpper(code);
            if (!QChar::requiresSurrogates(capital))
                capital = code;
            *out++ = QChar(QChar::highSurrogate(capital));
            *out++ = QChar(QChar::lowSurrogate(capital));
            ++i;
            continue;
        }
        const char32_t capital = QChar::toUpper(char32_t(c.unicode()));
        *out++ = QChar::requiresSurrogates(capital) ? c : QChar(char16_t(capital));
    }
    upper.replace(SlashedZero, u'0');
    upper.remove(u' ');
    if (upper.size() == 46)
        upper.prepend(FrameMark);
    return upper;
}

bool IsFrameLine(QStringView line)
{
    // "HIHI" and only 21 bytes, a line cut short while it was written or by
    // two lost bytes, gets a second "HIHI" in front and would read as a frame
    // with every byte shifted. No real frame has the letters H and I in bytes
    // 1 and 2.
    return line.size() == FrameLineLength && line.startsWith(FrameMark)
           && !line.sliced(FrameMark.size()).startsWith(FrameMark);
}

qint32 HexValue(QStringView text)
{
    QStringView digits = text;
    if (text.size() >= 2) {
        const QStringView prefix = text.first(2);
        if (prefix.compare(u"0X", Qt::CaseInsensitive) == 0
            || prefix.compare(u"&H", Qt::CaseInsensitive) == 0) {
            digits = text.sliced(2);
        }
    }
    // Unsigned so that more than eight digits wrap instead of overflowing;
    // the decoder never passes more than four.
    quint32 value = 0;
    for (QChar c : digits) {
        const int d = hexDigit(c);
        if (d < 0)
            break;
        value = value * 16 + quint32(d);
    }
    return qint32(value);
}

QStringView FrameByteField(QStringView frameLine, int n)
{
    return frameLine.sliced(2 * n + 2, 2);
}

QString FrameText(QStringView frameLine)
{
    QString text;
    text.reserve(4 + 3 * FrameByteCount);
    text += FrameMark;
    for (int n = 1; n <= FrameByteCount; ++n) {
        text += u' ';
        text += FrameByteField(frameLine, n);
    }
    return text;
}

} // namespace vornak
