// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "audio/beacondecoder.h"

#include <QList>
#include <QString>

namespace vornak {

// What a run over a recording adds to the frames it stored.
struct RecordingSummary {
    // Frames under the confidence threshold, in the order of the recording;
    // stored as well when uncertainTaken.
    QList<RecordedFrame> uncertain;
    bool uncertainTaken = false;
    QString text;  // the whole recording as Morse text, a log scan mode reads
    double toneHz = 0;
    double wpm = 0;
    double seconds = 0;
};

// "2:05" for 125 seconds into a recording; hours when there are any.
QString RecordingTimeText(double seconds);

// "2 uncertain frames not taken: 0:12 HIHI 7B 3? ..., 1:05 HIHI ..."; empty
// when there are none, or when they were taken.
QString UncertainFramesText(const RecordingSummary &summary);

} // namespace vornak
