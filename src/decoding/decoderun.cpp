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
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

template<typename Line> void forEachLine(QStringView text, Line line)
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
// a frame candidate only at the sizes the line rule takes.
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
    return !ascii || IsFrameLineSize(nonBlank);
}

} // namespace

DecodeRun::DecodeRun(FrameStore &store)
    : m_store(store)
{
    m_store.m_frameCount = 0;
}

bool DecodeRun::addLine(QStringView rawLine)
{
    return mayBeFrameLine(rawLine) && addNormalized(NormalizeLine(rawLine));
}

void DecodeRun::addText(QStringView text)
{
    forEachLine(text, [this](QStringView line) { addLine(line); });
}

void DecodeRun::skipFrameLines(qsizetype count)
{
    m_skipped += int(qMin<qsizetype>(count, std::numeric_limits<int>::max() - m_skipped));
}

bool DecodeRun::addLineBytes(QByteArrayView bytes)
{
    if (bytes.size() < FrameDigitCount || bytes.size() > MaxCandidateBytes)
        return false;
    if (!isAscii(bytes)) {
        // Decided line by line, so logs appended to by programs writing
        // different encodings still read right.
        return addNormalized(NormalizeLine(DecodeLineBytes(bytes)));
    }
    // Normalising an ASCII line only upper-cases it and puts "HIHI" in front
    // of 46 characters, and the line rule reads the mark in either case, so
    // the rule can be asked on the bytes: that spares building strings for
    // the frame lines that only need counting.
    if (!FollowsFrameLineRule(bytes.data(), bytes.size()))
        return false;
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return true;
    }
    return addNormalized(NormalizeLine(QString::fromLatin1(bytes)));
}

bool DecodeRun::addNormalized(const QString &line)
{
    if (!IsFrameLine(line))
        return false;
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return true;
    }
    ++m_store.m_frameCount;
    FrameRecord &record = m_store.m_slots[FrameStore::slotIndex(m_store.m_frameCount)];
    DecodeFrame(line, record);
    record.FoundByScan = false;
    record.SourceLine = 0;
    record.SourceText.clear();
    record.FromRecording = false;
    return true;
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
    if (mode != ScanMode::On)
        return {};
    return [&run](FoundFrame &&frame) {
        run.addFoundFrame(std::move(frame));
    };
}

RunSummary finalSummary(const DecodeRun &run, const FrameScanner &scanner, ScanMode mode)
{
    RunSummary summary = run.summary();
    summary.insideLongerLines = scanner.found();
    summary.mode = mode;
    return summary;
}

} // namespace

namespace {

// Splits a typed or pasted text into lines for the line rule and the scanner.
class TextLines
{
public:
    TextLines(QStringView text, DecodeRun &run, FrameScanner &scanner, bool scanning)
        : m_text(text)
        , m_run(run)
        , m_scanner(scanner)
        , m_scanning(scanning)
    {}

    void feedAll();
    qint64 lineCount() const { return m_lines; }

private:
    void addLine(QStringView line);

    QStringView m_text;
    DecodeRun &m_run;
    FrameScanner &m_scanner;
    bool m_scanning;
    // Where the next frame mark may begin; the lines before it are passed by
    // while the scanner is quiet.
    qsizetype m_nextMark = -1;
    qint64 m_lines = 0;
};

void TextLines::feedAll()
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        if (!isLineEnd(m_text[i].unicode()))
            continue;
        // CR LF is one line end to the scanner, so that a frame broken there
        // is joined; the empty line between the two is no line.
        const bool lfAfterCr = m_text[i] == u'\n' && i == start && i > 0 && m_text[i - 1] == u'\r';
        if (!lfAfterCr)
            addLine(withoutByteOrderMark(m_text.sliced(start, i - start)));
        start = i + 1;
    }
    addLine(withoutByteOrderMark(m_text.sliced(start)));
}

void TextLines::addLine(QStringView line)
{
    ++m_lines;
    // What the scanner would find in a frame line is dropped, so it need not
    // read one.
    const bool taken = m_run.addLine(line);
    if (!m_scanning)
        return;
    const qsizetype from = line.data() - m_text.data();
    if (m_nextMark < from)
        m_nextMark = FindFrameMark(line.data(), m_text.data() + m_text.size()) - m_text.data();
    if (m_scanner.quiet() && (taken || m_nextMark >= from + line.size())) {
        m_scanner.skipQuietLineEnd();
        return;
    }
    if (!taken)
        m_scanner.feed(line);
    m_scanner.endLine(taken);
}

} // namespace

RunSummary DecodeTelemetryText(QStringView text, FrameStore &store, ScanMode mode)
{
    DecodeRun run(store);
    FrameScanner scanner(scanSink(run, mode));
    TextLines(text, run, scanner, mode != ScanMode::LineRuleOnly).feedAll();
    scanner.finish();
    return finalSummary(run, scanner, mode);
}

TextPiecesRun::TextPiecesRun(FrameStore &store)
    : m_run(store)
{}

TextPiecesRun::~TextPiecesRun() = default;

void TextPiecesRun::scanFrom(qint64 line, bool afresh)
{
    if (m_scanner && line == m_nextLine && !afresh)
        return;
    if (m_scanner) {
        m_scanner->finish();
        m_foundBefore += m_scanner->found();
    }
    m_scanner = std::make_unique<FrameScanner>(scanSink(m_run, ScanMode::On));
    m_scanner->skipQuietLineEnds(line - 1);
}

FrameScanner &TextPiecesRun::lineScanner(qint64 line, bool afresh)
{
    scanFrom(line, afresh);
    m_nextLine = line + 1;
    return *m_scanner;
}

qint64 TextPiecesRun::addPiece(QStringView text, qint64 firstLine, bool endsText)
{
    scanFrom(firstLine, false);
    // The LF of that CR LF stands outside the piece, and the pair ends one line.
    if (!endsText && text.endsWith(u'\r'))
        text.chop(1);
    TextLines lines(text, m_run, *m_scanner, true);
    lines.feedAll();
    m_nextLine = firstLine + lines.lineCount();
    return lines.lineCount();
}

qint64 TextPiecesRun::framesMet() const
{
    const RunSummary summary = m_run.summary();
    return qint64(summary.frames) + summary.skipped;
}

qint64 TextPiecesRun::foundInside() const
{
    return m_foundBefore + (m_scanner ? m_scanner->found() : 0);
}

RunSummary TextPiecesRun::finish(qint64 moreFrames, qint64 moreInside)
{
    if (m_scanner)
        m_scanner->finish();
    m_run.skipFrameLines(moreFrames);
    RunSummary summary = m_run.summary();
    summary.insideLongerLines = foundInside() + moreInside;
    summary.mode = ScanMode::On;
    return summary;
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

// The first CR or LF from p on, or end.
const char *findLineEnd(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(here, cr), _mm_cmpeq_epi8(here, lf)));
        if (hits != 0)
            return p + __builtin_ctz(unsigned(hits));
    }
#endif
    while (p < end && *p != '\n' && *p != '\r')
        ++p;
    return p;
}

struct LineBytes {
    qsizetype nonBlank = 0;
    bool ascii = true;
};

LineBytes measureLine(const char *p, const char *end)
{
    qsizetype blanks = 0;
    int high = 0;
    const qsizetype size = end - p;
#if defined(__SSE2__)
    // Each byte of counts counts the blanks in its place, up to 255 rounds.
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i zero = _mm_setzero_si128();
    auto sum = [&zero](__m128i counts) {
        const __m128i halves = _mm_sad_epu8(counts, zero);
        return qsizetype(_mm_cvtsi128_si32(halves) + _mm_extract_epi16(halves, 4));
    };
    __m128i counts = zero;
    __m128i highs = zero;
    int rounds = 0;
    for (; end - p >= 16; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(here, blank));
        highs = _mm_or_si128(highs, here);
        if (++rounds == 255) {
            blanks += sum(counts);
            counts = zero;
            rounds = 0;
        }
    }
    if (p < end && size >= 16) {
        // The last bytes are read again as the last 16 of the line, the ones
        // already counted masked out, which spares a byte loop on every line.
        static constexpr char TailMask[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
        const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i *>(TailMask + (end - p)));
        const __m128i here
                = _mm_and_si128(mask, _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16)));
        counts = _mm_sub_epi8(counts, _mm_and_si128(mask, _mm_cmpeq_epi8(here, blank)));
        highs = _mm_or_si128(highs, here);
        p = end;
    }
    blanks += sum(counts);
    high = _mm_movemask_epi8(highs);
#endif
    for (; p < end; ++p) {
        blanks += *p == ' ';
        high |= static_cast<unsigned char>(*p) & 0x80;
    }
    return {size - blanks, high == 0};
}

// Splits the blocks of a log into lines for the line rule and feeds the
// scanner, holding no more of a line than a frame line could take.
class LogLines
{
public:
    LogLines(DecodeRun &run, FrameScanner &scanner, bool scanning)
        : m_run(run)
        , m_scanner(scanner)
        , m_scanning(scanning)
    {}

    void feed(QByteArrayView block);
    void finish();

private:
    void segment(const char *p, const char *segmentEnd, bool ends, bool atLf);
    bool takeWholeLine(const char *p, const char *end);
    void scan(const char *p, const char *segmentEnd, bool atLf, bool ends, bool wholeLine, bool taken);
    bool lfOfCrLf(const char *p, const char *segmentEnd, bool atLf) const;
    void append(const char *from, const char *to);
    bool endLine();
    bool markBefore(const char *from, const char *to);

    DecodeRun &m_run;
    FrameScanner &m_scanner;
    bool m_scanning;
    bool m_quiet = true; // the scanner was quiet when last asked
    qint64 m_quietLineEnds = 0; // line ends not yet told to the scanner
    // Blanks are dropped as the bytes stream past: they never count towards
    // a frame, and it keeps a long line of blanks from growing the buffer.
    char m_line[MaxCandidateBytes + 1];
    qsizetype m_kept = 0;
    bool m_tooLong = false;
    bool m_pending = false; // a line has begun and not yet ended
    bool m_afterCr = false; // the last byte of the previous block was a CR
    const char *m_begin = nullptr; // the block being fed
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
        const char *stop = findLineEnd(p, m_end);
        const bool ends = stop < m_end;
        segment(p, stop, ends, ends && *stop == '\n');
        p = ends ? stop + 1 : m_end;
    }
    m_afterCr = block.back() == '\r';
}

void LogLines::segment(const char *p, const char *segmentEnd, bool ends, bool atLf)
{
    const bool wholeLine = ends && !m_pending;
    bool taken = false;
    if (wholeLine) {
        taken = takeWholeLine(p, segmentEnd);
    } else {
        append(p, segmentEnd);
        taken = ends && endLine();
    }
    if (!m_scanning)
        return;
    // Most lines leave a quiet scanner quiet: their ends are only counted,
    // and told to the scanner when it next reads, which spares a call and
    // the scanner's checks on each of them.
    if (m_quiet && ((wholeLine && taken) || !markBefore(p, segmentEnd))) {
        if (ends && !lfOfCrLf(p, segmentEnd, atLf))
            ++m_quietLineEnds;
        return;
    }
    m_scanner.skipQuietLineEnds(std::exchange(m_quietLineEnds, 0));
    scan(p, segmentEnd, ends && atLf, ends, wholeLine, taken);
    m_quiet = m_scanner.quiet();
}

// The LF of a CR LF ends no second line for the scanner.
bool LogLines::lfOfCrLf(const char *p, const char *segmentEnd, bool atLf) const
{
    return atLf && segmentEnd == p && (p > m_begin ? p[-1] == '\r' : m_afterCr);
}

void LogLines::scan(const char *p, const char *segmentEnd, bool atLf, bool ends, bool wholeLine, bool taken)
{
    // What the scanner would find in a frame line is dropped, so it need not
    // read one.
    if (!(wholeLine && taken) && (!m_scanner.quiet() || markBefore(p, segmentEnd)))
        m_scanner.feed(QByteArrayView(p, segmentEnd));
    if (!ends || lfOfCrLf(p, segmentEnd, atLf))
        return;
    if (m_scanner.quiet())
        m_scanner.skipQuietLineEnd();
    else
        m_scanner.endLine(taken);
}

// Most lines of a log lie whole in one block and are told from a frame line
// by their count of bytes that are no blanks alone, without copying them.
bool LogLines::takeWholeLine(const char *p, const char *end)
{
    if (end - p < FrameDigitCount)
        return false;
    const LineBytes line = measureLine(p, end);
    if (line.nonBlank > MaxCandidateBytes || (line.ascii && !IsFrameLineSize(line.nonBlank)))
        return false;
    char *out = m_line;
    for (; p < end; ++p) {
        if (*p != ' ')
            *out++ = *p;
    }
    return m_run.addLineBytes(QByteArrayView(m_line, out - m_line));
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
    const bool taken = !m_tooLong && m_run.addLineBytes(QByteArrayView(m_line, m_kept));
    m_kept = 0;
    m_tooLong = false;
    m_pending = false;
    return taken;
}

bool LogLines::markBefore(const char *from, const char *to)
{
    if (!m_mark || m_mark < from)
        m_mark = FindFrameMark(from, m_end);
    return m_mark < to;
}

void LogLines::finish()
{
    const bool taken = m_pending && endLine();
    if (!m_scanning)
        return;
    m_scanner.skipQuietLineEnds(m_quietLineEnds);
    m_scanner.endLine(taken);
    m_scanner.finish();
}

} // namespace

namespace {

// Hands the device's blocks to lines up to its end; false on a read error,
// with error saying why, and when progress stops the read, with error empty.
bool readBlocks(LogTextReader &reader, LogLines &lines, QString *error, const ReadProgress &progress)
{
    for (;;) {
        const std::optional<QByteArrayView> block = reader.next();
        if (!block) {
            if (error)
                *error = reader.errorString();
            return false;
        }
        if (block->isEmpty())
            return true;
        if (progress && !progress(reader.bytesRead())) {
            if (error)
                error->clear();
            return false;
        }
        lines.feed(*block);
    }
}

std::optional<RunSummary> failedRead(const QString &path, const QString &why, QString *error)
{
    if (error) {
        *error = path.isEmpty() ? QStringLiteral("Cannot read: %1").arg(why)
                                : QStringLiteral("Cannot read %1: %2").arg(path, why);
    }
    return std::nullopt;
}

} // namespace

std::optional<RunSummary> DecodeTelemetryDevice(QIODevice &device, FrameStore &store, QString *error,
                                                ScanMode mode, const ReadProgress &progress)
{
    // Decode into a copy, so that a read that fails half way leaves the
    // store of the earlier run intact.
    FrameStore staged = store;
    DecodeRun run(staged);
    FrameScanner scanner(scanSink(run, mode));
    LogLines lines(run, scanner, mode != ScanMode::LineRuleOnly);
    LogTextReader reader(device);
    if (!readBlocks(reader, lines, error, progress))
        return std::nullopt;
    lines.finish();

    const RunSummary summary = finalSummary(run, scanner, mode);
    store = staged;
    return summary;
}

std::optional<RunSummary> DecodeTelemetryFile(const QString &path, FrameStore &store, QString *error,
                                              ScanMode mode, const ReadProgress &progress,
                                              const RecordingOptions &recording)
{
    QFile file;
    QString reason;
    if (!OpenRegularFile(file, path, &reason))
        return failedRead(path, reason, error);
    std::optional<RunSummary> summary;
    if (LooksLikeRecording(file.peek(RecordingHeadBytes)))
        summary = DecodeRecordingFile(file, store, &reason, recording, progress);
    else
        summary = DecodeTelemetryDevice(file, store, &reason, mode, progress);
    if (!summary && !reason.isEmpty())
        return failedRead(path, reason, error);
    return summary;
}

} // namespace vornak
