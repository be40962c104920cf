// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace vornak {

// File names are bytes on Linux, and not every name is UTF-8 (E9 is "é" to
// a Latin-1 program). Qt's own conversion turns such bytes into U+FFFD, and
// the file can no longer be found by the name it was given. Here each byte
// that is no part of valid UTF-8 becomes the lone surrogate U+DC00 + byte,
// which valid UTF-8 never yields, so the bytes come back unchanged.
QString DecodeFileName(QByteArrayView bytes);

// The inverse of DecodeFileName: the bytes to hand to the system. Also the
// bytes to print for a message that names a file, so that the terminal shows
// the name as ls does.
QByteArray EncodeFileName(QStringView name);

// The size of the file name stands for, or 0 when there is none.
qint64 FileSizeOf(const QString &name);

} // namespace vornak
