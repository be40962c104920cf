// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1252, one byte a character. Written by hand rather than through
// QStringConverter because Qt only offers it when built with ICU.
QString FromWindows1252(QByteArrayView bytes);

// Characters the code page cannot hold become "?".
QByteArray ToWindows1252(QStringView text);
