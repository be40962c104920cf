// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"

class QFile;

namespace vornak {

// Decodes the beacon from a recording already open as file, which
// LooksLikeRecording took for one. Certain frames go into the store (and
// uncertain ones too when options say so), each with where in the recording
// it was heard. On failure the store is left as it was and reason says why.
RunResult DecodeRecordingFile(QFile &file, FrameStore &store, QString *reason,
                              const RecordingOptions &options, const ReadProgress &progress = {});

// The run over a recording that holds nothing: no frame, and the summary
// says it is empty.
RunSummary EmptyRecording(FrameStore &store);

} // namespace vornak
