// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/audio/beacondecoder.h"
#include "presentation/archiveframes.h"
#include "shell/audioreader.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace vornak {

// What a listening run tells and keeps, as vornak-decode wires it.
struct ListenHooks {
    std::function<void(const QString &)> outLine; // a frame taken, at once
    std::function<void(const QString &)> errLine; // an uncertain frame, a loss, a failure
    std::function<void(const ArchiveFrame &)> archive; // empty: kept out of the archive
    QString recordingFolder; // where what is heard is kept as a recording; empty: not kept
};

struct ListenOutcome {
    bool opened = false; // false: the source could not be opened (said through errLine)
    QString logPath; // the frames taken, as a log, for the report and the CSV
    int frames = 0;
    long long lostSamples = 0; // dropped because the decoder fell behind
    QString failure; // why the source ended early; empty at its end or a stop
    double rate = 0; // of the source as read: a sound card's is its own
    QString recordingPath; // what was heard, as a recording; empty when none was kept
};

// "listen-20261214T004012Z.log": where a run that began at start keeps its
// frames, in the current folder.
QString ListenLogName(const QDateTime &start);

// "2026-12-14T00:41:07Z 12.3 HIHI 7B ...": a frame as listening prints it,
// heard at utc.
QString ListenedLine(const QDateTime &utc, const RecordedFrame &frame);
// The frame as the log of a listening run keeps it: its time and confidence
// on a line of their own, which a frame line is not, then the frame.
QString ListenedLogEntry(const QDateTime &utc, const RecordedFrame &frame);

// Listens until SIGINT or SIGTERM, the end of standard input or the loss of
// the sound card, printing each frame as it is taken and recording what is
// heard, then decodes what has arrived and writes the frames taken into the log.
ListenOutcome Listen(const ListenSource &source, const ListenHooks &hooks);

} // namespace vornak
