// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoderun.h"

#include "channeldecoding.h"
#include "linebytes.h"
#include "textlines.h"
#include "windows1252.h"

#include <algorithm>

namespace vornak {

using logbytes::MaxCandidateBytes;
using namespace textlines;

namespace {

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

// Slots are reused run after run: where the frame before came from must not
// stay with a frame of a log (a recording's uncertain mark did).
void DecodeRun::forgetSource(FrameRecord &record)
{
    record.FoundByScan = false;
    record.SourceLine = 0;
    record.SourceText.clear();
    record.FromRecording = false;
    record.SourceSeconds = 0;
    record.Confidence = 0;
    record.Certain = true;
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
    forgetSource(record);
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
    forgetSource(record);
    record.FoundByScan = true;
    record.SourceLine = frame.sourceLine;
    record.SourceText = std::move(frame.sourceText);
}

// With scan mode off the scanner still runs, only counting, so that a run can
// tell how many frames a scan would add.
FrameScanner::Sink ScanSink(DecodeRun &run, ScanMode mode)
{
    if (mode != ScanMode::On)
        return {};
    return [&run](FoundFrame &&frame) {
        run.addFoundFrame(std::move(frame));
    };
}

RunSummary FinalSummary(const DecodeRun &run, const FrameScanner &scanner, ScanMode mode)
{
    RunSummary summary = run.summary();
    summary.insideLongerLines = scanner.found();
    summary.mode = mode;
    return summary;
}

} // namespace vornak
