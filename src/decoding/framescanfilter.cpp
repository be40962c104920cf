// SPDX-License-Identifier: GPL-3.0-or-later
#include "framescanfilter.h"

#include <algorithm>
#include <utility>

namespace vornak::logbytes {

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

bool frameDigitsFollow(const char *p, const char *end)
{
    int digits = 0;
    bool lineEnded = false;
    for (; p < end; ++p) {
        const quint8 kind = frameByte(*p);
        if (kind == 0)
            return false;
        if (*p == '\r' || *p == '\n') {
            if (std::exchange(lineEnded, true))
                return false;
            // The LF of a CR LF ends no second line.
            if (*p == '\r' && end - p >= 2 && p[1] == '\n')
                ++p;
            continue;
        }
        digits += kind >> 1;
        if (digits >= FrameDigitCount)
            return true;
    }
    return true;
}

namespace {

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

#if defined(VORNAK_HAVE_AVX2_MASKS)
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

template<Lookout L> FillMasks bestFillMasks()
{
#if defined(VORNAK_HAVE_AVX2_MASKS)
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt"))
        return fillMasksAvx2<L>;
#endif
    return fillMasks<L>;
}

} // namespace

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

} // namespace vornak::logbytes
