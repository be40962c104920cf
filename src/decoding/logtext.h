// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <optional>

class QIODevice;

namespace vornak {

enum class TextEncoding {
    Bytes, // UTF-8 or an 8-bit code page, decided line by line
    Utf16LE,
    Utf16BE,
    Utf32LE,
    Utf32BE,
    NotText,
};

// Why a file is not read as a log.
inline constexpr char16_t NotTextReason[] = u"it is not a text file";

// As grep and git judge a file, from its first bytes only.
inline constexpr qsizetype TextSniffBytes = 8000;

// UTF-16 or UTF-32 by its byte-order mark, UTF-16 without one when every
// second byte is NUL; any other NUL byte makes it no text.
TextEncoding SniffTextEncoding(QByteArrayView firstBytes);

// A small text file whole as 8-bit text: UTF-16 and UTF-32 become UTF-8,
// anything else is returned as it is.
QByteArray TextFileBytes(QByteArrayView contents);

// Reads a log block by block as 8-bit text for the line reader: UTF-16 and
// UTF-32 logs come as UTF-8, and a run of NUL bytes (what a crashed writer
// leaves of its unwritten buffer) comes as one line end.
class LogTextReader
{
public:
    explicit LogTextReader(QIODevice &device);

    // The next block, never empty; an empty view at the end of the device.
    // Nothing on a read error or when the device holds no text:
    // errorString() says which.
    std::optional<QByteArrayView> next();

    qint64 bytesRead() const { return m_bytesRead; }
    QString errorString() const { return m_error; }

private:
    QByteArrayView endNulRuns(QByteArrayView block);

    QIODevice &m_device;
    QByteArray m_raw;
    QByteArray m_text;
    QStringDecoder m_decoder;
    qint64 m_bytesRead = 0;
    bool m_inNulRun = false;
    QString m_error;
};

} // namespace vornak
