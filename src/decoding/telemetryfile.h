// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"

#include <optional>

namespace vornak {

// A telemetry file as the user opens it: a log, or a recording of the beacon
// (known by its first bytes, whatever its name), decoded as audio; scan mode
// does not apply to a recording. error names the path and the reason.
// A stop by the progress is a state of its own, not a failure.
RunResult DecodeTelemetryFile(const QString &path, FrameStore &store, QString *error,
                              ScanMode mode = ScanMode::Off, const ReadProgress &progress = {},
                              const RecordingOptions &recording = {});

} // namespace vornak
