// SPDX-License-Identifier: GPL-3.0-or-later
#include "runtexts.h"

#include "decoding/recordingsummary.h"

using namespace Qt::StringLiterals;

namespace vornak {

// The text is empty when nothing was skipped; the count is set against FrameStore::Capacity and is
// singular only for exactly 1.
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
    // The hint is empty with scan mode on or nothing inside longer lines; own counts skipped
    // frames too, so frames 1, skipped 0 and one inside reads "1 frame on a line of its own; 1
    // inside a longer line: ...".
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
    // The count is singular only for exactly 1, so 0 gives "0 frames"; the scan count is added
    // only when above 0.
    QString text = summary.frames == 1 ? QStringLiteral("1 frame")
                                       : QStringLiteral("%1 frames").arg(summary.frames);
    if (summary.foundByScan > 0)
        text += QStringLiteral(" (%1 found inside longer lines)").arg(summary.foundByScan);
    return text;
}

QString RecordingTimeText(double seconds)
{
    // Negative seconds become 0 and fractions are dropped: 3725.9 gives "1:02:05"; minutes are
    // padded only behind hours, so 125 gives "2:05".
    const auto whole = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3")
                .arg(hours)
                .arg(minutes, 2, 10, QLatin1Char('0'))
                .arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString UncertainFramesText(const RecordingSummary &summary)
{
    if (summary.uncertain.isEmpty() || summary.uncertainTaken)
        return {};
    QStringList frames;
    // Each frame becomes its time and text, and the frames are joined by commas.
    for (const RecordedFrame &frame : summary.uncertain)
        frames << RecordingTimeText(frame.seconds) + QLatin1Char(' ') + frame.text;
    const qsizetype n = summary.uncertain.size();
    return QStringLiteral("%1 uncertain %2 not taken: %3")
            .arg(n)
            .arg(n == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
            .arg(frames.join(QStringLiteral(", ")));
}

QString UncertainFramesNote(const RecordingSummary &summary)
{
    if (summary.uncertain.isEmpty() || summary.uncertainTaken)
        return {};
    const qsizetype n = summary.uncertain.size();
    return QStringLiteral("%1 uncertain %2 not taken: Options > Take uncertain frames from recordings")
            .arg(n)
            .arg(n == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
}

QStringList UncertainFramesLines(const RecordingSummary &summary)
{
    QStringList lines;
    // Unlike the two texts above, this lists the uncertain frames whether they were taken or not,
    // each as time, text and confidence parted by two spaces.
    for (const RecordedFrame &frame : summary.uncertain) {
        lines << QStringLiteral("%1  %2  %3")
                         .arg(RecordingTimeText(frame.seconds), frame.text,
                              ConfidenceText(frame.confidence, frame.certain));
    }
    return lines;
}

QString ConfidenceText(double confidence, bool certain)
{
    // The confidence has one decimal; the "uncertain: " part is empty for a certain frame, so a
    // certain 9.3 reads "confidence 9.3 (taken from N)", N being DefaultConfidenceThreshold.
    return QStringLiteral("confidence %1 (%2taken from %3)")
            .arg(confidence, 0, 'f', 1)
            .arg(certain ? QString() : QStringLiteral("uncertain: "))
            .arg(DefaultConfidenceThreshold);
}

QString ShownFrameText(const FrameRecord &record)
{
    if (TakenUncertain(record))
        return QStringLiteral("(uncertain) ") + record.FrameText;
    return record.FrameText;
}

QString FrameSourceText(const FrameRecord &record)
{
    // A recording's frame is checked first, so it gets its time and confidence whatever
    // FoundByScan says.
    if (record.FromRecording) {
        return QStringLiteral("Heard at %1 into the recording, %2")
                .arg(RecordingTimeText(record.SourceSeconds),
                     ConfidenceText(record.Confidence, record.Certain));
    }
    if (!record.FoundByScan)
        return {};
    QString source = record.SourceText;
    // Each LF of the source becomes " / ", keeping the text on one line: "a\nb" shows as "a / b".
    source.replace(u'\n', u" / "_s);
    return QStringLiteral("Found inside line %1: %2").arg(record.SourceLine).arg(source);
}

} // namespace vornak
