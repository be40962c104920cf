// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingrun.h"

#include "audio/recordingfile.h"

#include <QFile>

#include <cmath>

namespace vornak {

// Frames are added to a copy of the store, and the copy is assigned back only after every frame is
// in, so a failed or cancelled decode leaves store as it was.
RunResult DecodeRecordingFile(QFile &file, FrameStore &store, QString *reason,
                              const RecordingOptions &options, const ReadProgress &progress)
{
    RecordingFile recording;
    QString why;
    if (!recording.open(file.handle(), &why)) {
        if (reason)
            *reason = why;
        return RunResult::failed(why);
    }
    const qint64 size = file.size();
    bool stopped = false; // by the user, through progress
    // DecodeBeacon reports progress as a fraction of its work, scaled here to bytes of the file:
    // 0.25 of a 4,000,000-byte file reports 1,000,000. A false answer is kept in stopped, so a
    // failed decode can be told apart from a stop.
    const DecodeProgress fraction = progress ? DecodeProgress([&progress, &stopped, size](double done) {
        stopped = !progress(qint64(done * double(size)));
        return !stopped;
    })
                                             : DecodeProgress();
    BeaconDecodeResult result;
    if (!DecodeBeacon(recording, result, {}, fraction)) {
        // A stop is its own state, not a failure, so reason is not set.
        if (stopped)
            return RunResult::cancelled();
        if (reason)
            *reason = recording.errorString();
        return RunResult::failed(recording.errorString());
    }

    auto summary = std::make_shared<RecordingSummary>();
    summary->uncertainTaken = options.takeUncertain;
    summary->text = result.text;
    summary->toneHz = result.toneHz;
    summary->toneTrack = result.toneTrack;
    summary->wpm = result.wpm;
    summary->seconds = result.seconds;
    summary->damage = recording.damage();
    FrameStore staged = store;
    DecodeRun run(staged);
    // Each uncertain frame goes into the summary's list whatever the options say; only
    // takeUncertain decides whether it is stored as well.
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

RunSummary EmptyRecording(FrameStore &store)
{
    auto summary = std::make_shared<RecordingSummary>();
    summary->damage = QStringLiteral("the file is empty: nothing was recorded");
    // No frame is added, so the summary counts nothing and the store is not changed.
    DecodeRun run(store);
    RunSummary runSummary = run.summary();
    runSummary.recording = std::move(summary);
    return runSummary;
}

} // namespace vornak
