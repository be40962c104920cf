// SPDX-License-Identifier: GPL-3.0-or-later
#include "droppedfile.h"

#include "decoding/filename.h"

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
    const QUrl &url = urls.first();
    if (!url.host().isEmpty())
        return url.toLocalFile();
    // toLocalFile() would turn a name's bytes that are no UTF-8 into U+FFFD.
    return DecodeFileName(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

} // namespace vornak
