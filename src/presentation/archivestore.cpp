// SPDX-License-Identifier: GPL-3.0-or-later
#include "archivestore.h"

#include "presentation/outputfiles.h"

#include <QAtomicInteger>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// "VORN": marks the file as ours, so another program's database is never
// taken over.
constexpr qint64 ApplicationId = 0x564F524E;

// A writer waits this long for another to finish before giving up.
constexpr int BusyTimeoutMs = 10000;

// Each source once; its frames by where they stood in it. The view is what
// users query.
const char *const SchemaStatements[] = {
        "CREATE TABLE IF NOT EXISTS sources (id INTEGER PRIMARY KEY, source TEXT NOT NULL, "
        "kind TEXT NOT NULL, UNIQUE (source, kind))",
        "CREATE TABLE IF NOT EXISTS heard (id INTEGER PRIMARY KEY, "
        "source_id INTEGER NOT NULL REFERENCES sources (id), place INTEGER NOT NULL, utc TEXT, "
        "time_source TEXT NOT NULL, frame TEXT NOT NULL, confidence REAL, "
        "UNIQUE (source_id, place, frame))",
        "CREATE INDEX IF NOT EXISTS heard_utc ON heard (utc)",
        "CREATE VIEW IF NOT EXISTS frames AS SELECT heard.id AS id, heard.utc AS utc, "
        "heard.time_source AS time_source, heard.frame AS frame, sources.source AS source, "
        "sources.kind AS kind, heard.confidence AS confidence, heard.place AS place "
        "FROM heard JOIN sources ON sources.id = heard.source_id",
};

QString connectionName()
{
    static QAtomicInteger<int> next = 0;
    return u"vornak-archive-"_s + QString::number(next.fetchAndAddRelaxed(1));
}

QString reasonOf(const QSqlQuery &query)
{
    const QSqlError error = query.lastError();
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

QVariant utcValue(const QDateTime &time)
{
    return time.isValid() ? QVariant(UtcText(time)) : QVariant(QMetaType(QMetaType::QString));
}

ArchiveFrame frameOf(const QSqlQuery &query)
{
    ArchiveFrame frame;
    const QString utc = query.value(0).toString();
    if (const std::optional<qint64> ms = UtcTextMs(utc))
        frame.time.utc = QDateTime::fromMSecsSinceEpoch(*ms, Qt::UTC);
    else if (!utc.isEmpty())
        frame.time.utc = QDateTime::fromString(utc, Qt::ISODateWithMs);
    frame.time.source = TimeSourceFromName(query.value(1).toString()).value_or(TimeSource::Unknown);
    frame.frame = query.value(2).toString();
    frame.source = query.value(3).toString();
    frame.kind = SourceKindFromName(query.value(4).toString()).value_or(SourceKind::Log);
    if (!query.value(5).isNull())
        frame.confidence = query.value(5).toDouble();
    frame.time.place = query.value(6).toLongLong();
    return frame;
}

} // namespace

QString ArchiveStore::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + u"/vornak-decoder/archive.sqlite"_s;
}

ArchiveStore::ArchiveStore(const QString &path)
    : m_path(path)
    , m_connection(connectionName())
{}

ArchiveStore::~ArchiveStore()
{
    if (QSqlDatabase::contains(m_connection)) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

bool ArchiveStore::fail(const QString &reason)
{
    m_error = m_path + u": "_s + reason;
    return false;
}

bool ArchiveStore::failOpen(const QString &reason)
{
    // The next call tries afresh, with a connection of the same name.
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
    return reason.isEmpty() ? false : fail(reason);
}

bool ArchiveStore::open()
{
    m_error.clear();
    if (m_open)
        return true;
    const QFileInfo info(m_path);
    if (info.exists() && !info.isFile())
        return fail(u"not a regular file"_s);
    if (!QDir().mkpath(info.absolutePath()))
        return fail(u"cannot make its folder"_s);
    QString reason;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, m_connection);
        if (!db.isValid()) {
            reason = u"Qt's SQLite driver is missing (Debian package libqt6sql6-sqlite)"_s;
        } else {
            db.setDatabaseName(m_path);
            db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT="_s + QString::number(BusyTimeoutMs));
            if (!db.open())
                reason = db.lastError().databaseText();
        }
    }
    if (!reason.isEmpty())
        return failOpen(reason);
    if (!prepareSchema())
        return failOpen({}); // prepareSchema said why
    m_open = true;
    return true;
}

bool ArchiveStore::prepareSchema()
{
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    // Reading first: a damaged file or one of another kind fails here,
    // before anything could write to it.
    if (!query.exec(u"PRAGMA application_id"_s) || !query.next())
        return fail(u"not an archive (or damaged): "_s + reasonOf(query));
    if (query.value(0).toLongLong() == ApplicationId && query.exec(u"PRAGMA journal_mode = WAL"_s))
        return true;
    // A new file: made under the write lock, so that of two programs making it
    // at once one makes it and the other finds it made.
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return fail(reasonOf(query));
    if (const QString refused = foreignDatabase(query); !refused.isEmpty()) {
        query.exec(u"ROLLBACK"_s);
        return fail(refused);
    }
    for (const char *statement : SchemaStatements) {
        if (!query.exec(QString::fromLatin1(statement))) {
            const QString reason = reasonOf(query);
            query.exec(u"ROLLBACK"_s);
            return fail(reason);
        }
    }
    if (!query.exec(u"COMMIT"_s))
        return fail(reasonOf(query));
    // Readers and a writer side by side; a file that stays in the older
    // journal mode still works, one writer at a time.
    query.exec(u"PRAGMA journal_mode = WAL"_s);
    return true;
}

QString ArchiveStore::foreignDatabase(QSqlQuery &query)
{
    if (!query.exec(u"PRAGMA application_id"_s) || !query.next())
        return reasonOf(query);
    const qint64 id = query.value(0).toLongLong();
    if (id == ApplicationId)
        return {};
    if (id != 0 || !query.exec(u"SELECT count(*) FROM sqlite_master"_s) || !query.next()
        || query.value(0).toLongLong() != 0)
        return u"another program's database"_s;
    if (!query.exec(u"PRAGMA application_id = "_s + QString::number(ApplicationId)))
        return reasonOf(query);
    return {};
}

std::optional<int> ArchiveStore::add(const QList<ArchiveFrame> &frames)
{
    if (!open())
        return std::nullopt;
    if (frames.isEmpty())
        return 0;
    const QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    auto failed = [&] {
        fail(reasonOf(query));
        QSqlQuery(db).exec(u"ROLLBACK"_s);
        return std::nullopt;
    };
    if (!query.exec(u"BEGIN IMMEDIATE"_s))
        return fail(reasonOf(query)), std::nullopt;
    int added = 0;
    QHash<QString, qint64> sourceIds; // by kind and source
    QSqlQuery insert(db);
    insert.prepare(u"INSERT OR IGNORE INTO heard (source_id, place, utc, time_source, frame, confidence) "
                   "VALUES (?, ?, ?, ?, ?, ?)"_s);
    for (const ArchiveFrame &frame : frames) {
        const QString key = SourceKindName(frame.kind) + u'/' + frame.source;
        if (!sourceIds.contains(key)) {
            query.prepare(u"INSERT OR IGNORE INTO sources (source, kind) VALUES (?, ?)"_s);
            query.addBindValue(frame.source);
            query.addBindValue(SourceKindName(frame.kind));
            if (!query.exec())
                return failed();
            query.prepare(u"SELECT id FROM sources WHERE source = ? AND kind = ?"_s);
            query.addBindValue(frame.source);
            query.addBindValue(SourceKindName(frame.kind));
            if (!query.exec() || !query.next())
                return failed();
            sourceIds.insert(key, query.value(0).toLongLong());
        }
        insert.addBindValue(sourceIds.value(key));
        insert.addBindValue(frame.time.place);
        insert.addBindValue(utcValue(frame.time.utc));
        insert.addBindValue(TimeSourceName(frame.time.source));
        insert.addBindValue(frame.frame);
        insert.addBindValue(frame.confidence ? QVariant(*frame.confidence)
                                             : QVariant(QMetaType(QMetaType::Double)));
        if (!insert.exec()) {
            fail(reasonOf(insert));
            query.exec(u"ROLLBACK"_s);
            return std::nullopt;
        }
        added += insert.numRowsAffected() > 0 ? 1 : 0;
    }
    if (!query.exec(u"COMMIT"_s))
        return failed();
    return added;
}

bool ArchiveStore::forEach(const ArchiveSpan &span, const std::function<void(const ArchiveFrame &)> &visit)
{
    if (!open())
        return false;
    // Two reads, so that each follows an index instead of sorting the
    // archive: the frames of known time by time, then the others as stored.
    // Times are stored in one fixed form, so text order is time order.
    const QString columns = u"SELECT utc, time_source, frame, source, kind, confidence, place FROM frames "_s;
    if (!visitRows(columns + u"WHERE utc >= ? AND utc <= ? ORDER BY utc, id"_s,
                   {span.from.isValid() ? UtcText(span.from) : u"0"_s,
                    span.to.isValid() ? UtcText(span.to) : u"~"_s},
                   visit))
        return false;
    return !span.open() || visitRows(columns + u"WHERE utc IS NULL ORDER BY id"_s, {}, visit);
}

bool ArchiveStore::visitRows(const QString &sql, const QStringList &values,
                             const std::function<void(const ArchiveFrame &)> &visit)
{
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    query.setForwardOnly(true);
    query.prepare(sql);
    for (const QString &value : values)
        query.addBindValue(value);
    if (!query.exec())
        return fail(reasonOf(query));
    while (query.next())
        visit(frameOf(query));
    if (query.lastError().isValid())
        return fail(reasonOf(query));
    return true;
}

void SortByTime(HeardFrames &frames)
{
    if (std::is_sorted(frames.ms.cbegin(), frames.ms.cend()))
        return;
    // Frames heard at the same time stay in the order they were stored.
    QList<qsizetype> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&frames](qsizetype a, qsizetype b) { return frames.ms[a] < frames.ms[b]; });
    HeardFrames sorted;
    sorted.sources = frames.sources;
    sorted.ms.reserve(frames.size());
    sorted.sourceOf.reserve(frames.size());
    sorted.digits.reserve(frames.digits.size());
    for (const qsizetype i : order) {
        sorted.ms << frames.ms[i];
        sorted.sourceOf << frames.sourceOf[i];
        sorted.digits.append(frames.digits.constData() + 46 * i, 46);
    }
    frames = std::move(sorted);
}

namespace {

// Through the library itself: Qt SQL's values, a QVariant each, took four
// fifths of the time on a million frames. Empty when read; else why not.
QString readHeard(sqlite3 *connection, HeardFrames &frames, const QHash<qint64, qint32> &sourceIndex,
                  qint64 afterId)
{
    sqlite3_stmt *statement = nullptr;
    // In stored order, which is nearly time order, and sorted afterwards:
    // walking the time index fetched each row apart, twice the time of a scan.
    if (sqlite3_prepare_v2(
                connection,
                "SELECT utc, frame, source_id, id FROM heard NOT INDEXED WHERE utc IS NOT NULL AND id > ?",
                -1, &statement, nullptr)
        != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(connection));
    sqlite3_bind_int64(statement, 1, afterId);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const QByteArrayView utc(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)),
                                 sqlite3_column_bytes(statement, 0));
        const QByteArrayView frame(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1)),
                                   sqlite3_column_bytes(statement, 1));
        frames.lastId = std::max(frames.lastId, sqlite3_column_int64(statement, 3));
        const std::optional<qint64> ms = UtcTextMs(utc);
        if (!ms || frame.size() != 46)
            continue; // written by hand, not by us: no place on a time axis
        frames.ms << *ms;
        frames.digits += frame;
        frames.sourceOf << sourceIndex.value(sqlite3_column_int64(statement, 2));
    }
    const QString reason = step == SQLITE_DONE ? QString() : QString::fromUtf8(sqlite3_errmsg(connection));
    sqlite3_finalize(statement);
    return reason;
}

} // namespace

bool ArchiveStore::heardFrames(HeardFrames &frames, qint64 afterId)
{
    frames = {};
    frames.lastId = afterId;
    if (!open())
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Every source, in the order made, so that an index into them stays
    // what it was for frames read earlier.
    QHash<qint64, qint32> sourceIndex;
    if (!query.exec(u"SELECT id, source FROM sources ORDER BY id"_s))
        return fail(reasonOf(query));
    while (query.next()) {
        sourceIndex.insert(query.value(0).toLongLong(), qint32(frames.sources.size()));
        frames.sources << query.value(1).toString();
    }
    // Room for every row at once: the ids bound their number.
    if (query.exec(u"SELECT max(id) FROM heard"_s) && query.next()) {
        const qsizetype rows
                = qsizetype(std::clamp<qint64>(query.value(0).toLongLong() - afterId, 0, 50'000'000));
        frames.ms.reserve(rows);
        frames.sourceOf.reserve(rows);
        frames.digits.reserve(rows * 46);
    }
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return fail(u"no SQLite handle"_s);
    if (const QString reason
        = readHeard(*static_cast<sqlite3 *const *>(handle.constData()), frames, sourceIndex, afterId);
        !reason.isEmpty())
        return fail(reason);
    SortByTime(frames);
    return true;
}

std::optional<qint64> ArchiveStore::count()
{
    if (!open())
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(u"SELECT count(*) FROM frames"_s) || !query.next())
        return fail(reasonOf(query)), std::nullopt;
    return query.value(0).toLongLong();
}

std::pair<QDateTime, QDateTime> ArchiveStore::timeRange()
{
    if (!open())
        return {};
    QSqlQuery query(QSqlDatabase::database(m_connection, false));
    if (!query.exec(u"SELECT min(utc), max(utc) FROM heard"_s) || !query.next())
        return fail(reasonOf(query)), std::pair<QDateTime, QDateTime>();
    return {QDateTime::fromString(query.value(0).toString(), Qt::ISODateWithMs),
            QDateTime::fromString(query.value(1).toString(), Qt::ISODateWithMs)};
}

QString ExportArchive(ArchiveStore &store, const ArchiveSpan &span, const QString &path, qint64 *rows)
{
    const ArchiveCsv csv;
    QByteArray bytes = ArchiveCsv::header();
    // Some 330 bytes a row: grown once rather than copied as it grows.
    bytes.reserve(qsizetype(std::min<qint64>(store.count().value_or(0), 4'000'000) * 340));
    qint64 written = 0;
    const bool read = store.forEach(span, [&](const ArchiveFrame &frame) {
        csv.appendRow(frame, bytes);
        ++written;
    });
    if (!read)
        return store.errorString();
    if (rows)
        *rows = written;
    if (const QString reason = ReplaceOutputFile(path, OutputKind::ChosenByUser, bytes, store.path());
        !reason.isEmpty())
        return path + u": "_s + reason;
    return {};
}

} // namespace vornak
