// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QFile;

namespace vornak {

// Opens path for reading only when it is a regular file (a link to one will
// do). A FIFO, a terminal or a device would block the one thread or never
// end, so they are refused without being read; the open itself cannot block.
// On failure reason says why, without the path.
bool OpenRegularFile(QFile &file, const QString &path, QString *reason);

} // namespace vornak
