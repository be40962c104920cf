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
    QString text; // the whole recording as Morse text, a log scan mode reads
    double toneHz = 0;
    dsp::ToneTrack toneTrack; // what a picture of the recording draws the tone from
    double wpm = 0;
    double seconds = 0;
    // Empty when the whole recording was read; else where it was damaged
    // or how much of it is missing.
    QString damage;
};

} // namespace vornak
