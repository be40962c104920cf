// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vornak {

// Windows-1252, one byte a character. Written by hand rather than through
// QStringConverter because Qt only offers it when built with ICU.
QString FromWindows1252(QByteArrayView bytes);

// Characters the code page cannot hold become "?".
QByteArray ToWindows1252(QStringView text);

// A line of a text file as a Linux or a Windows program may have written it:
// UTF-8 when its bytes are valid UTF-8, else Windows-1252. A UTF-8 byte-order
// mark at its start is dropped unless keepByteOrderMark is set.
QString DecodeLineBytes(QByteArrayView bytes, bool keepByteOrderMark = false);

// A byte that continues a UTF-8 sequence rather than starting a character.
constexpr bool IsUtf8Continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace vornak
