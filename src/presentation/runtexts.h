// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/decoderun.h"
#include "decoding/framestore.h"
#include "decoding/recordingsummary.h"

#include <QString>

namespace vornak {

// The words for a decode run's counts, for the status line and the batch
// decoder; the run itself only counts.

// "N frames beyond 200 skipped", or an empty string when none were.
QString SkippedFramesText(const RunSummary &summary);

// For the status line with scan mode off, when a scan would find frames the
// line rule does not: "0 frames on lines of their own; 9 inside longer lines:
// Options > Scan text for frames". Empty when it would find none.
QString ScanHintText(const RunSummary &summary);

// "12 frames (9 found inside longer lines)", or "12 frames" when none was found
// inside a longer line.
QString FramesFoundText(const RunSummary &summary);

// Where a frame found by a scan or heard in a recording stood, for the frame
// on view: "Found inside line 12: hihi 1B 2E ...". Empty for a frame from a
// line of its own.
QString FrameSourceText(const FrameRecord &record);

// "2:05" for 125 seconds into a recording; hours when there are any.
QString RecordingTimeText(double seconds);

// "2 uncertain frames not taken: 0:12 HIHI 7B 3? ..., 1:05 HIHI ..."; empty
// when there are none, or when they were taken.
QString UncertainFramesText(const RecordingSummary &summary);

} // namespace vornak
