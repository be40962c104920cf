// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/framestore.h"
#include "decoding/recordingsummary.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace vornak {

// Where in a recording one frame was keyed, for a picture of the recording.
struct RecordingFrameMark {
    double fromSeconds = 0; // the start of its "HIHI"
    double toSeconds = 0; // the end of its last digit, as keyed at the recording's speed
    bool certain = false;
    int slot = 0; // where the store holds it; 0 for an uncertain frame left out of the store
    QString text;
};

// The frames a run over a recording heard, in the order of the recording:
// those in the store by their slot, and the uncertain ones it left out.
QList<RecordingFrameMark> RecordingFrameMarks(const FrameStore &store, const RecordingSummary &recording);

// How long text takes to key at wpm, a blank standing for the gap between
// words; an unsure digit ("?") counts as long as an average digit.
double KeyedSeconds(QStringView text, double wpm);

} // namespace vornak
