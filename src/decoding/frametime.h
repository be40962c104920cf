// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framestore.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringView>

#include <optional>

class QIODevice;

namespace vornak {

// How the time of a frame is known.
enum class TimeSource {
    Name, // the recording's file name, as the program that made it writes it
    Header, // the recording's Broadcast WAV header
    Log, // a date and time on the frame's line or a line before it
    Given, // by the user
    Estimated, // the file's modification time less its length
    Clock, // this computer's clock, as the frame was heard live
    Unknown,
};

// "name", "header", "log", "given", "estimated", "clock", "unknown": as the archive
// stores it.
QString TimeSourceName(TimeSource source);
std::optional<TimeSource> TimeSourceFromName(QStringView name);

// When a frame was heard, and where it stood in its source: its line for a
// text (counted from 1), the milliseconds to its "HIHI" for a recording. A
// source decoded again gives the same places, which keeps the archive from
// holding a frame twice.
struct FrameTime {
    QDateTime utc; // invalid when unknown
    TimeSource source = TimeSource::Unknown;
    qint64 place = 0;
};

// The start of a recording from its file name: SatNOGS
// "satnogs_<observation>_<YYYY-MM-DDTHH-MM-SS>.<ext>" and gqrx
// "gqrx_<YYYYMMDD>_<HHMMSS>_<frequency>.<ext>", both in UTC.
std::optional<QDateTime> StartFromFileName(QStringView fileName);

// The origination date and time of a Broadcast WAV file's "bext" chunk,
// taken as UTC, from the file's first bytes; nothing for any other file.
std::optional<QDateTime> StartFromBext(QByteArrayView head);

// A date and time as a user types it, the whole text: "2026-03-05T10:12:00Z",
// "2026-03-05 10:12", with seconds, fractions and a zone offset optional.
// Without an offset it is UTC.
std::optional<QDateTime> ParseUtcTime(QStringView text);

// The first ISO 8601 date and time within a line of a log ("2026-03-05T10:12Z",
// "2026-03-05 10:12:01"), UTC when it names no zone.
std::optional<QDateTime> TimeInLine(QStringView line);

struct RecordingStart {
    QDateTime utc; // invalid when nothing gave it
    TimeSource source = TimeSource::Unknown;
};

// What is known of a recording, in the order it is trusted: a start the user
// gave overrides a name or header that says otherwise.
struct RecordingFacts {
    QString fileName;
    QByteArray head; // the file's first bytes, for its header
    std::optional<QDateTime> given;
    QDateTime modified; // invalid when not known
    double seconds = 0; // its length
};

RecordingStart StartOfRecording(const RecordingFacts &facts);

// The times of slots 1 to store.FrameCount() of a run over a recording.
QList<FrameTime> RecordingFrameTimes(const FrameStore &store, const RecordingStart &start);

// The dates and frame lines of a text, met line by line, and from them the
// times of a run's frames: each frame's line, or for a frame a scan found,
// the line it stood on, takes the date of that line or the nearest before.
class LineTimes
{
public:
    // For the frames of a run in store: as many frame lines as it took by
    // the line rule, and the lines of those a scan found.
    explicit LineTimes(const FrameStore &store);
    void addLine(QStringView line);
    // Whether every line the frames need has been met, so the rest of a
    // long log need not be read.
    bool complete() const { return m_frameLines.size() >= m_framesWanted && m_line >= m_lastScanLine; }
    // The times of slots 1 to store.FrameCount() of the run over these lines.
    QList<FrameTime> timesOf(const FrameStore &store) const;

private:
    FrameTime timeAtLine(qint64 line) const;

    qsizetype m_framesWanted = 0;
    qint64 m_lastScanLine = 0;
    qint64 m_line = 0;
    QList<qint64> m_frameLines;
    QMap<qint64, QDateTime> m_times;
};

// The times of a run over text, its lines split at CR, LF, CR LF and runs
// of NUL as a file run splits them.
QList<FrameTime> TextFrameTimes(QStringView text, const FrameStore &store);

// The same over a log read as the file run reads it, block by block, in
// whatever size; nothing on a read error.
std::optional<QList<FrameTime>> DeviceFrameTimes(QIODevice &device, const FrameStore &store);

// The time as the archive and the export write it: ISO 8601 in UTC with
// milliseconds; empty for an invalid time.
QString UtcText(const QDateTime &time);

// Reads back what UtcText wrote, as milliseconds since the epoch, quickly
// enough for a million of them; nothing for any other text.
std::optional<qint64> UtcTextMs(QStringView text);
std::optional<qint64> UtcTextMs(QByteArrayView text);

} // namespace vornak
