// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/frametime.h"
#include "presentation/numberformat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vornak {

// Where a frame came from: a log file, the input box, a recording, a
// receiver heard as it sends.
enum class SourceKind { Log, Typed, Recording, Live };

// "log", "typed", "recording", "live".
QString SourceKindName(SourceKind kind);
std::optional<SourceKind> SourceKindFromName(QStringView name);

// What the source column holds for the input box.
inline constexpr QStringView InputBoxSource = u"input box";

// One frame as the archive keeps it.
struct ArchiveFrame {
    QString frame; // the 46 upper-case hexadecimal digits
    FrameTime time;
    QString source; // the file's absolute path, InputBoxSource or the live source
    SourceKind kind = SourceKind::Log;
    std::optional<double> confidence; // recordings only
};

// The frames of known time, in time order, held lean enough for a million:
// the history's chart reads one channel of each.
struct HeardFrames {
    QList<qint64> ms; // UTC, milliseconds since the epoch
    QByteArray digits; // 46 hexadecimal digits a frame, one frame after the other
    QList<qint32> sourceOf; // an index into sources
    QStringList sources;
    qint64 lastId = 0; // the archive's latest row read: what came after it is new

    qsizetype size() const { return ms.size(); }
    QLatin1StringView frame(qsizetype i) const { return QLatin1StringView(digits.constData() + 46 * i, 46); }
};

// The frames of the latest run in store, slots 1 to FrameCount(), with the
// times the run's source gave them (one for each slot).
QList<ArchiveFrame> ArchiveFramesOf(const FrameStore &store, const QList<FrameTime> &times,
                                    const QString &source, SourceKind kind);

// The export of archived frames: UTF-8, comma-separated, quoted where a field
// needs it, a header of names and units, as spreadsheets and pandas read
// without being told anything. The channels are the texts the window shows,
// with "." as the decimal point, whatever the user's locale, so that a
// number stays one field.
class ArchiveCsv
{
public:
    ArchiveCsv();

    // The header line; the columns before the 35 channels.
    static QByteArray header();
    static constexpr int LeadingColumns = 6;

    // One row: utc, time_source, source, kind, confidence, frame, channels.
    void appendRow(const ArchiveFrame &frame, QByteArray &out) const;

private:
    NumberFormat m_format;
    mutable QString m_line; // the row being made
    mutable QString m_frameLine; // "HIHI" and the row's digits
};

// A field quoted when it holds a comma, a quote or a line end.
QString CsvField(const QString &text);

} // namespace vornak
