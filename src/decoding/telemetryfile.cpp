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

std::optional<RunSummary> failedRead(const QString &path, const QString &why, QString *error)
{
    if (error) {
        *error = path.isEmpty() ? QStringLiteral("Cannot read: %1").arg(why)
                                : QStringLiteral("Cannot read %1: %2").arg(path, why);
    }
    return std::nullopt;
}

} // namespace

std::optional<RunSummary> DecodeTelemetryFile(const QString &path, FrameStore &store, QString *error,
                                              ScanMode mode, const ReadProgress &progress,
                                              const RecordingOptions &recording)
{
    QFile file;
    QString reason;
    if (!OpenRegularFile(file, path, &reason))
        return failedRead(path, reason, error);
    std::optional<RunSummary> summary;
    const bool namedLikeRecording = NamedLikeRecording(path);
    if (LooksLikeRecording(file.peek(RecordingHeadBytes)))
        summary = DecodeRecordingFile(file, store, &reason, recording, progress);
    else if (namedLikeRecording && file.size() == 0)
        return EmptyRecording(store);
    else
        summary = DecodeTelemetryDevice(file, store, &reason, mode, progress);
    if (!summary && !reason.isEmpty()) {
        // A log called pass.wav is read as the log it is; a file called so
        // that is neither was meant as a recording.
        if (namedLikeRecording && file.size() > 0 && reason == QStringView(NotTextReason))
            reason = u"it is no recording this program can read (WAV, FLAC, OGG, Opus, MP3), nor a text file"_s;
        return failedRead(path, reason, error);
    }
    return summary;
}

} // namespace vornak
