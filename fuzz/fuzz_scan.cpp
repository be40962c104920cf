// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a log file, decoded with scan mode on and off: the frames of
// the line rule are all there with the scan, in their order, the scan adds
// exactly what the run without it counted, nothing it keeps grows with the
// input, and for ASCII logs the text run finds the same as the file run.

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/loglines.h"
#include "decoding/textrun.h"

#include <QBuffer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

using namespace vornak;

namespace {

std::optional<RunSummary> decode(QByteArray &bytes, FrameStore &store, ScanMode mode)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return DecodeTelemetryDevice(buffer, store, nullptr, mode);
}

QStringList framesOf(const FrameStore &store, bool ownLinesOnly)
{
    QStringList frames;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        if (!ownLinesOnly || !store.Frames(n).FoundByScan)
            frames << store.Frames(n).FrameText;
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (InitSunAngleTable(), true);
    (void)ready;

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    FrameStore off;
    FrameStore on;
    const auto lineRule = decode(bytes, off, ScanMode::Off);
    const auto scan = decode(bytes, on, ScanMode::On);
    // A log that is no text is refused whatever the mode.
    if (!lineRule != !scan)
        std::abort();
    if (!lineRule)
        return 0;

    if (scan->frames != on.FrameCount() || scan->frames > FrameStore::Capacity
        || (scan->skipped > 0 && scan->frames != FrameStore::Capacity))
        std::abort();
    if (scan->insideLongerLines != lineRule->insideLongerLines || lineRule->foundByScan != 0
        || scan->frames + scan->skipped != lineRule->frames + lineRule->skipped + lineRule->insideLongerLines)
        std::abort();

    // With fewer than 200 frames the scan keeps all of the line rule's; past
    // that, the ones it keeps are the first of them.
    const QStringList own = framesOf(off, false);
    const QStringList ownInScan = framesOf(on, true);
    if (ownInScan != own.first(ownInScan.size())
        || (scan->frames < FrameStore::Capacity && ownInScan.size() != own.size()))
        std::abort();

    int found = 0;
    for (int n = 1; n <= on.FrameCount(); ++n) {
        const FrameRecord &record = on.Frames(n);
        if (record.FrameText.size() != 73 || !record.FrameText.startsWith(u"HIHI "))
            std::abort();
        if (record.FoundByScan) {
            ++found;
            // Escapes and blanks aside, a frame's source is "HIHI" and 46 digits.
            if (record.SourceText.size() > 600 || record.SourceLine < 1)
                std::abort();
        }
    }
    if (found != scan->foundByScan)
        std::abort();

    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        // A run of NULs ends a line, as a line end does.
        static const QRegularExpression nulRun(QStringLiteral("\\x{0}+"));
        const QString logText = QString::fromLatin1(bytes).replace(nulRun, QStringLiteral("\n"));
        FrameStore fromText;
        const RunSummary text = DecodeTelemetryText(logText, fromText, ScanMode::On);
        if (text.frames != scan->frames || text.skipped != scan->skipped
            || text.foundByScan != scan->foundByScan || framesOf(fromText, false) != framesOf(on, false))
            std::abort();
    }
    return 0;
}
