// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamdecoder.h"

#include "baseband.h"
#include "beaconanalysis.h"
#include "framesearch.h"
#include "keyinglevels.h"
#include "sampleguard.h"
#include "tonetrack.h"

#include <algorithm>

namespace vornak {

namespace {

// Room for the longest frame (46 digits at 8 WPM) and a minute of keying
// before it, from which the levels and the speed are learnt.
constexpr double DefaultStretchSeconds = 240;
constexpr double LongestFrameSeconds = 180;
constexpr double DefaultHopSeconds = 1;
// A frame counts as ended once this many dots of the word gap after it are
// heard: more than a character gap, so its last character is whole.
constexpr double EndingGapDots = 5;
// An uncertain frame waits this long after its end for audio that may make
// it certain; with a hop of a second it is still shown within five.
constexpr double UncertainWaitSeconds = 2.5;
// Where the next frame may start: past the last one taken and its gap.
constexpr double TakenGapDots = 2;
// No frame is shorter: 46 digits of one dot each, the word gaps between
// them and the "HIHI", on a keyer that closes its gaps by a third. A
// candidate that far from the end cannot be read whole yet.
constexpr double ShortestFrameDots = 200;
// Keying kept before the end of the last frame taken, for the levels and
// the speed; older audio is let go, which also spares its analysis.
constexpr double ContextSeconds = 60;

} // namespace

StreamDecoder::StreamDecoder(double sampleRate, FrameHandler onFrame, const StreamDecodeOptions &options)
    : m_rate(sampleRate)
    , m_onFrame(std::move(onFrame))
    , m_threshold(options.confidenceThreshold > 0 ? options.confidenceThreshold : DefaultConfidenceThreshold)
{
    const double stretch
            = std::max(options.stretchSeconds > 0 ? options.stretchSeconds : DefaultStretchSeconds,
                       LongestFrameSeconds + 10);
    const double hop = options.hopSeconds > 0 ? options.hopSeconds : DefaultHopSeconds;
    m_stretchSamples = (long long)(stretch * sampleRate);
    m_hopSamples = std::max(1LL, (long long)(hop * sampleRate));
    m_catchUpSamples = std::max(m_hopSamples, (long long)((stretch - LongestFrameSeconds) * sampleRate));
    // The most it ever holds: a stretch, and the audio taken before the next
    // analysis trims it again. Reserved once, it is never reallocated.
    m_stretch.reserve(size_t(m_stretchSamples + m_catchUpSamples));
}

void StreamDecoder::feed(const float *samples, long long count)
{
    // A backlog is taken in pieces no longer than the stretch can hold
    // beside a frame under way, so none is dropped unheard.
    while (count > 0) {
        const long long n = std::min(count, std::max(0LL, m_catchUpSamples - (m_fed - m_analysedAt)));
        append(samples, n);
        samples += n;
        count -= n;
        if (m_fed - m_analysedAt >= m_catchUpSamples)
            analyse(false);
    }
    if (m_fed - m_analysedAt >= m_hopSamples)
        analyse(false);
}

void StreamDecoder::finish()
{
    analyse(true);
}

void StreamDecoder::append(const float *samples, long long count)
{
    if (count <= 0)
        return;
    const size_t from = m_stretch.size();
    m_stretch.insert(m_stretch.end(), samples, samples + count);
    dsp::GuardSamples(m_stretch.data() + from, count);
    m_fed += count;
}

void StreamDecoder::analyse(bool end)
{
    m_analysedAt = m_fed;
    if (m_stretch.empty())
        return;
    dsp::ToneSearch search(m_rate);
    search.feed(m_stretch.data(), (long long)m_stretch.size());
    const std::vector<dsp::ToneTrack> tracks = search.finishCandidates(dsp::ToneCandidates);
    if (!tracks.front().hz.empty()) {
        Heard best;
        for (size_t i = 0; i < tracks.size(); ++i) {
            Heard heard = hear(tracks[i], end);
            if (i == 0 || dsp::DecodesBetter(heard.result, best.result)) {
                best = std::move(heard);
                m_toneHz = tracks[i].hz.back();
            }
        }
        for (size_t i = 0; i < best.result.frames.size(); ++i) {
            m_onFrame(best.result.frames[i]);
            m_takenTo = best.ends[i];
        }
    }
    trim();
}

// The frames of the stretch on one tone that are new and ready: ended, and
// when uncertain, waited for. A frame not yet ready holds back those after
// it, so that they are handed on in order.
StreamDecoder::Heard StreamDecoder::hear(const dsp::ToneTrack &track, bool end) const
{
    dsp::Baseband baseband(m_rate, track);
    baseband.feed(m_stretch.data(), (long long)m_stretch.size());
    std::vector<std::complex<float>> steps = baseband.samples();
    dsp::AddNoiseFloor(steps);
    const double rate = baseband.rate();
    dsp::KeyingLevels levels(steps, rate);
    dsp::LearnKeyingClock(levels, steps, rate);
    const double offset = double(m_stretchStart) * rate / m_rate;
    const double heardTo = double(levels.size());
    const double unread = heardTo - (ShortestFrameDots + EndingGapDots) * levels.dotStepsAt(heardTo);
    const auto worthReading = [&](double step) {
        return (offset + step + levels.dotStepsAt(step)) / rate >= m_takenTo && (end || step <= unread);
    };
    Heard heard;
    for (const dsp::FrameReading &reading : dsp::findFrames(levels, {}, worthReading)) {
        if ((offset + reading.start) / rate < m_takenTo)
            continue;
        if (!end && reading.end() + EndingGapDots * reading.dotSteps > heardTo)
            break;
        const std::optional<RecordedFrame> frame = dsp::JudgeReading(levels, reading, m_threshold, offset);
        if (frame && !end && !frame->certain && reading.end() + UncertainWaitSeconds * rate > heardTo)
            break;
        if (!frame)
            continue;
        heard.result.frames.push_back(*frame);
        heard.ends.push_back((offset + reading.end() + TakenGapDots * reading.dotSteps) / rate);
    }
    return heard;
}

void StreamDecoder::trim()
{
    const auto contextFrom = (long long)((m_takenTo - ContextSeconds) * m_rate);
    const long long excess = std::max((long long)m_stretch.size() - m_stretchSamples,
                                      std::min(contextFrom - m_stretchStart, (long long)m_stretch.size()));
    if (excess <= 0)
        return;
    m_stretch.erase(m_stretch.begin(), m_stretch.begin() + excess);
    m_stretchStart += excess;
}

} // namespace vornak
