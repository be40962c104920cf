// SPDX-License-Identifier: GPL-3.0-or-later
#include "archiveframes.h"

#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "decoding/lineformat.h"
#include "presentation/displaystrings.h"

#include <array>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// The order must match SourceKind's values: SourceKindName indexes by the enum value, and
// SourceKindFromName turns the index back into a SourceKind.
constexpr std::array<QStringView, 4> SourceKindNames = {u"log", u"typed", u"recording", u"live"};

// The digits of "HIHI 7B 3C ...", as the store keeps a frame's text.
QString frameDigits(const FrameRecord &record)
{
    // Drops the FrameMark prefix and every space, so the hexadecimal digits stand together.
    return record.FrameText.sliced(FrameMark.size()).remove(u' ');
}

void appendLine(QByteArray &out, const QStringList &fields)
{
    // Callers quote fields through CsvField beforehand; this only joins them and ends the line
    // with CRLF.
    out += fields.join(u',').toUtf8();
    out += "\r\n";
}

} // namespace

QString SourceKindName(SourceKind kind)
{
    return SourceKindNames[size_t(kind)].toString();
}

std::optional<SourceKind> SourceKindFromName(QStringView name)
{
    // The match is exact and case-sensitive. An unknown name gives nullopt, and the caller picks a
    // default.
    for (size_t i = 0; i < SourceKindNames.size(); ++i) {
        if (SourceKindNames[i] == name)
            return SourceKind(i);
    }
    return std::nullopt;
}

QList<ArchiveFrame> ArchiveFramesOf(const FrameStore &store, const QList<FrameTime> &times,
                                    const QString &source, SourceKind kind)
{
    QList<ArchiveFrame> frames;
    // Store slots count from 1 while times counts from 0. A slot with no time entry gets a default
    // FrameTime from value().
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &record = store.Frames(n);
        ArchiveFrame frame;
        frame.frame = frameDigits(record);
        frame.time = times.value(n - 1);
        frame.source = source;
        frame.kind = kind;
        // Frames that are not from a recording keep an empty confidence, which becomes an empty
        // CSV field.
        if (record.FromRecording)
            frame.confidence = record.Confidence;
        frames << frame;
    }
    return frames;
}

QString CsvField(const QString &text)
{
    // A field needing quotes has each quote doubled and is then wrapped in quotes: say "a" becomes
    // "say ""a""".
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', u"\"\""_s);
    return u'"' + quoted + u'"';
}

ArchiveCsv::ArchiveCsv()
    : m_format(QLocale::c())
{}

QByteArray ArchiveCsv::header()
{
    QStringList fields{u"utc"_s, u"time_source"_s, u"source"_s, u"kind"_s, u"confidence"_s, u"frame"_s};
    for (const ChannelRow &row : ChannelRows()) {
        QString name = QString::fromUtf16(row.name).trimmed();
        if (const QString unit = QString::fromUtf16(row.unit).trimmed(); !unit.isEmpty())
            name += u" ["_s + unit + u']';
        fields << CsvField(name);
    }
    QByteArray out;
    appendLine(out, fields);
    return out;
}

void ArchiveCsv::appendRow(const ArchiveFrame &frame, QByteArray &out) const
{
    // One line buffer for every row, appended to piece by piece: a million
    // rows made no temporary strings of their fields.
    QString &line = m_line;
    // Setting the size to 0 keeps the capacity, so later rows reuse the memory.
    line.resize(0);
    line += UtcText(frame.time.utc);
    for (const QString &field :
         {TimeSourceName(frame.time.source), CsvField(frame.source), SourceKindName(frame.kind),
          frame.confidence ? m_format.general(*frame.confidence) : QString(), frame.frame}) {
        line += u',';
        line += field;
    }
    // Each channel alone: the frame's own text, which a whole decode would
    // also make, is not needed here.
    m_frameLine.resize(FrameMark.size());
    m_frameLine += frame.frame;
    for (int channel = 0; channel < ChannelCount; ++channel) {
        line += u',';
        // A channel's display text may contain a comma, so each one goes through CsvField.
        line += CsvField(DisplayString(channel, ChannelValue(m_frameLine, channel), m_format));
    }
    line += u"\r\n";
    // The row is converted to UTF-8 once, after it is complete.
    out += line.toUtf8();
}

} // namespace vornak
