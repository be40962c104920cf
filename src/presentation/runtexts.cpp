// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtexts.h"

#include "decoding/recordingsummary.h"

using namespace Qt::StringLiterals;

namespace vornak {

QString SkippedFramesText(const RunSummary &summary)
{
    if (summary.skipped == 0)
        return {};
    return QStringLiteral("%1 %2 beyond %3 skipped")
            .arg(summary.skipped)
            .arg(summary.skipped == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
            .arg(FrameStore::Capacity);
}

QString ScanHintText(const RunSummary &summary)
{
    if (summary.mode == ScanMode::On || summary.insideLongerLines == 0)
        return {};
    const int own = summary.frames + summary.skipped;
    const int inside = summary.insideLongerLines;
    return QStringLiteral("%1 %2; %3 %4: Options > Scan text for frames")
            .arg(own)
            .arg(own == 1 ? u"frame on a line of its own"_s : u"frames on lines of their own"_s)
            .arg(inside)
            .arg(inside == 1 ? u"inside a longer line"_s : u"inside longer lines"_s);
}

QString FramesFoundText(const RunSummary &summary)
{
    QString text = summary.frames == 1 ? QStringLiteral("1 frame")
                                       : QStringLiteral("%1 frames").arg(summary.frames);
    if (summary.foundByScan > 0)
        text += QStringLiteral(" (%1 found inside longer lines)").arg(summary.foundByScan);
    return text;
}

QString FrameSourceText(const FrameRecord &record)
{
    if (record.FromRecording) {
        return QStringLiteral("Heard at %1 into the recording, confidence %2%3")
                .arg(RecordingTimeText(record.SourceSeconds))
                .arg(record.Confidence, 0, 'f', 1)
                .arg(record.Certain ? QString() : QStringLiteral(" (uncertain)"));
    }
    if (!record.FoundByScan)
        return {};
    QString source = record.SourceText;
    source.replace(u'\n', u" / "_s);
    return QStringLiteral("Found inside line %1: %2").arg(record.SourceLine).arg(source);
}

} // namespace vornak
