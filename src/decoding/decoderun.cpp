// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoderun.h"

#include "channeldecoding.h"
#include "lineformat.h"
#include "windows1252.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

bool isLineEnd(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == u'\u2029' || c == u'\u2028';
}

} // namespace

DecodeRun::DecodeRun(FrameStore &store)
    : m_store(store)
{
    m_store.m_frameCount = 0;
}

void DecodeRun::addLine(QStringView rawLine)
{
    // Upper-casing keeps ASCII at one character each, so a pure ASCII line is
    // a frame candidate only at 46 or 50 non-blank characters.
    qsizetype nonBlank = 0;
    bool ascii = true;
    for (QChar c : rawLine) {
        if (c != u' ')
            ++nonBlank;
        if (c.unicode() >= 0x80)
            ascii = false;
    }
    if (ascii && nonBlank != 46 && nonBlank != FrameLineLength)
        return;
    addNormalized(NormalizeLine(rawLine));
}

void DecodeRun::addLineBytes(QByteArrayView bytes)
{
    if (bytes.isEmpty() || bytes.size() > MaxCandidateBytes)
        return;
    if (isAscii(bytes)) {
        if (bytes.size() != 46 && bytes.size() != FrameLineLength)
            return;
        addNormalized(NormalizeLine(QString::fromLatin1(bytes)));
        return;
    }
    // Decided line by line, so logs appended to by programs writing
    // different encodings still read right.
    addNormalized(NormalizeLine(DecodeLineBytes(bytes)));
}

void DecodeRun::addNormalized(const QString &line)
{
    if (!IsFrameLine(line))
        return;
    if (m_store.m_frameCount >= FrameStore::Capacity) {
        ++m_skipped;
        return;
    }
    ++m_store.m_frameCount;
    DecodeFrame(line, m_store.m_slots[FrameStore::slotIndex(m_store.m_frameCount)]);
}

RunSummary DecodeTelemetryText(QStringView text, FrameStore &store)
{
    DecodeRun run(store);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineEnd(text[i].unicode())) {
            run.addLine(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    run.addLine(text.sliced(start));
    return run.summary();
}

std::optional<RunSummary> DecodeTelemetryDevice(QIODevice &device, FrameStore &store,
                                                QString *error)
{
    // Decode into a copy, so that a read that fails half way leaves the
    // store of the earlier run intact.
    FrameStore staged = store;
    DecodeRun run(staged);

    // Blanks are dropped as the bytes stream past: they never count towards
    // a frame, and it keeps a long line of blanks from growing the buffer.
    char line[MaxCandidateBytes + 1];
    qsizetype kept = 0;
    bool tooLong = false;
    auto endLine = [&] {
        if (!tooLong && kept > 0)
            run.addLineBytes(QByteArrayView(line, kept));
        kept = 0;
        tooLong = false;
    };

    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = device.read(buffer.data(), buffer.size());
        if (n < 0) {
            if (error)
                *error = device.errorString();
            return std::nullopt;
        }
        if (n == 0)
            break;
        for (qint64 i = 0; i < n; ++i) {
            const char c = buffer[i];
            // A lone LF ends a line too: logs written on Linux end their lines with it.
            if (c == '\n' || c == '\r') {
                endLine();
            } else if (c != ' ') {
                if (kept < qsizetype(sizeof line))
                    line[kept++] = c;
                else
                    tooLong = true;
            }
        }
    }
    endLine();

    const RunSummary summary = run.summary();
    store = staged;
    return summary;
}

std::optional<RunSummary> DecodeTelemetryFile(const QString &path, FrameStore &store,
                                              QString *error)
{
    QFile file(path);
    auto fail = [&](const QString &reason) -> std::optional<RunSummary> {
        if (error)
            *error = QStringLiteral("Cannot read %1: %2").arg(path, reason);
        return std::nullopt;
    };
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("it is a folder"));
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    QString reason;
    auto summary = DecodeTelemetryDevice(file, store, &reason);
    if (!summary)
        return fail(reason);
    return summary;
}

QString SkippedFramesText(const RunSummary &summary)
{
    if (summary.skipped == 0)
        return {};
    return QStringLiteral("%1 %2 beyond %3 skipped")
            .arg(summary.skipped)
            .arg(summary.skipped == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
            .arg(FrameStore::Capacity);
}
