// SPDX-License-Identifier: GPL-3.0-or-later
#include "frametime.h"

#include "lineformat.h"
#include "logtext.h"
#include "windows1252.h"

#include <QMap>
#include <QRegularExpression>
#include <QtEndian>

#include <array>
#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Ordered as the TimeSource values: TimeSourceName indexes it by the enum's value and
// TimeSourceFromName casts the found index back, so a new source needs its name at the same place.
constexpr std::array<QStringView, 7> TimeSourceNames
        = {u"name", u"header", u"log", u"given", u"estimated", u"clock", u"unknown"};

int number(const QRegularExpressionMatch &match, int group)
{
    // A group the match left out, such as the optional seconds, gives an empty view, which toInt
    // reads as 0.
    return match.capturedView(group).toInt();
}

std::optional<QDateTime> utcTime(int year, int month, int day, int hour, int minute, int second, int ms = 0)
{
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    // QDate and QTime are invalid for values out of range, so "2026-02-30" or an hour of 24 gives
    // nothing rather than a shifted date.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// "Z", "+01:00", "-0500" or nothing (UTC) to seconds east of UTC.
std::optional<int> zoneOffset(QStringView zone)
{
    if (zone.isEmpty() || zone == u"Z" || zone == u"z")
        return 0;
    // The pattern lets only "Z", "z" or a sign, two digits, an optional colon and two digits
    // through, so after the colon goes digits holds four: "+05:30" gives 5 h 30 min, 19800;
    // "-0500" gives -18000.
    const int sign = zone.front() == u'-' ? -1 : 1;
    const QString digits = zone.sliced(1).toString().remove(u':');
    const int hours = digits.first(2).toInt();
    const int minutes = digits.sliced(2).toInt();
    if (hours > 14 || minutes > 59)
        return std::nullopt;
    return sign * (hours * 3600 + minutes * 60);
}

// Groups: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction, 8 zone.
const QString DateTimePattern = uR"((\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d+))?)?)"
                                uR"((Z|z|[+-]\d{2}:?\d{2})?)"_s;

std::optional<QDateTime> fromMatch(const QRegularExpressionMatch &match)
{
    const QStringView fraction = match.capturedView(7);
    // The fraction is padded and cut to milliseconds: "5" becomes "500", "25" becomes "250",
    // "123456" becomes "123".
    const int ms = fraction.isEmpty() ? 0 : QString(fraction.toString() + u"00"_s).first(3).toInt();
    std::optional<QDateTime> time = utcTime(number(match, 1), number(match, 2), number(match, 3),
                                            number(match, 4), number(match, 5), number(match, 6), ms);
    const std::optional<int> offset = zoneOffset(match.capturedView(8));
    if (!time || !offset)
        return std::nullopt;
    // The wall time was built as if UTC, so taking off the offset gives the real UTC: 10:12 at
    // +01:00 becomes 09:12.
    return time->addSecs(-*offset);
}

} // namespace

QString TimeSourceName(TimeSource source)
{
    return TimeSourceNames[size_t(source)].toString();
}

std::optional<TimeSource> TimeSourceFromName(QStringView name)
{
    for (size_t i = 0; i < TimeSourceNames.size(); ++i) {
        if (TimeSourceNames[i] == name)
            return TimeSource(i);
    }
    return std::nullopt;
}

std::optional<QDateTime> StartFromFileName(QStringView fileName)
{
    static const QRegularExpression satnogs(
            u"^satnogs_\\d+_(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2})-(\\d{2})-(\\d{2})(\\.|$)"_s);
    static const QRegularExpression gqrx(
            u"^gqrx_(\\d{4})(\\d{2})(\\d{2})_(\\d{2})(\\d{2})(\\d{2})_\\d+(\\.|$)"_s);
    // The first pattern that matches decides: an impossible date in a matching name gives nothing
    // without trying the other pattern.
    for (const QRegularExpression *pattern : {&satnogs, &gqrx}) {
        const QRegularExpressionMatch match = pattern->match(fileName);
        if (match.hasMatch()) {
            return utcTime(number(match, 1), number(match, 2), number(match, 3), number(match, 4),
                           number(match, 5), number(match, 6));
        }
    }
    return std::nullopt;
}

std::optional<QDateTime> StartFromBext(QByteArrayView head)
{
    // RIFF chunks follow the 12-byte "RIFF" size "WAVE" header, each an id,
    // a little-endian size and its data padded to an even length.
    if (head.size() < 12 || !head.startsWith("RIFF") || head.sliced(8, 4) != "WAVE")
        return std::nullopt;
    // The origination date and time follow the description (256 bytes), the
    // originator (32) and its reference (32).
    constexpr qsizetype DateAt = 320;
    // 338 bytes of chunk data: the 10-character date and the 8-character time that follows it
    // start at byte 320.
    constexpr qsizetype Needed = DateAt + 18;
    // Each pass needs the chunk's 8-byte id and size within head; a chunk whose header is cut off
    // ends the walk.
    for (qsizetype at = 12; at + 8 <= head.size();) {
        const quint32 size = qFromLittleEndian<quint32>(head.data() + at + 4);
        if (head.sliced(at, 4) == "bext") {
            // A bext chunk too small to hold the date, or reaching past the bytes read, gives
            // nothing.
            if (size < Needed || at + 8 + Needed > head.size())
                return std::nullopt;
            const QByteArrayView when = head.sliced(at + 8 + DateAt, 18);
            const QDateTime time = QDateTime::fromString(QString::fromLatin1(when), u"yyyy-MM-ddHH:mm:ss"_s);
            if (!time.isValid())
                return std::nullopt;
            // Built again as UTC, whatever zone fromString gave the parsed time.
            return QDateTime(time.date(), time.time(), Qt::UTC);
        }
        // Skips id, size, data and the pad byte of an odd size: a 5-byte chunk moves at on by 14.
        // The size is widened first so a large value cannot wrap.
        at += 8 + qint64(size) + (size & 1);
    }
    return std::nullopt;
}

std::optional<QDateTime> ParseUtcTime(QStringView text)
{
    static const QRegularExpression whole(u"^"_s + DateTimePattern + u"$"_s);
    // Blanks around the text are allowed; anything else besides the date and time makes it fail.
    const QRegularExpressionMatch match = whole.match(text.trimmed());
    return match.hasMatch() ? fromMatch(match) : std::nullopt;
}

std::optional<QDateTime> TimeInLine(QStringView line)
{
    // Not inside a longer run of digits, which would be no date.
    static const QRegularExpression within(u"(?<![\\d-])"_s + DateTimePattern + u"(?!\\d)"_s);
    for (QRegularExpressionMatchIterator it = within.globalMatch(line); it.hasNext();) {
        // A match that is no real date or time, such as month 13, is passed over for the next one
        // in the line.
        if (std::optional<QDateTime> time = fromMatch(it.next()))
            return time;
    }
    return std::nullopt;
}

RecordingStart StartOfRecording(const RecordingFacts &facts)
{
    // Checked in order of trust; the first that gives a time wins.
    if (facts.given)
        return {*facts.given, TimeSource::Given};
    if (std::optional<QDateTime> named = StartFromFileName(facts.fileName))
        return {*named, TimeSource::Name};
    if (std::optional<QDateTime> header = StartFromBext(facts.head))
        return {*header, TimeSource::Header};
    // A recorder writes its file to the end of the pass, so the file's last
    // change is about when the recording stopped.
    if (facts.modified.isValid()) {
        // The length is taken off the modification time: modified at 10:20:00.000 with 600.4 s
        // gives a start of 10:09:59.600.
        const qint64 ms = qint64(std::llround(facts.seconds * 1000));
        return {facts.modified.toUTC().addMSecs(-ms), TimeSource::Estimated};
    }
    // No source known: an invalid time marked Unknown.
    return {};
}

QList<FrameTime> RecordingFrameTimes(const FrameStore &store, const RecordingStart &start)
{
    QList<FrameTime> times;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const qint64 ms = qint64(std::llround(store.Frames(n).SourceSeconds * 1000));
        FrameTime time;
        // The place is the offset into the recording even when no start is known; only utc and
        // source depend on the start.
        time.place = ms;
        if (start.utc.isValid()) {
            time.utc = start.utc.addMSecs(ms);
            time.source = start.source;
        }
        times << time;
    }
    return times;
}

namespace {

// Whether a date ("2026-03-05") may stand in the line: most lines of a log
// hold none, and this look spares them the pattern.
bool mayHoldDate(QStringView line)
{
    // A cheap look for a digit, a dash, two characters, a dash and a digit; i starts at 4 to leave
    // room for a year, and the bound keeps i + 5 inside the line, so "2026-03-05" alone just
    // passes.
    for (qsizetype i = 4; i + 5 < line.size(); ++i) {
        if (line[i] == u'-' && line[i + 3] == u'-' && line[i - 1].isDigit() && line[i + 1].isDigit())
            return true;
    }
    return false;
}

} // namespace

LineTimes::LineTimes(const FrameStore &store)
{
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &record = store.Frames(n);
        // Frames a scan found are tied to the line they stood on; the others are tied to the frame
        // lines met in order, so only their count is needed here.
        if (record.FoundByScan)
            m_lastScanLine = std::max(m_lastScanLine, record.SourceLine);
        else
            ++m_framesWanted;
    }
}

void LineTimes::addLine(QStringView line)
{
    // Lines are counted from 1, the same count a scan's SourceLine uses.
    ++m_line;
    if (mayHoldDate(line)) {
        if (std::optional<QDateTime> time = TimeInLine(line))
            m_times.insert(m_line, *time);
    }
    // Frame lines beyond those the run took are not kept.
    if (m_frameLines.size() < m_framesWanted && IsFrameLine(NormalizeLine(line)))
        m_frameLines << m_line;
}

FrameTime LineTimes::timeAtLine(qint64 line) const
{
    FrameTime time;
    time.place = line;
    auto after = m_times.upperBound(line);
    if (after != m_times.cbegin()) {
        time.utc = std::prev(after).value();
        time.source = TimeSource::Log;
    }
    return time;
}

QList<FrameTime> LineTimes::timesOf(const FrameStore &store) const
{
    QList<FrameTime> times;
    qsizetype nextFrameLine = 0;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const FrameRecord &record = store.Frames(n);
        qint64 line = 0;
        // The nth frame taken by the line rule takes the nth frame line met; if too few were met,
        // line stays 0 and the time stays unknown.
        if (record.FoundByScan)
            line = record.SourceLine;
        else if (nextFrameLine < m_frameLines.size())
            line = m_frameLines[nextFrameLine++];
        times << timeAtLine(line);
    }
    return times;
}

QList<FrameTime> TextFrameTimes(QStringView text, const FrameStore &store)
{
    LineTimes lines(store);
    qsizetype start = 0;
    // i runs to text.size() so the last line, with no line end after it, is still added; reading
    // stops once every needed line has been met.
    for (qsizetype i = 0; i <= text.size() && !lines.complete(); ++i) {
        const bool end = i == text.size();
        if (!end && text[i] != u'\r' && text[i] != u'\n' && text[i] != QChar(0))
            continue;
        lines.addLine(text.sliced(start, i - start));
        if (end)
            break;
        // CR LF makes one line end, and a run of NUL characters makes one.
        if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        else if (text[i] == QChar(0)) {
            while (i + 1 < text.size() && text[i + 1] == QChar(0))
                ++i;
        }
        start = i + 1;
    }
    return lines.timesOf(store);
}

namespace {

// Splits the reader's blocks into lines as a file run splits them, a CR LF
// across two blocks one line end, and hands each line's start to lines.
class DeviceLines
{
public:
    explicit DeviceLines(LineTimes &lines)
        : m_lines(lines)
    {}

    void add(QByteArrayView block)
    {
        for (const char c : block) {
            if (m_lines.complete())
                return;
            // A LF right after a CR is part of the same line end.
            const bool lineEnd = c == '\r' || c == '\n' || c == '\0';
            if (lineEnd && !(c == '\n' && m_afterCr))
                endLine();
            else if (!lineEnd && m_line.size() < MaxLineBytes)
                m_line += c;
            m_afterCr = c == '\r';
        }
    }

    void finish() { endLine(); }

private:
    // A frame line or a date is at the start of its line; a line of a
    // megabyte is not kept whole for them.
    static constexpr qsizetype MaxLineBytes = 4096;

    void endLine()
    {
        m_lines.addLine(DecodeLineBytes(m_line));
        m_line.clear();
    }

    LineTimes &m_lines;
    QByteArray m_line;
    bool m_afterCr = false;
};

} // namespace

std::optional<QList<FrameTime>> DeviceFrameTimes(QIODevice &device, const FrameStore &store)
{
    LineTimes lines(store);
    DeviceLines split(lines);
    LogTextReader reader(device);
    while (!lines.complete()) {
        const std::optional<QByteArrayView> block = reader.next();
        // A read error makes the whole result nothing; an empty block is the end of the data.
        if (!block)
            return std::nullopt;
        if (block->isEmpty())
            break;
        split.add(*block);
    }
    if (!lines.complete())
        split.finish();
    return lines.timesOf(store);
}

QString UtcText(const QDateTime &time)
{
    // In UTC, ISODateWithMs writes the 24-character "…T10:12:01.250Z" form that UtcTextMs expects.
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

namespace {

// Characters as char16_t, from either kind of text.
template<typename Text> std::optional<qint64> utcTextMs(const Text &text)
{
    // "2026-03-05T10:12:01.250Z": digits at fixed places.
    static constexpr std::u16string_view Shape = u"0000-00-00T00:00:00.000Z";
    if (size_t(text.size()) != Shape.size())
        return std::nullopt;
    for (size_t i = 0; i < Shape.size(); ++i) {
        const char16_t c = char16_t(text[qsizetype(i)]);
        const bool digit = c >= u'0' && c <= u'9';
        // A '0' in Shape stands for any digit; every other character must match exactly.
        if (Shape[i] == u'0' ? !digit : c != Shape[i])
            return std::nullopt;
    }
    auto field = [&text](qsizetype at, qsizetype length) {
        int value = 0;
        for (qsizetype i = at; i < at + length; ++i)
            value = value * 10 + (char16_t(text[i]) - u'0');
        return value;
    };
    const QDate date(field(0, 4), field(5, 2), field(8, 2));
    const QTime time(field(11, 2), field(14, 2), field(17, 2), field(20, 3));
    // Digits in the right places can still make no date, such as month 13 or "02-30".
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    constexpr qint64 EpochDay = 2440588; // 1970-01-01 as a Julian day
    // Days since the epoch as milliseconds plus the time of day: "1970-01-02T00:00:01.000Z" gives
    // 86400000 + 1000 = 86401000.
    return (date.toJulianDay() - EpochDay) * 86400000 + time.msecsSinceStartOfDay();
}

struct Utf16Text {
    QStringView view;
    qsizetype size() const { return view.size(); }
    char16_t operator[](qsizetype i) const { return view[i].unicode(); }
};

struct ByteText {
    QByteArrayView view;
    qsizetype size() const { return view.size(); }
    // Each byte stands for one character, so a byte above 127 never matches the ASCII shape.
    char16_t operator[](qsizetype i) const { return char16_t(uchar(view[i])); }
};

} // namespace

std::optional<qint64> UtcTextMs(QStringView text)
{
    return utcTextMs(Utf16Text{text});
}

std::optional<qint64> UtcTextMs(QByteArrayView text)
{
    return utcTextMs(ByteText{text});
}

} // namespace vornak
