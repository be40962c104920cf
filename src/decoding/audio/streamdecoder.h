// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacondecoder.h"

#include <functional>
#include <vector>

namespace vornak {

namespace dsp {
struct ToneTrack;
}

struct StreamDecodeOptions {
    double confidenceThreshold = 0; // 0: the built-in threshold, as for a recording
    // The stretch of the latest audio analysed each time, in seconds; it
    // must hold the longest frame (46 digits at 8 WPM, three minutes) and
    // context before it. 0: the built-in length.
    double stretchSeconds = 0;
    // How much new audio is awaited before the stretch is analysed again;
    // 0: the built-in second.
    double hopSeconds = 0;
};

// Decodes the beacon from audio as it arrives, by the recording decoder's
// stages and its rule for taking a frame, each time over the latest stretch
// only, so that memory stays flat however long it listens. Each frame is
// handed on once, soon after its last character: a certain one as soon as
// the word gap after it is heard, an uncertain one a little later, since more
// audio after it may yet make it certain.
class StreamDecoder
{
public:
    using FrameHandler = std::function<void(const RecordedFrame &)>;

    StreamDecoder(double sampleRate, FrameHandler onFrame, const StreamDecodeOptions &options = {});

    // Mono samples, any scale; a block of any length.
    void feed(const float *samples, long long count);
    // The end of the audio: what it holds is decoded, frames cut short by
    // the end included when they read as frames at all.
    void finish();

    long long samplesFed() const { return m_fed; }
    // Samples held for the next analysis; bounded by the stretch.
    size_t samplesHeld() const { return m_stretch.size(); }
    // The tone the latest analysis followed, at the newest audio it heard;
    // 0 before the first analysis found one.
    double followedToneHz() const { return m_toneHz; }

private:
    struct Heard {
        BeaconDecodeResult result;
        std::vector<double> ends; // of each frame, in seconds of the stream
    };

    void append(const float *samples, long long count);
    void analyse(bool end);
    Heard hear(const dsp::ToneTrack &track, bool end) const;
    void trim();

    double m_rate;
    FrameHandler m_onFrame;
    double m_threshold;
    long long m_stretchSamples;
    long long m_hopSamples;
    long long m_catchUpSamples; // the most audio taken in between two analyses
    std::vector<float> m_stretch;
    long long m_stretchStart = 0; // the sample of the stream the stretch starts at
    long long m_fed = 0;
    long long m_analysedAt = 0; // m_fed at the latest analysis
    double m_takenTo = 0; // seconds of the stream up to which frames were handed on
    double m_toneHz = 0;
};

} // namespace vornak
