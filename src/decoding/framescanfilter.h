// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "linebytes.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The scan rule's fast pre-filter: what the byte reader asks before it wakes
// the frame scanner (FrameScanner), whose rule it shadows. It may let through
// what the scanner then refuses, never the other way round: a frame it hid
// would be lost.
namespace vornak::logbytes {

// Whether the "HI" at p may begin a frame's mark: another "H" follows, right
// after it or after blanks (two blanks may lead anywhere, so they count). A
// quiet scanner reads any other "HI" (the call sign PA3GHI, a line's last
// word) only to forget it at the next character.
inline bool mayBeginMark(const char *p)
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
inline unsigned markMayFollow(const char *p)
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

#if defined(VORNAK_HAVE_AVX2_MASKS)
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
#endif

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

inline quint8 frameByte(char c)
{
    return FrameBytes[static_cast<unsigned char>(c)];
}

// Beyond this many bytes after a mark the scanner is left to judge, so that
// a long line after it is not read twice.
constexpr qsizetype MaxFrameLookahead = 1024;

// Whether 46 digits stand between from and last with nothing that would end a
// frame among them.
bool frameDigitsBefore(const char *from, const char *last);

// Whether 46 digits follow from p on before anything that would end a
// frame or the second line end, the furthest a frame goes; true when end
// comes first, as the scanner must then judge.
bool frameDigitsFollow(const char *p, const char *end);

// Whether a frame can begin at the "HI" at p or after it on its line, which
// ends at lineEnd: 46 digits stand before the scanner's second line end after
// p, the furthest a frame goes, with nothing between them that would end it.
// Most lines with an "HI" hold a broken frame or a word, and need not wake
// the scanner.
bool mayBeginFrame(const char *p, const char *lineEnd, const char *end);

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

// The masks of chunks from p on; crBefore says whether the byte before p is a CR.
using FillMasks = void (*)(const char *p, qsizetype chunks, bool crBefore, ChunkMasks *out);

// The fastest mask maker this processor runs, for what lookout looks out for.
FillMasks fillMasksFor(Lookout lookout);

// The first of the marks a chunk's masks hold; null if none.
inline const char *firstMark(const char *chunk, quint64 marks)
{
    return marks != 0 ? chunk + std::countr_zero(marks) : nullptr;
}

} // namespace vornak::logbytes
