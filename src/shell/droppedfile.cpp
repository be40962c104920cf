// SPDX-License-Identifier: GPL-3.0-or-later
#include "droppedfile.h"

#include <QMimeData>
#include <QUrl>

namespace vornak {

bool CarriesUrls(const QMimeData *data)
{
    return data && data->hasUrls();
}

QString DroppedLogFile(const QMimeData *data)
{
    if (!CarriesUrls(data))
        return {};
    // File/Open opens one file; of several dropped, which one was meant is a guess.
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};
    return urls.first().toLocalFile();
}

} // namespace vornak
