// SPDX-License-Identifier: GPL-3.0-or-later
#include "windows1252.h"

#include <QStringDecoder>

namespace vornak {

namespace {

// 0x80 to 0x9F; the five unassigned bytes keep their C1 code points, as
// Windows itself decodes them.
constexpr char16_t HighControls[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Bytes 0x00 to 0x7F and 0xA0 to 0xFF hold the code point of the same number, so only the 32 bytes
// of the table need a search. U+20AC sits at index 0 and becomes byte 0x80. U+0080 is in neither
// range nor the table, so it becomes "?".
char encode(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return char(c);
    for (int i = 0; i < 32; ++i) {
        if (HighControls[i] == c)
            return char(0x80 + i);
    }
    return '?';
}

} // namespace

QString FromWindows1252(QByteArrayView bytes)
{
    // Every byte decodes to exactly one UTF-16 unit, so the string's length is known and every
    // slot gets written.
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char b : bytes) {
        // The cast matters where char is signed: byte 0x80 would otherwise read as -128 and miss
        // the table range.
        const auto u = static_cast<unsigned char>(b);
        *out++ = QChar(u >= 0x80 && u < 0xA0 ? HighControls[u - 0x80] : char16_t(u));
    }
    return text;
}

QByteArray ToWindows1252(QStringView text)
{
    // The output has one byte per UTF-16 unit, matching the loop below.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (QChar c : text)
        *out++ = encode(c.unicode());
    return bytes;
}

QString DecodeLineBytes(QByteArrayView bytes, bool keepByteOrderMark)
{
    // Stateless makes a sequence cut off at the end of the line count as an error rather than wait
    // for more bytes, so such a line falls back to Windows-1252.
    QStringDecoder::Flags flags = QStringDecoder::Flag::Stateless;
    if (keepByteOrderMark)
        flags |= QStringDecoder::Flag::ConvertInitialBom;
    QStringDecoder utf8(QStringDecoder::Utf8, flags);
    QString text = utf8(bytes);
    // FromWindows1252 maps every byte and cannot fail. A lone 0xE9 is not valid UTF-8, so the
    // whole line is redecoded and 0xE9 becomes U+00E9.
    return utf8.hasError() ? FromWindows1252(bytes) : text;
}

} // namespace vornak
