// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoderun.h"

#include "audio/recordingfile.h"
#include "channeldecoding.h"
#include "lineformat.h"
#include "logtext.h"
#include "recordingrun.h"
#include "regularfile.h"
#include "windows1252.h"

#include <QFile>

#include <algorithm>
#include <cstring>
#include <limits>

namespace vornak {

namespace {

// A frame line has 50 characters once its blanks are gone, and no character
// takes more than four bytes, so a line with more non-blank bytes than this
// cannot be a frame and need not be kept while it streams past.
constexpr qsizetype MaxCandidateBytes = 4 * FrameLineLength;

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// As in a file: the text box already turns its paragraph and line
// separators into LF, and a log read from a file keeps them as characters.
bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r';
}

// A byte-order mark is no character of a line: the file reader drops it at
// the start of every line, where concatenated files leave one.
QStringView withoutByteOrderMark(QStringView line)
{
    return line.startsWith(u'\uFEFF') ? line.sliced(1) : line;
}

template<typename Line>
void forEachLine(QStringView text, Line line)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i].unicode())) {
            line(withoutByteOrderMark(text.sliced(start, i - start)));
            start = i + 1;
        }
    }
    line(withoutByteOrderMark(text.sliced(start)));
}

// Upper-casing keeps ASCII at one character each, so a pure ASCII line is
// a frame candidate only at 46 or 50 non-blank characters.
bool mayBeFrameLine(QStringView rawLine)
{
    qsizetype nonBlank = 0;
    bool ascii = true;
    for (QChar c : rawLine) {
        if (c != u' ')
            ++nonBlank;
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    return !ascii || nonBlank == 46 || nonBlank == FrameLineLength;
}

} // namespace

DecodeRun::DecodeRun(FrameStore &store)
    : m_store(store)
{
    m_store.m_frameCount = 0;
}

void DecodeRun::addLine(QStringView rawLine)
{
    if (mayBeFrameLine(rawLine))
        addNormalized(NormalizeLine(rawLine));
}

void DecodeRun::addText(QStringView text)
{
    forEachLine(text, [this](QStringView line) { addLine(line); });
}

void DecodeRun::skipFrameLines(qsizetype count)
{
    m_skipped += int(qMin<qsizetype>(count, std::numeric_limits<int>::max() - m_skipped));
}

void DecodeRun::addLineBytes(QByteArrayView bytes)
{
    if (bytes.size() < 46 || bytes.size() > MaxCandidateBytes)
        return;
    if (!isAscii(bytes)) {
        // Decided line by line, so logs appended to by programs writing
        // different encodings still read right.
        addNormalized(NormalizeLine(DecodeLineBytes(bytes)));
        return;
    }
    // An ASCII line normalises to its upper-cased bytes, with "HIHI" in front
    // at 46 bytes; testing that on the bytes spares building strings for the
    // frame lines that only need counting.
    char normalized[FrameLineLength];
    char *out = normalized;
    if (bytes.size() == 46) {
        out = std::copy_n("HIHI", 4, out);
    } else if (bytes.size() != FrameLineLength) {
        return;
    }
    for (char c : bytes)
        *out++ = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (QByteArrayView(normalized, 4) != "HIHI" || QByteArrayView(normalized + 4, 4) == "HIHI")
        return;
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return;
    }
    addNormalized(QString::fromLatin1(normalized, FrameLineLength));
}

void DecodeRun::addNormalized(const QString &line)
{
    if (!IsFrameLine(line))
        return;
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return;
    }
    ++m_store.m_frameCount;
    FrameRecord &record = m_store.m_slots[FrameStore::slotIndex(m_store.m_frameCount)];
    DecodeFrame(line, record);
    record.FoundByScan = false;
    record.SourceLine = 0;
    record.SourceText.clear();
    record.FromRecording = false;
}

void DecodeRun::addRecordedFrame(const RecordedFrame &frame)
{
    const int before = m_store.m_frameCount;
    addNormalized(frame.frameLine);
    if (m_store.m_frameCount == before)
        return;
    FrameRecord &record = m_store.m_slots[FrameStore::slotIndex(m_store.m_frameCount)];
    record.FromRecording = true;
    record.SourceSeconds = frame.seconds;
    record.Confidence = frame.confidence;
    record.Certain = frame.certain;
}

void DecodeRun::addFoundFrame(FoundFrame &&frame)
{
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return;
    }
    ++m_store.m_frameCount;
    ++m_foundByScan;
    FrameRecord &record = m_store.m_slots[FrameStore::slotIndex(m_store.m_frameCount)];
    DecodeFrame(frame.frameLine, record);
    record.FoundByScan = true;
    record.FromRecording = false;
    record.SourceLine = frame.sourceLine;
    record.SourceText = std::move(frame.sourceText);
}

namespace {

// With scan mode off the scanner still runs, only counting, so that a run can
// tell how many frames a scan would add.
FrameScanner::Sink scanSink(DecodeRun &run, ScanMode mode)
{
    if (mode == ScanMode::Off)
        return {};
    return [&run](FoundFrame &&frame) { run.addFoundFrame(std::move(frame)); };
}

int linesTaken(const DecodeRun &run)
{
    const RunSummary summary = run.summary();
    return summary.frames + summary.skipped;
}

RunSummary finalSummary(const DecodeRun &run, const FrameScanner &scanner, ScanMode mode)
{
    RunSummary summary = run.summary();
    summary.insideLongerLines = scanner.found();
    summary.mode = mode;
    return summary;
}

} // namespace

RunSummary DecodeTelemetryText(QStringView text, FrameStore &store, ScanMode mode)
{
    DecodeRun run(store);
    FrameScanner scanner(scanSink(run, mode));
    // Where the next frame mark may begin; the lines before it are passed by
    // while the scanner is quiet.
    qsizetype nextMark = -1;
    auto addLine = [&](QStringView line) {
        const qsizetype from = line.data() - text.data();
        if (nextMark < from)
            nextMark = FindFrameMark(text.data() + from, text.data() + text.size()) - text.data();
        const int before = linesTaken(run);
        run.addLine(line);
        // What the scanner would find in a frame line is dropped, so it need
        // not read one.
        const bool taken = linesTaken(run) != before;
        if (scanner.quiet() && (taken || nextMark >= from + line.size())) {
            scanner.skipQuietLineEnd();
            return;
        }
        if (!taken)
            scanner.feed(line);
        scanner.endLine(taken);
    };
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i].unicode())) {
            // CR LF is one line end to the scanner, so that a frame broken
            // there is joined; the empty line between the two is no line.
            const bool lfAfterCr = text[i] == u'\n' && i == start && i > 0 && text[i - 1] == u'\r';
            if (!lfAfterCr)
                addLine(withoutByteOrderMark(text.sliced(start, i - start)));
            start = i + 1;
        }
    }
    addLine(withoutByteOrderMark(text.sliced(start)));
    scanner.finish();
    return finalSummary(run, scanner, mode);
}

qsizetype CountFrameLines(QStringView text)
{
    qsizetype count = 0;
    forEachLine(text, [&count](QStringView line) {
        if (mayBeFrameLine(line) && IsFrameLine(NormalizeLine(line)))
            ++count;
    });
    return count;
}

namespace {

// Splits the blocks of a log into lines for the line rule and feeds the
// scanner, holding no more of a line than a frame line could take.
class LogLines
{
public:
    LogLines(DecodeRun &run, FrameScanner &scanner)
        : m_run(run)
        , m_scanner(scanner)
    {
    }

    void feed(QByteArrayView block);
    void finish();

private:
    void segment(const char *p, const char *segmentEnd, bool ends, bool atLf);
    void append(const char *from, const char *to);
    bool endLine();
    bool markBefore(const char *from, const char *to);

    DecodeRun &m_run;
    FrameScanner &m_scanner;
    // Blanks are dropped as the bytes stream past: they never count towards
    // a frame, and it keeps a long line of blanks from growing the buffer.
    char m_line[MaxCandidateBytes + 1];
    qsizetype m_kept = 0;
    bool m_tooLong = false;
    bool m_pending = false;  // a line has begun and not yet ended
    bool m_afterCr = false;  // the last byte of the previous block was a CR
    const char *m_begin = nullptr;  // the block being fed
    const char *m_end = nullptr;
    // Where the next frame mark of the block may begin; the lines before it
    // are passed by while the scanner is quiet.
    const char *m_mark = nullptr;
};

void LogLines::feed(QByteArrayView block)
{
    m_begin = block.data();
    m_end = m_begin + block.size();
    m_mark = nullptr;
    const char *p = m_begin;
    while (p < m_end) {
        // A lone LF ends a line too: logs written on Linux end their lines
        // with it. CR and CR LF end lines as well.
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', m_end - p));
        const char *stop = lf ? lf : m_end;
        for (;;) {
            const auto *cr = static_cast<const char *>(std::memchr(p, '\r', stop - p));
            segment(p, cr ? cr : stop, cr || lf, !cr);
            if (!cr)
                break;
            p = cr + 1;
        }
        p = lf ? lf + 1 : m_end;
    }
    m_afterCr = block.back() == '\r';
}

void LogLines::segment(const char *p, const char *segmentEnd, bool ends, bool atLf)
{
    // A whole line of fewer than 46 bytes cannot hold a frame.
    const bool wholeLine = ends && !m_pending;
    if (m_pending || !ends || segmentEnd - p >= 46)
        append(p, segmentEnd);
    const bool taken = ends && m_pending && endLine();
    // What the scanner would find in a frame line is dropped, so it need not
    // read one.
    if (!(wholeLine && taken) && (!m_scanner.quiet() || markBefore(p, segmentEnd)))
        m_scanner.feed(QByteArrayView(p, segmentEnd));
    if (!ends)
        return;
    // The LF of a CR LF ends no second line for the scanner.
    const bool lfOfCrLf = atLf && segmentEnd == p && (p > m_begin ? p[-1] == '\r' : m_afterCr);
    if (lfOfCrLf)
        return;
    if (m_scanner.quiet())
        m_scanner.skipQuietLineEnd();
    else
        m_scanner.endLine(taken);
}

void LogLines::append(const char *from, const char *to)
{
    m_pending = true;
    for (; from < to && !m_tooLong; ++from) {
        if (*from == ' ')
            continue;
        if (m_kept < qsizetype(sizeof m_line))
            m_line[m_kept++] = *from;
        else
            m_tooLong = true;
    }
}

// Whether the line rule took the line.
bool LogLines::endLine()
{
    const int before = linesTaken(m_run);
    if (!m_tooLong)
        m_run.addLineBytes(QByteArrayView(m_line, m_kept));
    m_kept = 0;
    m_tooLong = false;
    m_pending = false;
    return linesTaken(m_run) != before;
}

bool LogLines::markBefore(const char *from, const char *to)
{
    if (!m_mark || m_mark < from)
        m_mark = FindFrameMark(from, m_end);
    return m_mark < to;
}

void LogLines::finish()
{
    m_scanner.endLine(m_pending && endLine());
    m_scanner.finish();
}

} // namespace

std::optional<RunSummary> DecodeTelemetryDevice(QIODevice &device, FrameStore &store,
                                                QString *error, ScanMode mode,
                                                const ReadProgress &progress)
{
    // Decode into a copy, so that a read that fails half way leaves the
    // store of the earlier run intact.
    FrameStore staged = store;
    DecodeRun run(staged);
    FrameScanner scanner(scanSink(run, mode));
    LogLines lines(run, scanner);
    LogTextReader reader(device);
    for (;;) {
        const std::optional<QByteArrayView> block = reader.next();
        if (!block) {
            if (error)
                *error = reader.errorString();
            return std::nullopt;
        }
        if (block->isEmpty())
            break;
        if (progress && !progress(reader.bytesRead())) {
            if (error)
                error->clear();
            return std::nullopt;
        }
        lines.feed(*block);
    }
    lines.finish();

    const RunSummary summary = finalSummary(run, scanner, mode);
    store = staged;
    return summary;
}

std::optional<RunSummary> DecodeTelemetryFile(const QString &path, FrameStore &store,
                                              QString *error, ScanMode mode,
                                              const ReadProgress &progress,
                                              const RecordingOptions &recording)
{
    QFile file;
    QString reason;
    auto fail = [&](const QString &why) -> std::optional<RunSummary> {
        if (error) {
            *error = path.isEmpty() ? QStringLiteral("Cannot read: %1").arg(why)
                                    : QStringLiteral("Cannot read %1: %2").arg(path, why);
        }
        return std::nullopt;
    };
    if (!OpenRegularFile(file, path, &reason))
        return fail(reason);
    if (LooksLikeRecording(file.peek(RecordingHeadBytes))) {
        auto summary = DecodeRecordingFile(file, store, &reason, recording, progress);
        if (!summary)
            return reason.isEmpty() ? summary : fail(reason);
        return summary;
    }
    auto summary = DecodeTelemetryDevice(file, store, &reason, mode, progress);
    if (!summary)
        return reason.isEmpty() ? summary : fail(reason);
    return summary;
}

QString SkippedFramesText(const RunSummary &summary)
{
    if (summary.skipped == 0)
        return {};
    return QStringLiteral("%1 %2 beyond %3 skipped")
            .arg(summary.skipped)
            .arg(summary.skipped == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
            .arg(FrameStore::Capacity);
}

} // namespace vornak
