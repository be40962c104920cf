// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacondecoder.h"

#include "baseband.h"
#include "beaconanalysis.h"
#include "framesearch.h"
#include "keyerlearning.h"
#include "keyingclock.h"
#include "keyingtiming.h"
#include "morsecode.h"
#include "morsetext.h"
#include "sampleguard.h"
#include "tonetrack.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vornak {

namespace {

using namespace vornak::dsp;

constexpr long long ReadBlock = 1 << 16;

// The decode's progress, asked again during the analysis with the fraction
// last told, which only the reads advance.
class StopCheck
{
public:
    explicit StopCheck(const DecodeProgress &progress)
        : m_progress(progress)
    {}

    // false when the progress says stop.
    bool keepGoing(double fraction)
    {
        m_fraction = fraction;
        return !m_progress || m_progress(fraction);
    }
    bool keepGoing() { return keepGoing(m_fraction); }
    void orThrow()
    {
        if (!keepGoing())
            throw AnalysisStopped{};
    }

private:
    const DecodeProgress &m_progress;
    double m_fraction = 0;
};

// Reads the whole source once into consume; the fraction runs from `from` to `to`.
template<typename Consume>
bool readAll(SampleSource &source, Consume consume, StopCheck &progress, double from, double to)
{
    std::vector<float> buffer(ReadBlock);
    const long long total = source.totalSamples();
    long long done = 0;
    for (;;) {
        const long long got = source.read(buffer.data(), ReadBlock);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        GuardSamples(buffer.data(), got);
        consume(buffer.data(), got);
        done += got;
        if (total > 0
            && !progress.keepGoing(from + (to - from) * std::min(1.0, double(done) / double(total))))
            return false;
    }
}

// A recording is analysed in windows, each overlapping the next, so that
// memory stays the same for a pass of minutes and a recording of hours; a
// pass shorter than a window is analysed whole. Each window answers for the
// frames that start in it up to TailSeconds before its end, which is room
// for the longest frame (46 digits at 8 WPM), and keeps LeadSeconds before
// that stretch as context for the levels and the speed.
constexpr double DefaultWindowSeconds = 900;
constexpr double LeadSeconds = 60;
constexpr double TailSeconds = 180;
// A shorter window (tests ask for one, to cross windows in a short pass)
// keeps an eighth of itself as lead and a quarter as tail.
constexpr double ShortestWindowSeconds = 120;
// A stretch this long without a mark is a word gap (7 dots), not the gap
// inside a character or between two.
constexpr double QuietDots = 5;

class WindowedAnalysis
{
public:
    WindowedAnalysis(double rate, double windowSeconds, double threshold, const ToneTrack &track,
                     BeaconDecodeResult &result, StopCheck &stop)
        : m_rate(rate)
        , m_windowSteps(size_t(std::max(windowSeconds, ShortestWindowSeconds) * rate))
        , m_leadSteps(size_t(std::min(LeadSeconds, double(m_windowSteps) / rate / 8) * rate))
        , m_tailSteps(size_t(std::min(TailSeconds, double(m_windowSteps) / rate / 4) * rate))
        , m_threshold(threshold)
        , m_track(track)
        , m_result(result)
        , m_stop(stop)
    {}

    // Analyses every full window the baseband holds and drops what no later
    // window needs; at the end, the rest.
    void take(Baseband &baseband, bool end)
    {
        while (baseband.samples().size() >= m_windowSteps || (end && !baseband.samples().empty())) {
            const bool last = end && baseband.samples().size() <= m_windowSteps;
            const size_t length = std::min(baseband.samples().size(), m_windowSteps);
            const size_t keepTo = last ? length : length - m_tailSteps;
            analyse(baseband, length, keepTo);
            if (last)
                break;
            const size_t drop = keepTo - m_leadSteps;
            baseband.dropFront(drop);
            m_windowStart += double(drop);
        }
        if (end)
            finish();
    }

private:
    // Where a window hands over to the next: in a word gap shortly before
    // step, so that no character of the text is cut in two.
    size_t quietPointBefore(const KeyingLevels &levels, size_t step) const
    {
        const double dot = levels.dotStepsAt(double(step));
        const double earliest = double(step) - double(m_leadSteps) / 2;
        for (double x = double(step) - QuietDots * dot; x > earliest; x -= dot / 2) {
            bool quiet = true;
            for (double y = x; quiet && y < x + QuietDots * dot; y += dot / 2)
                quiet = levels.llrAt(y) < 0;
            if (quiet)
                return size_t(x + QuietDots * dot / 2);
        }
        return step;
    }

    void analyse(Baseband &baseband, size_t length, size_t keepTo)
    {
        std::vector<std::complex<float>> window(baseband.samples().begin(),
                                                baseband.samples().begin() + ptrdiff_t(length));
        CancelHumNearTone(window, m_rate, m_windowStart / m_rate, m_track);
        FollowMovingTone(window, m_rate, m_windowStart / m_rate, m_track);
        AddNoiseFloor(window);
        m_stop.orThrow();
        KeyingLevels levels(window, m_rate);
        m_stop.orThrow();
        LearnKeyingClock(levels, window, m_rate);
        m_stop.orThrow();
        if (m_firstWpm == 0) {
            m_firstWpm = 1.2 / (levels.dotStepsAt(0) / m_rate);
            m_result.timing = levels.timing();
        }
        if (keepTo < length)
            keepTo = quietPointBefore(levels, keepTo);
        const std::vector<FrameReading> readings = findFrames(levels, [this] { return m_stop.keepGoing(); });
        m_stop.orThrow();
        for (const FrameReading &reading : readings) {
            // Before: a frame an earlier window answered for, or its stretch.
            if (m_windowStart + reading.start < m_copiedTo || reading.start >= double(keepTo))
                continue;
            takeReading(levels, reading);
        }
        copyUpTo(levels, double(keepTo), keepTo < length);
    }

    void takeReading(const KeyingLevels &levels, const FrameReading &reading)
    {
        const std::optional<RecordedFrame> judged = JudgeReading(levels, reading, m_threshold, m_windowStart);
        if (!judged)
            return;
        const RecordedFrame &frame = *judged;
        copyUpTo(levels, reading.start - reading.dotSteps * 2);
        m_copyOpen = false;
        m_lines << (frame.certain ? frame.text : QStringLiteral("(uncertain) ") + frame.text);
        m_result.frames.push_back(frame);
        m_copiedTo = m_windowStart + reading.end() + reading.dotSteps * 2;
        if (m_result.wpm == 0) {
            m_result.toneHz = m_track.at(frame.seconds);
            m_result.wpm = 1.2 / (levels.dotStepsAt(reading.start) / m_rate);
        }
    }

    // The rest of the keying up to step (of this window), as plain Morse. A
    // copy that ends where the window hands over, in a word gap, goes on in
    // the next window's first copy on the same line.
    void copyUpTo(const KeyingLevels &levels, double step, bool handover = false)
    {
        const double from = m_copiedTo - m_windowStart;
        if (step <= from)
            return;
        std::vector<double> starts;
        const QString copy = copyMorse(levels, std::max(0.0, from), step, &starts);
        takeCopiedFrames(levels, copy, starts);
        if (!copy.isEmpty()) {
            if (m_copyOpen && !m_lines.isEmpty())
                m_lines.last() += QLatin1Char(' ') + copy;
            else
                m_lines << copy;
        }
        m_copyOpen = handover && (!copy.isEmpty() || m_copyOpen);
        m_copiedTo = m_windowStart + step;
    }

    // A frame the free copy of the keying spells out whole, where the
    // lattice found none: taken when the lattice, read again where the
    // copy puts its "HIHI", gives the same 46 digits, so a keying the
    // lattice reads unsurely but any Morse decoder copies is not lost.
    void takeCopiedFrames(const KeyingLevels &levels, const QString &copy, const std::vector<double> &starts)
    {
        const QStringList words = copy.split(QLatin1Char(' '));
        qsizetype at = 0; // where words[w] begins in the copy
        for (qsizetype w = 0; w < words.size(); at += words[w].size() + 1, ++w) {
            if (words[w] != FrameMark || w + FrameByteCount >= words.size())
                continue;
            QString digits;
            for (qsizetype p = w + 1; p <= w + FrameByteCount; ++p) {
                if (words[p].size() != 2)
                    break;
                digits += words[p];
            }
            if (digits.size() != FrameDigitCount || !std::all_of(digits.begin(), digits.end(), [](QChar c) {
                    return morse::HexDigits.find(char(c.unicode())) != std::string_view::npos;
                }))
                continue;
            const FrameReading reading = readFrameNear(levels, starts[size_t(at)]);
            if (FrameLineOf(reading.choice) != FrameMark.toString() + digits
                || reading.markAgreement < LeastMarkAgreement)
                continue;
            RecordedFrame frame;
            frame.frameLine = FrameLineOf(reading.choice);
            frame.seconds = (m_windowStart + reading.start) / m_rate;
            frame.confidence = reading.choice.minMargin;
            frame.certain = true;
            frame.text = FrameTextOf(reading.choice, true, m_threshold);
            m_result.frames.push_back(frame);
        }
    }

    void finish()
    {
        std::stable_sort(
                m_result.frames.begin(), m_result.frames.end(),
                [](const RecordedFrame &a, const RecordedFrame &b) { return a.seconds < b.seconds; });
        m_result.text = m_lines.isEmpty() ? QString() : m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
        // Without a frame, the tone and speed at the start of the pass.
        if (m_result.wpm == 0) {
            m_result.toneHz = m_track.at(0);
            m_result.wpm = m_firstWpm;
        }
    }

    double m_rate;
    size_t m_windowSteps;
    size_t m_leadSteps;
    size_t m_tailSteps;
    double m_threshold;
    const ToneTrack &m_track;
    BeaconDecodeResult &m_result;
    StopCheck &m_stop;
    QStringList m_lines;
    double m_windowStart = 0; // the step of the recording the baseband now starts at
    double m_copiedTo = 0; // the step up to which frames and text are taken
    double m_firstWpm = 0;
    bool m_copyOpen = false; // the last line is a copy the next window goes on with
};

} // namespace

namespace {

// One candidate tone followed through the recording.
struct Candidate {
    Candidate(double sampleRate, const ToneTrack &tone, double windowSeconds, double threshold,
              StopCheck &stop)
        : track(tone)
        , baseband(sampleRate, track)
        , analysis(baseband.rate(), windowSeconds, threshold, track, result, stop)
    {}
    ToneTrack track;
    Baseband baseband;
    BeaconDecodeResult result;
    WindowedAnalysis analysis;
};

} // namespace

namespace {

// The second pass: every candidate tone decoded; the best one's result.
bool decodeCandidates(SampleSource &source, const std::vector<ToneTrack> &tracks,
                      const BeaconDecodeOptions &options, StopCheck &stop, BeaconDecodeResult &result)
{
    const double sampleRate = source.sampleRate();
    const double threshold
            = options.confidenceThreshold > 0 ? options.confidenceThreshold : DefaultConfidenceThreshold;
    const double windowSeconds = options.windowSeconds > 0 ? options.windowSeconds : DefaultWindowSeconds;
    std::vector<std::unique_ptr<Candidate>> candidates;
    for (const ToneTrack &track : tracks)
        candidates.push_back(std::make_unique<Candidate>(sampleRate, track, windowSeconds, threshold, stop));
    const auto toBaseband = [&candidates](const float *block, long long count) {
        for (const auto &candidate : candidates) {
            candidate->baseband.feed(block, count);
            candidate->analysis.take(candidate->baseband, false);
        }
    };
    if (!readAll(source, toBaseband, stop, 0.45, 0.95))
        return false;
    const Candidate *best = nullptr;
    for (const auto &candidate : candidates) {
        candidate->analysis.take(candidate->baseband, true);
        if (!best || DecodesBetter(candidate->result, best->result))
            best = candidate.get();
    }
    const double seconds = result.seconds;
    result = best->result;
    result.seconds = seconds;
    result.toneTrack = best->track;
    return true;
}

} // namespace

bool DecodeBeacon(SampleSource &source, BeaconDecodeResult &result, const BeaconDecodeOptions &options,
                  const DecodeProgress &progress)
{
    result = {};
    StopCheck stop(progress);
    const std::function<bool()> keepGoing = [&stop] {
        return stop.keepGoing();
    };
    const AnalysisStopScope stopScope(keepGoing);
    ToneSearch search(source.sampleRate());
    long long samples = 0;
    const auto toSearch = [&search, &samples](const float *block, long long count) {
        search.feed(block, count);
        samples += count;
    };
    try {
        if (!readAll(source, toSearch, stop, 0.0, 0.45))
            return false;
        const std::vector<ToneTrack> tracks = search.finishCandidates(ToneCandidates);
        result.seconds = double(samples) / source.sampleRate();
        if (tracks.front().hz.empty())
            return true;
        stop.orThrow();
        if (!source.rewind() || !decodeCandidates(source, tracks, options, stop, result))
            return false;
    } catch (const AnalysisStopped &) {
        return false;
    }
    return stop.keepGoing(1.0);
}

namespace {

class MemorySource final : public SampleSource
{
public:
    MemorySource(const float *samples, long long count, double rate)
        : m_samples(samples)
        , m_count(count)
        , m_rate(rate)
    {}
    double sampleRate() const override { return m_rate; }
    long long totalSamples() const override { return m_count; }
    long long read(float *buffer, long long maxSamples) override
    {
        const long long n = std::min(maxSamples, m_count - m_at);
        std::copy_n(m_samples + m_at, n, buffer);
        m_at += n;
        return n;
    }
    bool rewind() override
    {
        m_at = 0;
        return true;
    }

private:
    const float *m_samples;
    long long m_count;
    double m_rate;
    long long m_at = 0;
};

} // namespace

BeaconDecodeResult DecodeBeaconSamples(const float *samples, long long count, double sampleRate,
                                       const BeaconDecodeOptions &options)
{
    MemorySource source(samples, count, sampleRate);
    BeaconDecodeResult result;
    DecodeBeacon(source, result, options);
    return result;
}

} // namespace vornak
