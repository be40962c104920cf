// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"

#include <optional>

class QIODevice;

namespace vornak {

// Reads the device as a stream, whatever its size; a line ends at CR, LF,
// CR LF or a run of NUL bytes. UTF-16 and UTF-32 logs are read as text; a
// device whose first bytes hold NULs among control bytes is no text ("it is
// not a text file"). On a read error the store is left as it was and error says why.
// error, when given, holds the reason of a failure too.
RunResult DecodeTelemetryDevice(QIODevice &device, FrameStore &store, QString *error,
                                ScanMode mode = ScanMode::Off, const ReadProgress &progress = {});

} // namespace vornak
