// SPDX-License-Identifier: GPL-3.0-or-later
#include "lineformat.h"

namespace vornak {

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
    upper.replace(QChar(char16_t(SlashedZero)), u'0');
    upper.remove(u' ');
    if (upper.size() == FrameDigitCount)
        upper.prepend(FrameMark);
    return upper;
}

bool IsFrameLine(QStringView line)
{
    return line.size() == FrameLineLength && FollowsFrameLineRule(line.data(), line.size());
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
        const int d = HexDigit(c.unicode());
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
    text.reserve(FrameMark.size() + 3 * FrameByteCount);
    text += FrameMark;
    for (int n = 1; n <= FrameByteCount; ++n) {
        text += u' ';
        text += FrameByteField(frameLine, n);
    }
    return text;
}

} // namespace vornak
