// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/archiveframes.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>

class QSqlQuery;
#include <optional>

namespace vornak {

// A span of time; an invalid end leaves that side open. A span with either
// end holds only frames whose time is known.
struct ArchiveSpan {
    QDateTime from;
    QDateTime to;
    bool open() const { return !from.isValid() && !to.isValid(); }
};

// Every frame taken, from every source, in one SQLite file that any SQLite
// tool opens: its view "frames" has a row for each frame heard. Several
// programs may write to the file at once; a frame already there from the
// same place of the same source is not added again.
class ArchiveStore
{
public:
    // $XDG_DATA_HOME/vornak-decoder/archive.sqlite.
    static QString defaultPath();

    explicit ArchiveStore(const QString &path);
    ArchiveStore(const ArchiveStore &) = delete;
    ArchiveStore &operator=(const ArchiveStore &) = delete;
    ~ArchiveStore();

    const QString &path() const { return m_path; }

    // Opens the file, making it and its folder when missing. A file that is
    // no SQLite database, or another program's, is refused and left as it is.
    bool open();

    // Why the latest call failed: "<path>: <reason>".
    const QString &errorString() const { return m_error; }

    // Adds the frames in one transaction, all or none; the number of rows
    // added, or nothing on failure.
    std::optional<int> add(const QList<ArchiveFrame> &frames);

    // The frames of the span in time order (frames of unknown time last),
    // each handed to visit; false on failure.
    bool forEach(const ArchiveSpan &span, const std::function<void(const ArchiveFrame &)> &visit);

    // Every frame of known time stored after the row afterId; false on
    // failure.
    bool heardFrames(HeardFrames &frames, qint64 afterId = 0);

    // The number of rows of "frames", or nothing on failure.
    std::optional<qint64> count();

    // The earliest and latest known times; invalid when none is known.
    std::pair<QDateTime, QDateTime> timeRange();

private:
    bool fail(const QString &reason);
    // Drops the connection that could not be opened; an empty reason keeps
    // what errorString() already says.
    bool failOpen(const QString &reason);
    bool prepareSchema();
    bool visitRows(const QString &sql, const QStringList &values,
                   const std::function<void(const ArchiveFrame &)> &visit);
    // Why the open file, under the write lock, is not ours to use; marks a
    // new one as ours.
    static QString foreignDatabase(QSqlQuery &query);

    QString m_path;
    QString m_connection;
    QString m_error;
    bool m_open = false;
};

// Puts the frames in time order, those of one time in the order given.
void SortByTime(HeardFrames &frames);

// Writes the export of the span to path through the program's safe writer.
// Returns why it failed, or an empty string; rows is set to the frames written.
QString ExportArchive(ArchiveStore &store, const ArchiveSpan &span, const QString &path,
                      qint64 *rows = nullptr);

} // namespace vornak
