// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyingtiming.h"
#include "tonetrack.h"

#include <QString>

#include <functional>
#include <vector>

namespace vornak {

// A frame the recording decoder read: "HIHI" and the 46 digits it judged most
// likely, where the "HIHI" begins in the recording and how sure it is.
struct RecordedFrame {
    QString frameLine; // "HIHI" + 46 upper-case hexadecimal digits
    QString text; // "HIHI 7B 3C ...", as the decoded text has it: "?" for an unsure digit
    double seconds = 0; // start of its "HIHI", from the start of the recording
    double confidence = 0; // the weakest character's margin, in nepers; higher is surer
    bool certain = false; // confidence at or above the threshold: taken into the store
};

struct BeaconDecodeResult {
    std::vector<RecordedFrame> frames; // in the order of the recording, certain or not
    QString text; // the whole recording as Morse text, frames included
    double toneHz = 0; // the tone at the start of the first frame (or of the pass)
    dsp::ToneTrack toneTrack; // the tone followed through the recording; no blocks when none was found
    double wpm = 0;
    dsp::KeyingTiming timing; // the keyer's lengths, as learnt at the start of the pass
    double seconds = 0; // length of the recording
};

// Feeds mono samples (any scale; the decoder sets its own levels) in blocks:
// answer the number of samples written to buffer, 0 at the end, -1 on a read
// error. The decoder reads the source twice, so rewind() must start it again.
class SampleSource
{
public:
    virtual ~SampleSource() = default;
    virtual double sampleRate() const = 0;
    virtual long long totalSamples() const = 0; // -1 when not known
    virtual long long read(float *buffer, long long maxSamples) = 0;
    virtual bool rewind() = 0;
};

// Calibrated on the recording benchmark: at this weakest margin, frames taken
// are wrong far less often than once in a thousand. Behind ebook2cw's own
// noise and 500 Hz filter, frames one slot wrong (C for 6) came at 6.2 and
// 6.9, while at -8 dB only a few true frames stand between 6 and 7. The
// window states a frame's confidence against it.
inline constexpr double DefaultConfidenceThreshold = 7.0;

// Told the fraction done (0 to 1) now and then; answering false stops the decode.
using DecodeProgress = std::function<bool(double fraction)>;

struct BeaconDecodeOptions {
    // Frames under this confidence are uncertain: listed, not taken.
    double confidenceThreshold = 0; // 0: the built-in threshold
    // The recording is analysed in windows of this length (at least 2
    // minutes; a window under 12 minutes keeps a quarter of itself for a
    // frame that starts near its end, so it must outlast the longest frame
    // four times); 0: the built-in length. Tests shorten it to cross windows.
    double windowSeconds = 0;
};

// Decodes the beacon from a whole recording. Returns false when the source
// failed to read or the progress stopped it.
bool DecodeBeacon(SampleSource &source, BeaconDecodeResult &result, const BeaconDecodeOptions &options = {},
                  const DecodeProgress &progress = {});

// The same over samples already in memory, as tests and benchmarks hold them.
BeaconDecodeResult DecodeBeaconSamples(const float *samples, long long count, double sampleRate,
                                       const BeaconDecodeOptions &options = {});

} // namespace vornak
