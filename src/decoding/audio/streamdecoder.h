// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacondecoder.h"
#include "decimator.h"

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
    // How much new audio is awaited before the stretch is analysed again
    // while a frame is about to end; 0: the built-in second. With none
    // about to end, the stretch waits longer, never so long that a frame
    // ending meanwhile is shown late.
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

    long long samplesFed() const { return m_inputFed; }
    // The rate the audio is analysed at: the input's, or a whole fraction of
    // it near 8 kHz, which holds the band the tone can be in.
    double analysisRate() const { return m_rate; }
    // Samples held for the next analysis, at the analysis rate; bounded by the stretch.
    size_t samplesHeld() const { return m_stretch.size(); }
    // The tone the latest analysis followed, at the newest audio it heard;
    // 0 before the first analysis found one.
    double followedToneHz() const { return m_toneHz; }

private:
    struct Heard {
        BeaconDecodeResult result;
        std::vector<double> ends; // of each frame, in seconds of the stream
        std::vector<double> dots; // the dot of each frame, in seconds
        // When the first frame not yet handed on will be ready, in seconds of
        // the stream; 0 for none known.
        double dueAt = 0;
    };

    void append(const float *samples, long long count);
    void analyse(bool end);
    bool keyingHeard(const dsp::ToneTrack &track) const;
    Heard hear(const dsp::ToneTrack &track, bool end) const;
    void scheduleAfter(const Heard &heard);
    void trim();

    dsp::Decimator m_decimator;
    double m_rate;
    FrameHandler m_onFrame;
    double m_threshold;
    long long m_stretchSamples;
    long long m_hopSamples;
    long long m_catchUpSamples; // the most audio taken in between two analyses
    std::vector<float> m_stretch;
    long long m_stretchStart = 0; // the sample of the stream the stretch starts at
    long long m_fed = 0; // at the analysis rate
    long long m_inputFed = 0;
    std::vector<float> m_guarded; // the latest block, guarded
    std::vector<float> m_incoming; // the same at the analysis rate
    long long m_analysedAt = 0; // m_fed at the latest analysis
    long long m_nextAnalysis = 0; // m_fed the next analysis waits for
    double m_knownDotSeconds = 0; // the keyer's dot, from frames taken lately; 0 for none
    double m_knownUntil = 0; // seconds of the stream until which it is trusted
    double m_takenTo = 0; // seconds of the stream up to which frames were handed on
    double m_toneHz = 0;
};

} // namespace vornak
