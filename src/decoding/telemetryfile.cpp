// SPDX-License-Identifier: GPL-3.0-or-later
#include "telemetryfile.h"

#include "audio/recordingfile.h"
#include "loglines.h"
#include "logtext.h"
#include "recordingrun.h"
#include "regularfile.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

RunResult failedRead(const QString &path, const QString &why, QString *error)
{
    // The path is left out of the message when it is empty.
    const QString said = path.isEmpty() ? QStringLiteral("Cannot read: %1").arg(why)
                                        : QStringLiteral("Cannot read %1: %2").arg(path, why);
    if (error)
        *error = said;
    return RunResult::failed(said);
}

} // namespace

RunResult DecodeTelemetryFile(const QString &path, FrameStore &store, QString *error, ScanMode mode,
                              const ReadProgress &progress, const RecordingOptions &recording)
{
    QFile file;
    QString reason;
    if (!OpenRegularFile(file, path, &reason))
        return failedRead(path, reason, error);
    const bool namedLikeRecording = NamedLikeRecording(path);
    // A named recording of zero bytes gives an empty-recording summary instead of an error; any
    // other name goes on to the content test.
    if (namedLikeRecording && file.size() == 0)
        return EmptyRecording(store);
    // peek reads without moving the file position, so either decoder still reads the file from its
    // first byte.
    const RunResult result = LooksLikeRecording(file.peek(RecordingHeadBytes))
            ? DecodeRecordingFile(file, store, &reason, recording, progress)
            : DecodeTelemetryDevice(file, store, &reason, mode, progress);
    // Only a failure is reworded; a stop or a success passes through as it is.
    if (result.state() == RunResult::State::Failed) {
        // A log called pass.wav is read as the log it is; a file called so
        // that is neither was meant as a recording.
        if (namedLikeRecording && file.size() > 0 && reason == QStringView(NotTextReason))
            reason = u"it is no recording this program can read (WAV, FLAC, OGG, Opus, MP3), nor a text file"_s;
        return failedRead(path, reason, error);
    }
    return result;
}

} // namespace vornak
