// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as a log file: a log whose first block holds NULs and is no
// UTF-16 is refused, the store never holds more than 200 frames, every kept
// frame is well formed, and for a log that is valid UTF-8, Windows-1252,
// UTF-16 or UTF-32 text, the byte reader finds exactly what the text reader
// finds in the same text typed or pasted, with each run of NULs a line end.
// Each 8-bit log is read a second time behind 200 frame lines, so that its
// own frame lines come after the store is full and are only counted, which
// the byte reader decides without building a string.

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/loglines.h"
#include "decoding/logtext.h"
#include "decoding/textrun.h"
#include "decoding/windows1252.h"

#include <QBuffer>
#include <QStringDecoder>

#include <algorithm>
#include <cstdlib>
#include <optional>

using namespace vornak;

namespace {

QByteArray nulRunsAsLineEnds(const QByteArray &bytes)
{
    QByteArray ended;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\0')
            ended += bytes[i];
        else if (i == 0 || bytes[i - 1] != '\0')
            ended += '\n';
    }
    return ended;
}

// The text the log holds, when it has one reading: valid UTF-8 (every
// byte-order mark kept as a character), or Windows-1252 when no line that
// has bytes beyond ASCII is valid UTF-8 once its blanks are gone (the
// reader decides line by line, so only then is the whole log one text).
std::optional<QString> textOf(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i < bytes.size() && bytes[i] != '\r' && bytes[i] != '\n')
            continue;
        QByteArray line = bytes.sliced(start, i - start);
        line.replace(' ', QByteArrayView());
        const bool ascii = std::all_of(line.cbegin(), line.cend(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        QStringDecoder lineDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)lineDecoder(line);
        if (!ascii && !lineDecoder.hasError())
            return std::nullopt;
        start = i + 1;
    }
    return FromWindows1252(bytes);
}

// Decodes log as a file and, when it has one reading as text, as that text:
// both give the same frames and the same count of skipped ones.
void compareFileAndText(QByteArray log)
{
    QBuffer buffer(&log);
    buffer.open(QIODevice::ReadOnly);
    FrameStore store;
    const auto summary = DecodeTelemetryDevice(buffer, store, nullptr);
    const TextEncoding encoding = SniffTextEncoding(log.first(qMin(log.size(), TextSniffBytes)));
    if (encoding == TextEncoding::NotText) {
        if (summary || store.FrameCount() != 0)
            std::abort();
        return;
    }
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

    const QByteArray bytes = nulRunsAsLineEnds(TextFileBytes(log));
    const std::optional<QString> text = textOf(bytes);
    if (!text)
        return;

    FrameStore fromText;
    const RunSummary textSummary = DecodeTelemetryText(*text, fromText);
    if (textSummary.frames != summary->frames || textSummary.skipped != summary->skipped)
        std::abort();
    for (int n = 1; n <= store.FrameCount(); ++n) {
        if (fromText.Frames(n).FrameText != store.Frames(n).FrameText
            || fromText.Frames(n).Values != store.Frames(n).Values)
            std::abort();
    }
}

QByteArray twoHundredFrameLines()
{
    QByteArray lines;
    for (int n = 0; n < FrameStore::Capacity; ++n)
        lines += "HIHI" + QByteArray(46, "0123456789ABCDEF"[n % 16]) + "\n";
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool ready = (InitSunAngleTable(), true);
    (void)ready;
    static const QByteArray fullStore = twoHundredFrameLines();

    const QByteArray log(reinterpret_cast<const char *>(data), qsizetype(size));
    compareFileAndText(log);
    // UTF-16 and UTF-32 are known by the first bytes, which lines put in
    // front would change.
    if (SniffTextEncoding(log.first(qMin(log.size(), TextSniffBytes))) == TextEncoding::Bytes)
        compareFileAndText(fullStore + log);
    return 0;
}
