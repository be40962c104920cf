// SPDX-License-Identifier: GPL-3.0-or-later
#include "streamdecoder.h"

#include "baseband.h"
#include "beaconanalysis.h"
#include "framesearch.h"
#include "keyingactivity.h"
#include "keyingclock.h"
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
// The longest wait between analyses: a frame that ends meanwhile is shown
// at most this long after its gap, well within five seconds.
constexpr double LongestHopSeconds = 3;
// A keyer's speed, learnt from a frame taken, is trusted this long after
// it: through the pass, not into the next one.
constexpr double KnownSpeedSeconds = 600;
// Whether there is keying to read is told from this much of the latest
// audio: a whole frame at 15 WPM, and most of one at 8.
constexpr double KeyingHeardSeconds = 150;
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
    : m_decimator(sampleRate)
    , m_rate(m_decimator.outputRate())
    , m_onFrame(std::move(onFrame))
    , m_threshold(options.confidenceThreshold > 0 ? options.confidenceThreshold : DefaultConfidenceThreshold)
{
    const double stretch
            = std::max(options.stretchSeconds > 0 ? options.stretchSeconds : DefaultStretchSeconds,
                       LongestFrameSeconds + 10);
    const double hop = options.hopSeconds > 0 ? options.hopSeconds : DefaultHopSeconds;
    m_stretchSamples = (long long)(stretch * m_rate);
    m_hopSamples = std::max(1LL, (long long)(hop * m_rate));
    m_catchUpSamples = std::max(m_hopSamples, (long long)((stretch - LongestFrameSeconds) * m_rate));
    // The most it ever holds: a stretch, and the audio taken before the next
    // analysis trims it again. Reserved once, it is never reallocated.
    m_stretch.reserve(size_t(m_stretchSamples + m_catchUpSamples));
}

void StreamDecoder::feed(const float *input, long long inputCount)
{
    m_inputFed += inputCount;
    // Guarded before the filter, which would spread a NaN or a crash of
    // static over its whole length.
    m_guarded.assign(input, input + inputCount);
    dsp::GuardSamples(m_guarded.data(), inputCount);
    m_incoming.clear();
    m_decimator.process(m_guarded.data(), inputCount, m_incoming);
    const float *samples = m_incoming.data();
    auto count = (long long)m_incoming.size();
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
    if (m_fed >= m_nextAnalysis)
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
    m_stretch.insert(m_stretch.end(), samples, samples + count);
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
            if (best.result.frames[i].certain) {
                m_knownDotSeconds = best.dots[i];
                m_knownUntil = m_takenTo + KnownSpeedSeconds;
            }
        }
        scheduleAfter(best);
    } else {
        scheduleAfter({});
    }
    trim();
}

// Soon after a frame is due, else a while later: most of the time nothing
// ends, and each analysis reads minutes of audio again.
void StreamDecoder::scheduleAfter(const Heard &heard)
{
    const double now = double(m_fed) / m_rate;
    const double hop = double(m_hopSamples) / m_rate;
    double wait = std::max(hop, LongestHopSeconds);
    if (heard.dueAt > 0)
        wait = std::clamp(heard.dueAt - now, hop, wait);
    m_nextAnalysis = m_fed + std::max(1LL, (long long)(wait * m_rate));
}

// Whether the latest audio on the tone holds keying at all: noise alone
// holds nothing to read, and reading it would cost most of a day's
// listening. Only the latest stretch is mixed down to tell.
bool StreamDecoder::keyingHeard(const dsp::ToneTrack &track) const
{
    const auto size = (long long)m_stretch.size();
    const long long from = size - std::min(size, (long long)(KeyingHeardSeconds * m_rate));
    dsp::Baseband latest(m_rate, track);
    latest.skipTo(from);
    latest.feed(m_stretch.data() + from, size - from);
    const std::vector<std::complex<float>> &steps = latest.samples();
    const double strength
            = dsp::KeyingClockStrength(steps, latest.rate(), dsp::KeyingActivity(steps, latest.rate()));
    return strength >= dsp::LeastClockStrength;
}

// The frames of the stretch on one tone that are new and ready: ended, and
// when uncertain, waited for. A frame not yet ready holds back those after
// it, so that they are handed on in order.
StreamDecoder::Heard StreamDecoder::hear(const dsp::ToneTrack &track, bool end) const
{
    if (!end && !keyingHeard(track))
        return {};
    dsp::Baseband baseband(m_rate, track);
    baseband.feed(m_stretch.data(), (long long)m_stretch.size());
    std::vector<std::complex<float>> steps = baseband.samples();
    const double rate = baseband.rate();
    dsp::CancelHumNearTone(steps, rate, double(m_stretchStart) / m_rate, track);
    dsp::FollowMovingTone(steps, rate, double(m_stretchStart) / m_rate, track);
    dsp::AddNoiseFloor(steps);
    dsp::KeyingLevels levels(steps, rate);
    const double offset = double(m_stretchStart) * rate / m_rate;
    const bool speedKnown = m_knownDotSeconds > 0 && (offset + double(steps.size())) / rate <= m_knownUntil;
    dsp::LearnKeyingClock(levels, steps, rate, speedKnown ? m_knownDotSeconds * rate : 0);
    const double heardTo = double(levels.size());
    const double unread = heardTo - (ShortestFrameDots + EndingGapDots) * levels.dotStepsAt(heardTo);
    const auto worthReading = [&](double step) {
        return (offset + step + levels.dotStepsAt(step)) / rate >= m_takenTo && (end || step <= unread);
    };
    Heard heard;
    for (const dsp::FrameReading &reading : dsp::findFrames(levels, {}, worthReading)) {
        if ((offset + reading.start) / rate < m_takenTo)
            continue;
        if (!end && reading.end() + EndingGapDots * reading.dotSteps > heardTo) {
            heard.dueAt = (offset + reading.end() + EndingGapDots * reading.dotSteps) / rate;
            break;
        }
        const std::optional<RecordedFrame> frame = dsp::JudgeReading(levels, reading, m_threshold, offset);
        if (frame && !end && !frame->certain && reading.end() + UncertainWaitSeconds * rate > heardTo) {
            heard.dueAt = (offset + reading.end()) / rate + UncertainWaitSeconds;
            break;
        }
        if (!frame)
            continue;
        heard.result.frames.push_back(*frame);
        heard.ends.push_back((offset + reading.end() + TakenGapDots * reading.dotSteps) / rate);
        heard.dots.push_back(reading.dotSteps / rate);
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
