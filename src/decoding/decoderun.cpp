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
#include <bit>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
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

// A line whose only characters beyond ASCII are slashed zeros in UTF-8, as
// most decoders write a frame's zeros, normalises to its ASCII with "0" for
// them, and the line rule can be asked on that without building strings. The
// count of its characters written to out (room for bytes.size()), or -1 for
// any other line.
qsizetype slashedZerosAsAscii(QByteArrayView bytes, char *out)
{
    qsizetype n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out[n++] = char(b);
        } else if (b == 0xC3 && i + 1 < bytes.size() && (bytes[i + 1] == '\x98' || bytes[i + 1] == '\xB8')) {
            out[n++] = '0';
            ++i;
        } else {
            return -1;
        }
    }
    return n;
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
        char ascii[MaxCandidateBytes];
        const qsizetype size = slashedZerosAsAscii(bytes, ascii);
        if (size >= 0 && !FollowsFrameLineRule(ascii, size))
            return false;
        if (size >= 0 && m_store.m_frameCount >= FrameStore::Capacity) {
            ++m_skipped;
            return true;
        }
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

// Stops early, with more non-blank bytes than a frame line can have, once
// the line is known to hold them: a line of 10 KB of text is not read whole.
LineBytes measureLine(const char *p, const char *end)
{
    const char *const start = p;
    qsizetype blanks = 0;
    int high = 0;
    const qsizetype size = end - p;
#if defined(__SSE2__)
    // Each byte of counts counts the blanks in its place, for 32 rounds.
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
        if (++rounds == 32) {
            blanks += sum(counts);
            counts = zero;
            rounds = 0;
            if (p + 16 - start - blanks > MaxCandidateBytes)
                return {MaxCandidateBytes + 1, true};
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

// A log of short lines costs per line, not per byte: most of its lines are
// too short to be a frame line and hold no frame mark, so they are found in
// bulk, 64 bytes at a time, and only their ends are counted.
constexpr qsizetype ChunkBytes = 64;
// The mark test reads up to three bytes past a chunk; a block's last bytes go
// the careful way, which also keeps an "H" at the block's edge for the next.
constexpr qsizetype ChunkReach = ChunkBytes + 16;

// What a pass over a block's lines looks out for, besides lines long enough
// to be frame lines.
enum class Lookout {
    Nothing, // the line rule's run
    Marks, // frame marks, for a scanner that only counts
    NumberedMarks, // frame marks, and the line ends that number the scanner's lines
};

struct ChunkMasks {
    quint64 ends = 0; // CR or LF
    quint64 marks = 0; // "HI" in either case where mayBeginMark() says a mark may begin
    quint64 counted = 0; // NumberedMarks: the ends the scanner counts, not the LF of a CR LF
    int countedEnds = 0; // its bits
};

// std::popcount without the instruction, which the build does not assume:
// a call into the compiler's library for each chunk.
int bitCount(quint64 x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return int((x * 0x0101010101010101) >> 56);
}

// Whether the "HI" at p may begin a frame's mark: another "H" follows, right
// after it or after blanks (two blanks may lead anywhere, so they count). A
// quiet scanner reads any other "HI" (the call sign PA3GHI, a line's last
// word) only to forget it at the next character.
bool mayBeginMark(const char *p)
{
    auto hOrBlank = [](char c) {
        return IsMarkH(CharCode(c)) || c == ' ';
    };
    return IsMarkH(CharCode(p[2])) || (p[2] == ' ' && hOrBlank(p[3]));
}

#if defined(__SSE2__)
// Of the 16 bytes from p, those that mayBeginMark() says a mark may begin
// with once they are an "HI": an "H" two bytes on, or a blank and then an "H"
// or a blank. Asked only where a chunk holds an "HI", as few do.
unsigned markMayFollow(const char *p)
{
    auto at = [p](int offset) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + offset));
    };
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i h = _mm_set1_epi8('h');
    const __m128i third = at(2);
    const __m128i fourth = at(3);
    const __m128i hOrBlank
            = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(fourth, lowerCase), h), _mm_cmpeq_epi8(fourth, blank));
    return unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(third, lowerCase), h),
                                                   _mm_and_si128(_mm_cmpeq_epi8(third, blank), hOrBlank))));
}
#endif

// The masks of chunks from p on; crBefore says whether the byte before p is a CR.
using FillMasks = void (*)(const char *p, qsizetype chunks, bool crBefore, ChunkMasks *out);

template<Lookout L> void fillMasks(const char *p, qsizetype chunks, bool crBefore, ChunkMasks *out)
{
    for (; chunks > 0; --chunks, p += ChunkBytes, ++out) {
        quint64 crs = 0;
        quint64 lfs = 0;
        quint64 marks = 0;
#if defined(__SSE2__)
        const __m128i lowerCase = _mm_set1_epi8(0x20);
        for (int k = 0; k < ChunkBytes; k += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
            crs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, _mm_set1_epi8('\r'))))) << k;
            lfs |= quint64(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(here, _mm_set1_epi8('\n'))))) << k;
            if constexpr (L != Lookout::Nothing) {
                const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k + 1));
                const __m128i hi
                        = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(here, lowerCase), _mm_set1_epi8('h')),
                                        _mm_cmpeq_epi8(_mm_or_si128(next, lowerCase), _mm_set1_epi8('i')));
                unsigned starts = unsigned(_mm_movemask_epi8(hi));
                if (starts != 0)
                    starts &= markMayFollow(p + k);
                marks |= quint64(starts) << k;
            }
        }
#else
        for (int k = 0; k < ChunkBytes; ++k) {
            crs |= quint64(p[k] == '\r') << k;
            lfs |= quint64(p[k] == '\n') << k;
            if constexpr (L != Lookout::Nothing)
                marks |= quint64(IsMarkH(CharCode(p[k])) && IsMarkI(CharCode(p[k + 1]))
                                 && mayBeginMark(p + k))
                        << k;
        }
#endif
        out->ends = crs | lfs;
        out->marks = marks;
        if constexpr (L == Lookout::NumberedMarks) {
            out->counted = out->ends & ~(lfs & ((crs << 1) | quint64(crBefore)));
            out->countedEnds = bitCount(out->counted);
        }
        crBefore = p[ChunkBytes - 1] == '\r';
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORNAK_HAVE_AVX2_MASKS 1
// markMayFollow() for 32 bytes.
__attribute__((target("avx2"), always_inline)) inline unsigned markMayFollowAvx2(const char *p)
{
    const __m256i lowerCase = _mm256_set1_epi8(0x20);
    const __m256i blank = _mm256_set1_epi8(' ');
    const __m256i h = _mm256_set1_epi8('h');
    const __m256i third = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 2));
    const __m256i fourth = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 3));
    const __m256i hOrBlank = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(fourth, lowerCase), h),
                                             _mm256_cmpeq_epi8(fourth, blank));
    return unsigned(_mm256_movemask_epi8(
            _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(third, lowerCase), h),
                            _mm256_and_si256(_mm256_cmpeq_epi8(third, blank), hOrBlank))));
}

// The same 32 bytes at a time, on the processors that can: the masks are most
// of what a log of short lines costs.
template<Lookout L>
__attribute__((target("avx2,popcnt"))) void fillMasksAvx2(const char *p, qsizetype chunks, bool crBefore,
                                                          ChunkMasks *out)
{
    const __m256i lowerCase = _mm256_set1_epi8(0x20);
    for (; chunks > 0; --chunks, p += ChunkBytes, ++out) {
        quint64 crs = 0;
        quint64 lfs = 0;
        quint64 ends = 0;
        quint64 marks = 0;
        // Both halves in one pass: the loop's own count and jumps were a
        // fifth of the masks' instructions.
#pragma GCC unroll 2
        for (int k = 0; k < ChunkBytes; k += 32) {
            const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k));
            const __m256i cr = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\r'));
            const __m256i lf = _mm256_cmpeq_epi8(here, _mm256_set1_epi8('\n'));
            if constexpr (L == Lookout::NumberedMarks) {
                crs |= quint64(unsigned(_mm256_movemask_epi8(cr))) << k;
                lfs |= quint64(unsigned(_mm256_movemask_epi8(lf))) << k;
            } else {
                ends |= quint64(unsigned(_mm256_movemask_epi8(_mm256_or_si256(cr, lf)))) << k;
            }
            if constexpr (L != Lookout::Nothing) {
                const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + k + 1));
                const __m256i hi = _mm256_and_si256(
                        _mm256_cmpeq_epi8(_mm256_or_si256(here, lowerCase), _mm256_set1_epi8('h')),
                        _mm256_cmpeq_epi8(_mm256_or_si256(next, lowerCase), _mm256_set1_epi8('i')));
                unsigned starts = unsigned(_mm256_movemask_epi8(hi));
                if (starts != 0)
                    starts &= markMayFollowAvx2(p + k);
                marks |= quint64(starts) << k;
            }
        }
        out->marks = marks;
        if constexpr (L == Lookout::NumberedMarks) {
            out->ends = crs | lfs;
            out->counted = out->ends & ~(lfs & ((crs << 1) | quint64(crBefore)));
            out->countedEnds = int(_mm_popcnt_u64(out->counted));
            crBefore = p[ChunkBytes - 1] == '\r';
        } else {
            out->ends = ends;
        }
    }
}
#endif

// measureLine() 32 bytes at a time, its blanks counted from a bit mask: a
// log of lines of 46 to 80 bytes has half of them measured, most in two steps.
__attribute__((target("avx2,popcnt"))) LineBytes measureLineAvx2(const char *p, const char *end)
{
    const char *const start = p;
    const qsizetype size = end - p;
    const __m256i blank = _mm256_set1_epi8(' ');
    qsizetype blanks = 0;
    __m256i highs = _mm256_setzero_si256();
    for (; end - p >= 32; p += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        blanks += _mm_popcnt_u32(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, blank))));
        highs = _mm256_or_si256(highs, here);
        if (p + 32 - start - blanks > MaxCandidateBytes)
            return {MaxCandidateBytes + 1, true};
    }
    unsigned high = unsigned(_mm256_movemask_epi8(highs));
    if (p < end && size >= 32) {
        // The line's last 32 bytes, those already counted left out.
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(end - 32));
        const unsigned fresh = ~0u << (32 - (end - p));
        blanks += _mm_popcnt_u32(unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, blank))) & fresh);
        high |= unsigned(_mm256_movemask_epi8(here)) & fresh;
        p = end;
    }
    for (; p < end; ++p) {
        blanks += *p == ' ';
        high |= static_cast<unsigned char>(*p) & 0x80;
    }
    return {size - blanks, high == 0};
}

template<Lookout L> FillMasks bestFillMasks()
{
#if defined(VORNAK_HAVE_AVX2_MASKS)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return fillMasksAvx2<L>;
#endif
    return fillMasks<L>;
}

FillMasks fillMasksFor(Lookout lookout)
{
    switch (lookout) {
    case Lookout::Nothing:
        return bestFillMasks<Lookout::Nothing>();
    case Lookout::Marks:
        return bestFillMasks<Lookout::Marks>();
    case Lookout::NumberedMarks:
        break;
    }
    return bestFillMasks<Lookout::NumberedMarks>();
}

// The bits of a chunk's bytes from offset on; offset may lie before the
// chunk or at its end.
quint64 bitsFrom(qsizetype offset)
{
    if (offset <= 0)
        return ~quint64(0);
    return offset >= ChunkBytes ? 0 : ~quint64(0) << offset;
}

// Whether two line ends of a chunk hold a line long enough to be a frame line
// between them. Such a line begins at the last end of the chunk's first bytes,
// or there is none.
bool longLineBetween(quint64 ends)
{
    const quint64 early = ends & ((quint64(1) << (ChunkBytes - FrameDigitCount)) - 1);
    if (early == 0)
        return false;
    const int last = 63 - std::countl_zero(early);
    const quint64 later = ends & ~((quint64(2) << last) - 1);
    return later != 0 && std::countr_zero(later) - last - 1 >= FrameDigitCount;
}

// How a byte may stand between a frame's mark and its 46th digit: not at all
// (0), as no digit (1: a blank, the line end, an escape's brackets), or as a
// digit or part of one (2: a hexadecimal digit, an escape's digits, the bytes
// of a slashed zero in either encoding). Other bytes end a frame under way.
constexpr auto FrameBytes = [] {
    std::array<quint8, 256> table{};
    for (int c = 0; c < 256; ++c) {
        if (c >= 0x80 || HexDigit(char32_t(c)) >= 0)
            table[c] = 2;
        else if (c == ' ' || c == '\r' || c == '\n' || c == '<' || c == '>')
            table[c] = 1;
    }
    return table;
}();

quint8 frameByte(char c)
{
    return FrameBytes[static_cast<unsigned char>(c)];
}

// Beyond this many bytes after a mark the scanner is left to judge, so that
// a long line after it is not read twice.
constexpr qsizetype MaxFrameLookahead = 1024;

// Whether 46 digits stand between from and last with nothing that would end a
// frame among them.
bool frameDigitsBefore(const char *from, const char *last)
{
    while (last - from >= FrameDigitCount) {
        // Stretches too short for 46 digits are skipped from their far end.
        const char *q = from + FrameDigitCount - 1;
        while (q >= from && frameByte(*q) != 0)
            --q;
        if (q >= from) {
            from = q + 1;
            continue;
        }
        int digits = 0;
        for (q = from; q < last && frameByte(*q) != 0; ++q) {
            digits += frameByte(*q) >> 1;
            if (digits >= FrameDigitCount)
                return true;
        }
        from = q + 1;
    }
    return false;
}

// Whether a frame can begin at the "HI" at p or after it on its line, which
// ends at lineEnd: 46 digits stand before the scanner's second line end after
// p, the furthest a frame goes, with nothing between them that would end it.
// Most lines with an "HI" hold a broken frame or a word, and need not wake
// the scanner.
bool mayBeginFrame(const char *p, const char *lineEnd, const char *end)
{
    const char *const stop = std::min(end, p + MaxFrameLookahead);
    if (lineEnd >= stop)
        return true; // the rest is the scanner's to judge
    // The LF of a CR LF ends no second line.
    if (stop - lineEnd >= 2 && lineEnd[0] == '\r' && lineEnd[1] == '\n')
        ++lineEnd;
    const char *const last = findLineEnd(lineEnd + 1, stop);
    return last == stop || frameDigitsBefore(p + 1, last);
}

// The first of the marks a chunk's masks hold; null if none.
const char *firstMark(const char *chunk, quint64 marks)
{
    return marks != 0 ? chunk + std::countr_zero(marks) : nullptr;
}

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
    int digits = 0;
    bool lineEnded = false;
    for (; p < m_end; ++p) {
        const quint8 kind = frameByte(*p);
        if (kind == 0)
            return false;
        if (*p == '\r' || *p == '\n') {
            if (std::exchange(lineEnded, true))
                return false;
            // The LF of a CR LF ends no second line.
            if (*p == '\r' && m_end - p >= 2 && p[1] == '\n')
                ++p;
            continue;
        }
        digits += kind >> 1;
        if (digits >= FrameDigitCount)
            return true;
    }
    return true; // the block ends first: the scanner's to judge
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
    const Lookout lookout = mode == ScanMode::LineRuleOnly ? Lookout::Nothing
            : mode == ScanMode::On                         ? Lookout::NumberedMarks
                                                           : Lookout::Marks;
    LogLines lines(run, scanner, lookout);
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
    const bool namedLikeRecording = NamedLikeRecording(path);
    if (LooksLikeRecording(file.peek(RecordingHeadBytes)))
        summary = DecodeRecordingFile(file, store, &reason, recording, progress);
    else if (namedLikeRecording && file.size() == 0)
        return EmptyRecording(store);
    else
        summary = DecodeTelemetryDevice(file, store, &reason, mode, progress);
    if (!summary && !reason.isEmpty()) {
        // A log called pass.wav is read as the log it is; a file called so
        // that is neither was meant as a recording.
        if (namedLikeRecording && file.size() > 0 && reason == QStringView(NotTextReason))
            reason = u"it is no recording this program can read (WAV, FLAC, OGG, Opus, MP3), nor a text file"_s;
        return failedRead(path, reason, error);
    }
    return summary;
}

} // namespace vornak
