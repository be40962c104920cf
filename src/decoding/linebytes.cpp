// SPDX-License-Identifier: GPL-3.0-or-later
#include "linebytes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vornak::logbytes {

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

#if defined(VORNAK_HAVE_AVX2_MASKS)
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
#endif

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

} // namespace vornak::logbytes
