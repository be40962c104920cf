// SPDX-License-Identifier: GPL-3.0-or-later
#include "logtext.h"

#include <QIODevice>

#include <cstring>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

constexpr qsizetype BlockBytes = 256 * 1024;

// Byte-order marks, the longer ones first: FF FE 00 00 also begins with the
// UTF-16 LE mark.
struct ByteOrderMark {
    QByteArrayView bytes;
    TextEncoding encoding;
};
constexpr ByteOrderMark ByteOrderMarks[] = {
        {QByteArrayView("\xFF\xFE\0\0", 4), TextEncoding::Utf32LE},
        {QByteArrayView("\0\0\xFE\xFF", 4), TextEncoding::Utf32BE},
        {QByteArrayView("\xFF\xFE", 2), TextEncoding::Utf16LE},
        {QByteArrayView("\xFE\xFF", 2), TextEncoding::Utf16BE},
};

// Every byte at an odd (LE) or even (BE) place is NUL and some other byte is
// not: ASCII or Latin-1 text written as UTF-16 without a mark.
bool isUtf16WithoutMark(QByteArrayView bytes, qsizetype nulPlace)
{
    bool text = false;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
        if (bytes[i + nulPlace] != '\0')
            return false;
        text = text || bytes[i + 1 - nulPlace] != '\0';
    }
    return text;
}

// A logger that crashed leaves a run of NULs where its buffer was not
// written, and goes on after a restart; a binary file has control bytes
// among its NULs as well. One in a hundred is let pass for line noise.
bool nonNulBytesAreText(QByteArrayView bytes)
{
    qsizetype text = 0;
    qsizetype control = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0)
            continue;
        const bool blank = b == '\t' || b == '\n' || b == '\v' || b == '\f' || b == '\r';
        // SUB ends files of old systems, ESC begins a terminal's colours.
        if ((b < 0x20 && !blank && b != 0x1A && b != 0x1B) || b == 0x7F)
            ++control;
        else
            ++text;
    }
    return control * 100 <= text;
}

std::optional<QStringDecoder::Encoding> decoderFor(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return QStringDecoder::Utf16LE;
    case TextEncoding::Utf16BE:
        return QStringDecoder::Utf16BE;
    case TextEncoding::Utf32LE:
        return QStringDecoder::Utf32LE;
    case TextEncoding::Utf32BE:
        return QStringDecoder::Utf32BE;
    case TextEncoding::Bytes:
    case TextEncoding::NotText:
        break;
    }
    return std::nullopt;
}

} // namespace

TextEncoding SniffTextEncoding(QByteArrayView firstBytes)
{
    for (const ByteOrderMark &mark : ByteOrderMarks) {
        if (firstBytes.startsWith(mark.bytes))
            return mark.encoding;
    }
    if (!firstBytes.contains('\0'))
        return TextEncoding::Bytes;
    if (isUtf16WithoutMark(firstBytes, 1))
        return TextEncoding::Utf16LE;
    if (isUtf16WithoutMark(firstBytes, 0))
        return TextEncoding::Utf16BE;
    return nonNulBytesAreText(firstBytes) ? TextEncoding::Bytes : TextEncoding::NotText;
}

QByteArray TextFileBytes(QByteArrayView contents)
{
    const auto encoding
            = decoderFor(SniffTextEncoding(contents.first(qMin(contents.size(), TextSniffBytes))));
    if (!encoding)
        return contents.toByteArray();
    QStringDecoder decoder(*encoding);
    return QString(decoder(contents)).toUtf8();
}

LogTextReader::LogTextReader(QIODevice &device)
    : m_device(device)
    , m_raw(BlockBytes, Qt::Uninitialized)
{}

std::optional<QByteArrayView> LogTextReader::next()
{
    for (;;) {
        const qint64 n = m_device.read(m_raw.data(), m_raw.size());
        if (n < 0) {
            m_error = m_device.errorString();
            return std::nullopt;
        }
        if (n == 0)
            return QByteArrayView();
        QByteArrayView block(m_raw.constData(), n);
        if (m_bytesRead == 0) {
            const TextEncoding encoding = SniffTextEncoding(block.first(qMin(n, TextSniffBytes)));
            if (encoding == TextEncoding::NotText) {
                m_error = QString::fromUtf16(NotTextReason);
                return std::nullopt;
            }
            if (const auto decoder = decoderFor(encoding))
                m_decoder = QStringDecoder(*decoder);
        }
        m_bytesRead += n;
        if (m_decoder.isValid()) {
            m_text = QString(m_decoder(block)).toUtf8();
            block = m_text;
        }
        block = endNulRuns(block);
        // A block can hold no text of its own: half a character, a mark,
        // or NULs that go on from the block before.
        if (!block.isEmpty())
            return block;
    }
}

// The text after a run of NULs was written after a restart, on what the
// log still holds as the same line: the run ends that line.
QByteArrayView LogTextReader::endNulRuns(QByteArrayView block)
{
    if (!m_inNulRun && !block.contains('\0'))
        return block;
    QByteArray ended;
    ended.reserve(block.size());
    for (const char c : block) {
        if (c != '\0')
            ended += c;
        else if (!m_inNulRun)
            ended += '\n';
        m_inNulRun = c == '\0';
    }
    m_text = std::move(ended);
    return m_text;
}

} // namespace vornak
