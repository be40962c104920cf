// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingrun.h"

#include "audio/recordingfile.h"

#include <QFile>

#include <cmath>

namespace vornak {

QString RecordingTimeText(double seconds)
{
    const auto whole = qint64(std::floor(std::max(0.0, seconds)));
    const qint64 hours = whole / 3600;
    const qint64 minutes = whole / 60 % 60;
    const qint64 rest = whole % 60;
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(minutes).arg(rest, 2, 10, QLatin1Char('0'));
}

QString UncertainFramesText(const RecordingSummary &summary)
{
    if (summary.uncertain.isEmpty() || summary.uncertainTaken)
        return {};
    QStringList frames;
    for (const RecordedFrame &frame : summary.uncertain)
        frames << RecordingTimeText(frame.seconds) + QLatin1Char(' ') + frame.text;
    const qsizetype n = summary.uncertain.size();
    return QStringLiteral("%1 uncertain %2 not taken: %3")
            .arg(n)
            .arg(n == 1 ? QStringLiteral("frame") : QStringLiteral("frames"))
            .arg(frames.join(QStringLiteral(", ")));
}

std::optional<RunSummary> DecodeRecordingFile(QFile &file, FrameStore &store, QString *reason,
                                              const RecordingOptions &options,
                                              const ReadProgress &progress)
{
    RecordingFile recording;
    if (!recording.open(file.handle(), reason))
        return std::nullopt;
    const qint64 size = file.size();
    bool stopped = false;  // by the user, through progress
    const DecodeProgress fraction = progress
            ? DecodeProgress([&progress, &stopped, size](double done) {
                  stopped = !progress(qint64(done * double(size)));
                  return !stopped;
              })
            : DecodeProgress();
    BeaconDecodeResult result;
    if (!DecodeBeacon(recording, result, {}, fraction)) {
        // A stop by the user has no reason; a read error has the library's.
        if (reason)
            *reason = stopped ? QString() : recording.errorString();
        return std::nullopt;
    }

    auto summary = std::make_shared<RecordingSummary>();
    summary->uncertainTaken = options.takeUncertain;
    summary->text = result.text;
    summary->toneHz = result.toneHz;
    summary->wpm = result.wpm;
    summary->seconds = result.seconds;
    FrameStore staged = store;
    DecodeRun run(staged);
    for (const RecordedFrame &frame : result.frames) {
        if (!frame.certain)
            summary->uncertain << frame;
        if (frame.certain || options.takeUncertain)
            run.addRecordedFrame(frame);
    }
    RunSummary runSummary = run.summary();
    runSummary.recording = std::move(summary);
    store = staged;
    return runSummary;
}

} // namespace vornak
