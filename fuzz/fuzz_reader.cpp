// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a log file: the store never holds more than 200 frames, every
// kept frame is well formed, and for ASCII logs the byte reader finds exactly
// what the text reader finds in the same text.

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"

#include <QBuffer>

#include <algorithm>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (InitSunAngleTable(), true);
    (void)ready;

    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    if (!summary)
        std::abort();
    if (store.FrameCount() > FrameStore::Capacity || summary->frames != store.FrameCount()
        || summary->skipped < 0 || (summary->skipped > 0 && summary->frames != FrameStore::Capacity))
        std::abort();
    for (int n = 1; n <= store.FrameCount(); ++n) {
        const QString &text = store.Frames(n).FrameText;
        if (text.size() != 73 || !text.startsWith(u"HIHI "))
            std::abort();
    }

    const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
        FrameStore fromText;
        const RunSummary textSummary = DecodeTelemetryText(QString::fromLatin1(bytes), fromText);
        if (textSummary.frames != summary->frames || textSummary.skipped != summary->skipped)
            std::abort();
        for (int n = 1; n <= store.FrameCount(); ++n) {
            if (fromText.Frames(n).FrameText != store.Frames(n).FrameText
                || fromText.Frames(n).Values != store.Frames(n).Values)
                std::abort();
        }
    }
    return 0;
}
