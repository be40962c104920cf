// SPDX-License-Identifier: GPL-3.0-or-later
// Any line: normalising twice equals normalising once, a normalised line has
// no blank and no slashed zero, and only 50-character HIHI lines are frames,
// those with a second HIHI in front of their bytes excepted.

#include "decoding/lineformat.h"
#include "decoding/windows1252.h"

#include <cstdlib>

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString line = DecodeLineBytes(QByteArrayView(data, qsizetype(size)));
    const QString once = NormalizeLine(line);
    const QString twice = NormalizeLine(once);
    if (twice != once)
        std::abort();
    if (once.contains(u' ') || once.contains(QChar(0x00D8)))
        std::abort();
    // A line cut short to "HIHI" and 21 bytes gets a second "HIHI" and is no frame.
    if (IsFrameLine(once) != (once.size() == 50 && once.startsWith(u"HIHI") && once.sliced(4, 4) != u"HIHI"))
        std::abort();
    if (IsFrameLine(once) && FrameText(once).size() != 73)
        std::abort();
    return 0;
}
