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

// For the status line, which has no room for the frames themselves: "2
// uncertain frames not taken: Options > Take uncertain frames from
// recordings". Empty when there are none, or when they were taken.
QString UncertainFramesNote(const RecordingSummary &summary);

// The frames heard without certainty, one a line in the order of the
// recording: "0:12  HIHI 7B 3? ...  confidence 4.2 (uncertain: taken from 7)".
QStringList UncertainFramesLines(const RecordingSummary &summary);

// "confidence 9.3 (taken from 7)": a frame's confidence with the threshold
// that gives it its scale; "(uncertain: taken from 7)" for a frame the
// decoder would not take by itself.
QString ConfidenceText(double confidence, bool certain);

// A frame taken from a recording below the decoder's certainty. Only
// FromRecording is set again for every frame a run stores, so Certain is
// read only behind it.
inline bool TakenUncertain(const FrameRecord &record)
{
    return record.FromRecording && !record.Certain;
}

// What the frame text box shows of a frame: its text, marked "(uncertain) "
// when it was taken from a recording without certainty, as the saved
// recording text marks it. The report keeps the bare text, by which the
// next write knows the file as a report.
QString ShownFrameText(const FrameRecord &record);

} // namespace vornak
