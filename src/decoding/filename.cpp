// SPDX-License-Identifier: GPL-3.0-or-later
#include "filename.h"

#include "windows1252.h"

#include <sys/stat.h>

namespace vornak {

namespace {

// Each byte 0x80 to 0xFF that is no part of valid UTF-8 becomes U+DC80 to U+DCFF; ASCII bytes are
// never escaped, so only that range counts as an escape.
constexpr char16_t EscapeBase = 0xDC00;

// The code point of the valid UTF-8 sequence at the start of bytes, and its
// length; length 0 when the sequence is invalid (overlong, a surrogate, beyond
// U+10FFFF, cut short).
std::pair<char32_t, qsizetype> utf8Sequence(QByteArrayView bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    qsizetype length = 0;
    char32_t code = 0;
    char32_t least = 0;
    // Leads C0 and C1 could only begin overlong two-byte forms, and leads above F4 only reach
    // beyond U+10FFFF, so neither gets a length.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    }
    if (length == 0 || bytes.size() < length)
        return {0, 0};
    for (qsizetype i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!IsUtf8Continuation(byte))
            return {0, 0};
        code = (code << 6) | (byte & 0x3F);
    }
    // E0 80 80 builds code 0, below least 0x800, so it is overlong; ED A0 80 builds 0xD800, a
    // surrogate; both give length 0.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {0, 0};
    return {code, length};
}

} // namespace

QString DecodeFileName(QByteArrayView bytes)
{
    QString name;
    name.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            name += QChar(byte);
            ++i;
            continue;
        }
        const auto [code, length] = utf8Sequence(bytes.sliced(i));
        if (length == 0) {
            // Only the lead byte is escaped and the scan steps one byte, so a valid sequence right
            // after a stray lead still decodes.
            name += QChar(char16_t(EscapeBase + byte));
            ++i;
            continue;
        }
        const char32_t codes[] = {code};
        name += QString::fromUcs4(codes, 1);
        i += length;
    }
    return name;
}

QByteArray EncodeFileName(QStringView name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    qsizetype run = 0; // start of the characters not yet converted
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        // A low surrogate after a high one is half of a real pair, not an escaped byte.
        const bool pairedLow = i > 0 && name[i - 1].isHighSurrogate();
        if (c < EscapeBase + 0x80 || c > EscapeBase + 0xFF || pairedLow)
            continue;
        bytes += name.sliced(run, i - run).toUtf8();
        bytes += char(c - EscapeBase);
        run = i + 1;
    }
    bytes += name.sliced(run).toUtf8();
    return bytes;
}

qint64 FileSizeOf(const QString &name)
{
    struct stat st {};
    // A failed stat (say, no such file) gives 0, the same as an empty file.
    return ::stat(EncodeFileName(name).constData(), &st) == 0 ? qint64(st.st_size) : 0;
}

} // namespace vornak
