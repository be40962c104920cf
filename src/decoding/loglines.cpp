// SPDX-License-Identifier: GPL-3.0-or-later
#include "loglines.h"

#include "framescanfilter.h"
#include "linebytes.h"
#include "logtext.h"

#include <algorithm>
#include <bit>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornak {

using namespace logbytes;

namespace {

// Splits the blocks of a log into lines for the line rule and feeds the
// scanner, holding no more of a line than a frame line could take.
class LogLines
{
public:
    LogLines(DecodeRun &run, FrameScanner &scanner, Lookout lookout)
        : m_run(run)
        , m_scanner(scanner)
        , m_scanning(lookout != Lookout::Nothing)
        , m_lookout(lookout)
        , m_fillMasks(fillMasksFor(lookout))
    {}

    void feed(QByteArrayView block);
    void finish();

private:
    const char *passPlainLines(const char *p);
    template<Lookout L> const char *passPlainLines(const char *p);
    struct Pass {
        const char *line; // where the line being looked at begins
        // The "HI"s of the line in the chunk before, when it goes on past it.
        const char *openChunk = nullptr;
        quint64 openMarks = 0;
        const char *lineEnd = nullptr; // where the line it stopped at ends, when known
        // With lineEnd, the line's first "HI" that may begin a mark, or
        // lineEnd if it holds none: what markBefore() would look up.
        const char *lineMark = nullptr;
        qint64 lineEnds = 0;
    };
    template<Lookout L>
    bool passChunk(const char *chunk, const ChunkMasks &masks, quint64 from, Pass &pass) const;
    template<Lookout L>
    bool passLinesOfChunk(const char *chunk, const ChunkMasks &masks, quint64 from, Pass &pass) const;
    const char *endPass(const Pass &pass);
    const ChunkMasks *masksFrom(qsizetype index);
    void fillGroup(qsizetype first);
    static void keepOpenMarks(const char *chunk, quint64 marks, Pass &pass);
    bool mayBeginFrameAt(const char *chunk, const char *mark, int at) const;
    bool lineMayBeginFrame(const char *lineEnd) const;
    const char *findMarkStart(const char *p, const char *lineEnd) const;
    bool frameMayFollowMark(const char *p) const;
    void segment(const char *p, const char *segmentEnd, bool ends, bool atLf);
    bool takeWholeLine(const char *p, const char *end);
    LineBytes measure(const char *p, const char *end) const;
    bool wholeLineMayBeFrameLine(const char *p, const char *end) const;
    std::optional<bool> skippedFrameLine(const char *p, const char *end, const LineBytes &line);
    void scan(const char *p, const char *segmentEnd, bool atLf, bool ends, bool wholeLine, bool taken);
    bool lfOfCrLf(const char *p, const char *segmentEnd, bool atLf) const;
    void append(const char *from, const char *to);
    bool endLine();
    bool markBefore(const char *from, const char *to);
    void lookUpMark(const char *from, const char *to);
    bool markFromMasks(const char *from, const char *to);
    const char *findMark(const char *from, const char *to) const;

    DecodeRun &m_run;
    FrameScanner &m_scanner;
    bool m_scanning;
    Lookout m_lookout;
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
    const char *m_passEnd = nullptr; // the end of the line a pass stopped at, when it knew it
    // The masks of a few chunks, made together: a pass often ends inside a
    // chunk and the next begins there.
    static constexpr qsizetype GroupChunks = 8;
    FillMasks m_fillMasks;
#if defined(VORNAK_HAVE_AVX2_MASKS)
    bool m_avx2 = __builtin_cpu_supports("avx2");
#endif
    qsizetype m_chunks = 0; // of the block, those far enough from its end
    qsizetype m_groupFirst = -GroupChunks - 1; // none yet
    ChunkMasks m_group[GroupChunks];
};

void LogLines::feed(QByteArrayView block)
{
    m_begin = block.data();
    m_end = m_begin + block.size();
    m_mark = nullptr;
    m_chunks = block.size() >= ChunkReach ? (block.size() - ChunkReach) / ChunkBytes + 1 : 0;
    m_groupFirst = -GroupChunks - 1;
    const char *p = m_begin;
    while (p < m_end) {
        if (!m_pending && m_quiet) {
            p = passPlainLines(p);
            if (p == m_end)
                break;
        }
        // A lone LF ends a line too: logs written on Linux end their lines
        // with it. CR and CR LF end lines as well.
        const char *stop = m_passEnd ? m_passEnd : findLineEnd(p, m_end);
        m_passEnd = nullptr;
        const bool ends = stop < m_end;
        segment(p, stop, ends, ends && *stop == '\n');
        p = ends ? stop + 1 : m_end;
    }
    m_afterCr = block.back() == '\r';
}

const char *LogLines::passPlainLines(const char *p)
{
    switch (m_lookout) {
    case Lookout::Nothing:
        return passPlainLines<Lookout::Nothing>(p);
    case Lookout::Marks:
        return passPlainLines<Lookout::Marks>(p);
    case Lookout::NumberedMarks:
        break;
    }
    return passPlainLines<Lookout::NumberedMarks>(p);
}

// Passes the whole lines from p, a line's start, that the line rule cannot
// take (shorter than a frame line's digits) and a quiet scanner would not
// wake on, counting their ends for the scanner's line numbers when it gives
// them. Returns the start of the first line that may matter, or of the line
// that reaches the block's last bytes.
template<Lookout L> const char *LogLines::passPlainLines(const char *p)
{
    Pass pass{p};
    for (qsizetype index = (p - m_begin) / ChunkBytes; index < m_chunks;) {
        const ChunkMasks *masks = masksFrom(index);
        const qsizetype groupEnd = std::min(m_groupFirst + GroupChunks, m_chunks);
        for (; index < groupEnd; ++index, ++masks) {
            const char *const chunk = m_begin + index * ChunkBytes;
            const quint64 from = bitsFrom(pass.line - chunk);
            if (!passChunk<L>(chunk, *masks, from, pass) && !passLinesOfChunk<L>(chunk, *masks, from, pass))
                return endPass(pass);
            // The line still open at the chunk's end, long enough to be read
            // for the line rule: its end, and for a scanner its "HI"s, are
            // looked up in the next chunk's masks if it began in this one.
            if (chunk + ChunkBytes - pass.line >= FrameDigitCount && pass.line < chunk)
                return endPass(pass);
        }
    }
    return endPass(pass);
}

const char *LogLines::endPass(const Pass &pass)
{
    m_passEnd = pass.lineEnd;
    if (pass.lineMark)
        m_mark = pass.lineMark;
    m_quietLineEnds += pass.lineEnds;
    return pass.line;
}

// Most chunks of a log of short lines hold no line long enough to be a frame
// line, and no "HI" but perhaps in the line still open at their end; their
// lines are passed together. False, with nothing passed, for any other.
template<Lookout L>
bool LogLines::passChunk(const char *chunk, const ChunkMasks &masks, quint64 from, Pass &pass) const
{
    const quint64 ends = masks.ends & from;
    const quint64 marks = L == Lookout::Nothing ? 0 : masks.marks & from;
    if (ends == 0) {
        keepOpenMarks(chunk, marks, pass);
        return true;
    }
    const int last = 63 - std::countl_zero(ends);
    if ((pass.openMarks | (marks & ((quint64(1) << last) - 1))) != 0)
        return false;
    if (chunk + std::countr_zero(ends) - pass.line >= FrameDigitCount || longLineBetween(ends))
        return false;
    if constexpr (L == Lookout::NumberedMarks)
        pass.lineEnds += from == ~quint64(0) ? masks.countedEnds : bitCount(masks.counted & from);
    pass.line = chunk + last + 1;
    keepOpenMarks(chunk, marks, pass);
    return true;
}

// The "HI"s of a line that goes on past the chunk are looked at only if the
// line ends short of a frame line's size: most that do not are frame lines.
void LogLines::keepOpenMarks(const char *chunk, quint64 marks, Pass &pass)
{
    // Without branches: whether a chunk holds an "HI" is hard to foretell.
    const bool first = pass.openMarks == 0;
    pass.openChunk = first ? chunk : pass.openChunk;
    pass.openMarks = first ? marks : pass.openMarks;
}

// The chunk's lines one by one, from the pass's line on. False when one may
// matter, which the pass then begins with.
template<Lookout L>
bool LogLines::passLinesOfChunk(const char *chunk, const ChunkMasks &masks, quint64 from, Pass &pass) const
{
    quint64 marks = L == Lookout::Nothing ? 0 : masks.marks & from;
    for (quint64 ends = masks.ends & from; ends != 0; ends &= ends - 1) {
        const int at = std::countr_zero(ends);
        pass.lineEnd = chunk + at;
        const quint64 inLine = marks & ~bitsFrom(at);
        if (chunk + at - pass.line >= FrameDigitCount) {
            // Long enough to be a frame line, it is told from one by its
            // count of bytes that are no blanks; a log of lines of noise has
            // one in two such lines, and most need nothing more.
            if ((pass.openMarks | inLine) != 0 || wholeLineMayBeFrameLine(pass.line, chunk + at)) {
                if constexpr (L != Lookout::Nothing) {
                    const char *mark = pass.openMarks != 0 ? firstMark(pass.openChunk, pass.openMarks)
                                                           : firstMark(chunk, inLine);
                    pass.lineMark = mark ? mark : pass.lineEnd;
                }
                return false;
            }
        } else if ((pass.openMarks | inLine) != 0) {
            const char *mark = pass.openMarks != 0 ? firstMark(pass.openChunk, pass.openMarks) : nullptr;
            if (!mark)
                mark = firstMark(chunk, inLine);
            if (mark && mayBeginFrameAt(chunk, mark, at))
                return false;
        }
        pass.lineEnd = nullptr;
        if constexpr (L == Lookout::NumberedMarks)
            pass.lineEnds += (masks.counted >> at) & 1;
        pass.line = chunk + at + 1;
        pass.openMarks = 0;
        marks &= bitsFrom(at + 1);
    }
    keepOpenMarks(chunk, marks, pass);
    return true;
}

// The masks of the chunk at index and of those after it in its group.
const ChunkMasks *LogLines::masksFrom(qsizetype index)
{
    if (quint64(index - m_groupFirst) >= quint64(GroupChunks))
        fillGroup(index);
    return m_group + (index - m_groupFirst);
}

void LogLines::fillGroup(qsizetype first)
{
    m_groupFirst = first;
    const char *chunk = m_begin + first * ChunkBytes;
    m_fillMasks(chunk, std::min(GroupChunks, m_chunks - first),
                chunk > m_begin ? chunk[-1] == '\r' : m_afterCr, m_group);
}

// mayBeginFrame() for the mark of a line shorter than a frame line, which
// ends at byte at of the chunk. A frame from it goes on over the line end,
// and its line holds no more of its digits than of its bytes after the mark:
// the rest must come first on the next line. What most broken frames meet
// there is a word or a time stamp.
bool LogLines::mayBeginFrameAt(const char *chunk, const char *mark, int at) const
{
    const char *const lineEnd = chunk + at;
    // The LF of a CR LF ends no second line.
    const char *next = lineEnd + 1 + int(lineEnd[0] == '\r' && lineEnd[1] == '\n');
    for (qsizetype need = FrameDigitCount - (lineEnd - mark - FrameMark.size()); need > 0; ++next) {
        if (next == m_end)
            return true; // the scanner's to judge
        const quint8 kind = frameByte(*next);
        if (kind == 0 || *next == '\r' || *next == '\n')
            return false;
        need -= kind >> 1;
    }
    return true;
}

#if defined(VORNAK_HAVE_AVX2_MASKS)
// findMarkStart() 32 bytes at a time, as far as stop: the first place from
// p on that may begin a mark, or where it stopped looking.
__attribute__((target("avx2"))) const char *findMarkStartAvx2(const char *p, const char *stop)
{
    const __m256i lowerCase = _mm256_set1_epi8(0x20);
    for (; stop - p >= 32; p += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 1));
        unsigned starts = unsigned(_mm256_movemask_epi8(_mm256_and_si256(
                _mm256_cmpeq_epi8(_mm256_or_si256(here, lowerCase), _mm256_set1_epi8('h')),
                _mm256_cmpeq_epi8(_mm256_or_si256(next, lowerCase), _mm256_set1_epi8('i')))));
        if (starts != 0)
            starts &= markMayFollowAvx2(p);
        if (starts != 0)
            return p + std::countr_zero(starts);
    }
    return p;
}
#endif

// The first "HI" from p on, before lineEnd, that mayBeginMark() says may
// begin a mark; lineEnd if none. A line of kilobytes of noise holds an "HI"
// every few hundred bytes, and looking at each one by one cost more than the
// line rule's whole read of such a line.
const char *LogLines::findMarkStart(const char *p, const char *lineEnd) const
{
#if defined(VORNAK_HAVE_AVX2_MASKS)
    // markMayFollowAvx2() reads up to 35 bytes from where it looks.
    if (m_avx2 && m_end - p > 35)
        p = findMarkStartAvx2(p, std::min(lineEnd, m_end - 35));
#endif
#if defined(__SSE2__)
    // markMayFollow() reads up to 19 bytes from where it looks.
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    for (; lineEnd - p >= 16 && m_end - p >= 19; p += 16) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
        unsigned starts = unsigned(_mm_movemask_epi8(
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, lowerCase), _mm_set1_epi8('h')),
                              _mm_cmpeq_epi8(_mm_or_si128(next, lowerCase), _mm_set1_epi8('i')))));
        if (starts != 0)
            starts &= markMayFollow(p);
        if (starts != 0)
            return p + std::countr_zero(starts);
    }
#endif
    for (; p < lineEnd; ++p) {
        // Too near the block's end to tell: the scanner is left to judge.
        if (m_end - p < 4)
            return p;
        if (IsMarkH(CharCode(p[0])) && IsMarkI(CharCode(p[1])) && mayBeginMark(p))
            return p;
    }
    return lineEnd;
}

// Whether a frame may follow the mark that begins at p: past the mark's
// letters and blanks, 46 digits before anything that would end a frame or
// the second line end, the furthest a frame goes.
bool LogLines::frameMayFollowMark(const char *p) const
{
    while (p < m_end && (IsMarkH(CharCode(*p)) || IsMarkI(CharCode(*p)) || *p == ' '))
        ++p;
    if (m_end - p < FrameDigitCount)
        return true;
    // A digit takes a byte at least, and most marks in noise meet a word
    // within a few bytes, found soonest from the far end.
    for (const char *q = p + FrameDigitCount - 1; q >= p; --q) {
        if (frameByte(*q) == 0)
            return false;
    }
    return frameDigitsFollow(p, m_end);
}

// For a whole line whose first "HI" markBefore() found: whether one of its
// "HI"s may begin a frame's mark with a frame after it. A line within a
// frame's reach of that "HI" is looked at as a whole; in a longer one each
// mark is looked at only as far as a frame from it would go, so that a line
// of kilobytes is read once rather than handed whole to the scanner.
bool LogLines::lineMayBeginFrame(const char *lineEnd) const
{
    if (lineEnd - m_mark < MaxFrameLookahead) {
        for (const char *q = m_mark; lineEnd - q >= 2; q = FindFrameMark(q + 1, lineEnd)) {
            if (IsMarkI(CharCode(q[1])) && mayBeginMark(q))
                return mayBeginFrame(q, lineEnd, m_end);
        }
        return false;
    }
    for (const char *q = findMarkStart(m_mark, lineEnd); q < lineEnd; q = findMarkStart(q + 1, lineEnd)) {
        if (frameMayFollowMark(q))
            return true;
    }
    return false;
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
    if (m_quiet
        && ((wholeLine && taken) || !markBefore(p, segmentEnd)
            || (wholeLine && !lineMayBeginFrame(segmentEnd)))) {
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

LineBytes LogLines::measure(const char *p, const char *end) const
{
#if defined(VORNAK_HAVE_AVX2_MASKS)
    if (m_avx2)
        return measureLineAvx2(p, end);
#endif
    return measureLine(p, end);
}

// Whether the whole line from p to end may be a frame line, as
// takeWholeLine() tells it before it reads the line.
bool LogLines::wholeLineMayBeFrameLine(const char *p, const char *end) const
{
    const LineBytes line = measure(p, end);
    return !line.ascii || IsFrameLineSize(line.nonBlank);
}

// Most lines of a log lie whole in one block and are told from a frame line
// by their count of bytes that are no blanks alone, without copying them.
bool LogLines::takeWholeLine(const char *p, const char *end)
{
    if (end - p < FrameDigitCount)
        return false;
    const LineBytes line = measure(p, end);
    if (line.nonBlank > MaxCandidateBytes || (line.ascii && !IsFrameLineSize(line.nonBlank)))
        return false;
    if (m_run.storeFull()) {
        if (const std::optional<bool> skipped = skippedFrameLine(p, end, line))
            return *skipped;
    }
    char *out = m_line;
    for (; p < end; ++p) {
        if (*p != ' ')
            *out++ = *p;
    }
    return m_run.addLineBytes(QByteArrayView(m_line, out - m_line));
}

// Frame lines past the store's capacity are only counted, and the rule reads
// no more of a line than its count of characters and the first eight (the
// mark, and the mark it must not be followed by): only those are picked out
// of the blanks, with slashed zeros in UTF-8 as the "0" they normalise to.
// Nothing for a line with other bytes beyond ASCII, which is read in full.
std::optional<bool> LogLines::skippedFrameLine(const char *p, const char *end, const LineBytes &line)
{
    char head[2 * FrameMark.size()];
    qsizetype chars = 0;
    for (; p < end && (!line.ascii || chars < qsizetype(sizeof head)); ++p) {
        char c = *p;
        if (c == ' ')
            continue;
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (end - p < 2 || c != '\xC3' || (p[1] != '\x98' && p[1] != '\xB8'))
                return std::nullopt;
            c = '0';
            ++p;
        }
        if (chars < qsizetype(sizeof head))
            head[chars] = c;
        ++chars;
    }
    if (!FollowsFrameLineRule(head, line.ascii ? line.nonBlank : chars))
        return false;
    m_run.skipFrameLines(1);
    return true;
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

// Most lines it is asked about were passed by a pass that already knew where
// their "HI"s are; the look-up is for the others, and out of line.
inline bool LogLines::markBefore(const char *from, const char *to)
{
    if (!m_mark || m_mark < from) [[unlikely]]
        lookUpMark(from, to);
    return m_mark < to;
}

void LogLines::lookUpMark(const char *from, const char *to)
{
    if (!markFromMasks(from, to))
        m_mark = findMark(from, to);
}

// The first "HI" from from on, read no further than the line ending at to: a
// line further on may be passed by in bulk. For the piece of a line at the
// block's end, an "H" at its end may begin one.
const char *LogLines::findMark(const char *from, const char *to) const
{
    if (to == m_end)
        return FindFrameMark(from, m_end);
    const char *const mark = FindFrameMark(from, to + 1);
    return mark < to ? mark : to;
}

// A line that lies in the chunks a pass reads has its "HI"s told by their
// masks, which spares reading it again. False for any other.
bool LogLines::markFromMasks(const char *from, const char *to)
{
    const qsizetype first = (from - m_begin) / ChunkBytes;
    const qsizetype last = (to - m_begin) / ChunkBytes;
    if (last >= m_chunks || last - first >= GroupChunks)
        return false;
    // The masks of the chunks after the line are what the next pass reads.
    if (first < m_groupFirst || last >= m_groupFirst + GroupChunks)
        fillGroup(first);
    // The first "HI" is looked for past the line, to the group's end: the
    // long lines after it that a pass stops at, one by one in a log of long
    // lines, then need nothing but a look at where that is.
    const qsizetype groupEnd = std::min(m_groupFirst + GroupChunks, m_chunks);
    m_mark = m_begin + groupEnd * ChunkBytes;
    for (qsizetype index = first; index < groupEnd; ++index) {
        const char *const chunk = m_begin + index * ChunkBytes;
        const quint64 marks = m_group[index - m_groupFirst].marks & bitsFrom(from - chunk);
        if (marks != 0) {
            m_mark = chunk + std::countr_zero(marks);
            break;
        }
    }
    return true;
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

// Hands the device's blocks to lines up to its end, a read error or a stop
// by the progress.
RunResult::State readBlocks(LogTextReader &reader, LogLines &lines, const ReadProgress &progress)
{
    for (;;) {
        const std::optional<QByteArrayView> block = reader.next();
        if (!block)
            return RunResult::State::Failed;
        if (block->isEmpty())
            return RunResult::State::Done;
        if (progress && !progress(reader.bytesRead()))
            return RunResult::State::Cancelled;
        lines.feed(*block);
    }
}

} // namespace

RunResult DecodeTelemetryDevice(QIODevice &device, FrameStore &store, QString *error, ScanMode mode,
                                const ReadProgress &progress)
{
    // Decode into a copy, so that a read that fails half way leaves the
    // store of the earlier run intact.
    FrameStore staged = store;
    DecodeRun run(staged);
    FrameScanner scanner(ScanSink(run, mode));
    const Lookout lookout = mode == ScanMode::LineRuleOnly ? Lookout::Nothing
            : mode == ScanMode::On                         ? Lookout::NumberedMarks
                                                           : Lookout::Marks;
    LogLines lines(run, scanner, lookout);
    LogTextReader reader(device);
    switch (readBlocks(reader, lines, progress)) {
    case RunResult::State::Done:
        break;
    case RunResult::State::Cancelled:
        return RunResult::cancelled();
    case RunResult::State::Failed:
        if (error)
            *error = reader.errorString();
        return RunResult::failed(reader.errorString());
    }
    lines.finish();

    const RunSummary summary = FinalSummary(run, scanner, mode);
    store = staged;
    return summary;
}

} // namespace vornak
