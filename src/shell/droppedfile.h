// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

QT_BEGIN_NAMESPACE
class QMimeData;
QT_END_NAMESPACE

namespace vornak {

// Whether a drag carries files or other addresses rather than text; such a
// drag never lands in a text box as the addresses' text.
bool CarriesUrls(const QMimeData *data);

// The one local file a drag carries, which the window opens as File/Open
// does; empty for several files, addresses that are not local files, or text.
QString DroppedLogFile(const QMimeData *data);

} // namespace vornak
