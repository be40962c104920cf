// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lineformat.h"

#include <QtGlobal>

#include <bit>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORNAK_HAVE_AVX2_MASKS 1
#endif

// The byte reader's measures of lines as they stream past: where a line
// ends, how many non-blank bytes it holds, which lines a chunk's line ends
// leave room for.
namespace vornak::logbytes {

// A frame line has 50 characters once its blanks are gone, and no character
// takes more than four bytes, so a line with more non-blank bytes than this
// cannot be a frame and need not be kept while it streams past.
constexpr qsizetype MaxCandidateBytes = 4 * FrameLineLength;

// The first CR or LF from p on, or end.
const char *findLineEnd(const char *p, const char *end);

struct LineBytes {
    qsizetype nonBlank = 0;
    bool ascii = true;
};

// Stops early, with more non-blank bytes than a frame line can have, once
// the line is known to hold them: a line of 10 KB of text is not read whole.
LineBytes measureLine(const char *p, const char *end);

#if defined(VORNAK_HAVE_AVX2_MASKS)
// measureLine() 32 bytes at a time, its blanks counted from a bit mask: a
// log of lines of 46 to 80 bytes has half of them measured, most in two steps.
__attribute__((target("avx2,popcnt"))) LineBytes measureLineAvx2(const char *p, const char *end);
#endif

// A log of short lines costs per line, not per byte: most of its lines are
// too short to be a frame line and hold no frame mark, so they are found in
// bulk, 64 bytes at a time, and only their ends are counted.
constexpr qsizetype ChunkBytes = 64;
// The mark test reads up to three bytes past a chunk; a block's last bytes go
// the careful way, which also keeps an "H" at the block's edge for the next.
constexpr qsizetype ChunkReach = ChunkBytes + 16;

// std::popcount without the instruction, which the build does not assume:
// a call into the compiler's library for each chunk.
inline int bitCount(quint64 x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return int((x * 0x0101010101010101) >> 56);
}

// The bits of a chunk's bytes from offset on; offset may lie before the
// chunk or at its end.
inline quint64 bitsFrom(qsizetype offset)
{
    if (offset <= 0)
        return ~quint64(0);
    return offset >= ChunkBytes ? 0 : ~quint64(0) << offset;
}

// Whether two line ends of a chunk hold a line long enough to be a frame line
// between them. Such a line begins at the last end of the chunk's first bytes,
// or there is none.
bool longLineBetween(quint64 ends);

} // namespace vornak::logbytes
