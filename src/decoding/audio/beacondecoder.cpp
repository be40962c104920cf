// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacondecoder.h"

#include "baseband.h"
#include "framesearch.h"
#include "keyerlearning.h"
#include "keyingclock.h"
#include "keyingtiming.h"
#include "morsecode.h"
#include "morsetext.h"
#include "sampleguard.h"
#include "tonetrack.h"

#include <QScopeGuard>
#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace vornak {

namespace {

using namespace vornak::dsp;

// A "HIHI" whose slots disagree with it this much was read over the wrong
// marks, however well its digits fit: true ones agree by 0.97 and more even
// at -10 dB, ones read a few slots off by 0.6 and less.
constexpr double LeastMarkAgreement = 0.9;
// The speed is estimated over sections this long, each from a window twice
// as long around it, so that a slowly changing keyer is followed.
constexpr double ClockSectionSeconds = 600;
constexpr double DefaultWpm = 20;
constexpr int ClockCandidates = 5;
// A candidate speed is taken at once when its best "HIHI" fits this much
// better than that of any other; else every speed is searched.
constexpr double StandingOut = 1.6;
constexpr double SearchSeconds = 150;
constexpr double CoarseStep = 0.025;
constexpr double FineStep = 0.005;
// How far a section's speed may stray from the whole recording's: a keyer's
// clock wanders little, and a wider search would find peaks of noise.
constexpr double SpeedChangeTolerance = 0.005;
constexpr long long ReadBlock = 1 << 16;
// Tones tried for the beacon, strongest first.
constexpr int ToneCandidates = 3;
// A clock this far off the keyer's dot and gap is moved onto them.
constexpr double ClockUnitTolerance = 0.03;

// Thrown where the analysis asks whether to go on and is told to stop, so
// that a Cancel is heard within a window's analysis, not after it.
struct Stopped {};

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
            throw Stopped{};
    }

private:
    const DecodeProgress &m_progress;
    double m_fraction = 0;
};

// The stop check of the decode under way on this thread, asked by the
// analysis's longer loops deep below the windows.
thread_local StopCheck *activeStop = nullptr;

void checkStop()
{
    if (activeStop)
        activeStop->orThrow();
}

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

struct SpeedChoice {
    double dot = 0;
    double mark = -1e300;
    double runnerUp = -1e300; // the best mark at a speed other than dot's
};

void trySpeed(KeyingLevels &levels, double dot, SpeedChoice &choice)
{
    checkStop();
    levels.setDotSteps({0}, {dot});
    const double mark = strongestMark(levels);
    if (mark > choice.mark) {
        if (std::abs(dot - choice.dot) > 0.03 * dot)
            choice.runnerUp = choice.mark;
        choice.mark = mark;
        choice.dot = dot;
    } else if (std::abs(dot - choice.dot) > 0.03 * dot) {
        choice.runnerUp = std::max(choice.runnerUp, mark);
    }
}

bool inSpeedRange(double dot, double rate)
{
    return dot >= dotSecondsAt(FastestWpm) * rate * 0.95 && dot <= dotSecondsAt(SlowestWpm) * rate * 1.05;
}

// The speed of the whole recording: of the clock's candidates, and half and
// double each, the one whose best "HIHI" fits best. In deep noise the
// clock may miss the speed altogether; when no candidate stands out, every
// speed is tried, coarsely and then finely, on a few minutes of the keying.
double overallDotSteps(const std::vector<std::complex<float>> &baseband, double rate)
{
    KeyingLevels whole(baseband, rate);
    SpeedChoice choice;
    std::vector<double> tried;
    for (const double dot : dotStepCandidates(baseband, 0, baseband.size(), rate, ClockCandidates)) {
        for (const double multiple : {1.0, 0.5, 2.0}) {
            const double d = dot * multiple;
            const bool known = std::any_of(tried.begin(), tried.end(),
                                           [d](double t) { return std::abs(t - d) < 0.03 * d; });
            if (!inSpeedRange(d, rate) || known)
                continue;
            tried.push_back(d);
            trySpeed(whole, d, choice);
        }
    }
    if (choice.dot > 0 && choice.mark >= StandingOut * choice.runnerUp)
        return choice.dot;

    const auto span = std::min(baseband.size(), size_t(SearchSeconds * rate));
    const std::vector<std::complex<float>> stretch(baseband.begin() + (baseband.size() - span) / 2,
                                                   baseband.begin() + (baseband.size() + span) / 2);
    KeyingLevels part(stretch, rate);
    SpeedChoice coarse;
    for (double dot = dotSecondsAt(FastestWpm) * rate; dot <= dotSecondsAt(SlowestWpm) * rate;
         dot *= 1 + CoarseStep)
        trySpeed(part, dot, coarse);
    SpeedChoice fine = coarse;
    for (double step = -CoarseStep; step <= CoarseStep; step += FineStep)
        trySpeed(part, coarse.dot * (1 + step), fine);
    return fine.dot > 0 ? fine.dot : dotSecondsAt(DefaultWpm) * rate;
}

// The dot of each section of the pass, each near the whole pass's.
void setSectionDots(KeyingLevels &levels, const std::vector<std::complex<float>> &baseband, double rate,
                    double overall)
{
    const auto section = size_t(ClockSectionSeconds * rate);
    std::vector<size_t> starts;
    std::vector<double> dots;
    for (size_t start = 0; start == 0 || start < baseband.size(); start += section) {
        checkStop();
        const size_t from = start > section / 2 ? start - section / 2 : 0;
        const size_t to = std::min(baseband.size(), start + section + section / 2);
        const double dot = baseband.size() <= section
                ? overall
                : estimateDotStepsNear(baseband, from, to, rate, overall, SpeedChangeTolerance);
        starts.push_back(start);
        // A section too short to measure keeps the overall speed.
        dots.push_back(dot > 0 ? dot : overall);
    }
    levels.setDotSteps(starts, dots);
}

void setClock(KeyingLevels &levels, const std::vector<std::complex<float>> &baseband, double rate)
{
    double overall = overallDotSteps(baseband, rate);
    setSectionDots(levels, baseband, rate, overall);
    KeyingTiming timing = LearnKeyingTiming(levels, 0, levels.size());
    // The speed was chosen by how well a textbook "HIHI" fits, which a
    // keyer's wider or narrower gaps pull off its dot. The clock is moved
    // onto the dot and the gap after it together, at the comb's own line
    // there, so the slots are the keyer's dots again and whole lengths come
    // out whole.
    const double unit = (timing.dot + timing.markGap) / 2;
    if (std::abs(unit - 1) > ClockUnitTolerance) {
        const double near = estimateDotStepsNear(baseband, 0, baseband.size(), rate, overall * unit,
                                                 ClockUnitTolerance);
        overall = near > 0 ? near : overall * unit;
        setSectionDots(levels, baseband, rate, overall);
        timing = LearnKeyingTiming(levels, 0, levels.size());
    }
    levels.setTiming(timing);
}

QString frameLineOf(const DigitChoice &choice)
{
    QString line = FrameMark.toString();
    for (const char digit : choice.digits)
        line += QLatin1Char(digit);
    return line;
}

// "HIHI 7B 3C ...", as a log has it. An uncertain frame is marked as such
// and its unsure digits are "?", so that the text never holds a frame the
// recording did not give: neither the line rule nor a scan takes the line.
QString frameTextOf(const DigitChoice &choice, bool certain, double threshold)
{
    QString text = FrameMark.toString();
    for (int k = 0; k < FrameDigitCount; ++k) {
        if (k % 2 == 0)
            text += QLatin1Char(' ');
        const bool unsure
                = !certain && (choice.margins[k] < threshold || choice.margins[k] == choice.minMargin);
        text += unsure ? QLatin1Char('?') : QLatin1Char(choice.digits[k]);
    }
    return text;
}

// A reading is worth listing as an uncertain frame when its "HIHI" was
// clearly heard and most of its digits are sure; the rest is noise or
// filler that happened to look like a frame's start.
bool worthListing(const FrameReading &reading, double threshold)
{
    std::array<float, FrameDigitCount> margins = reading.choice.margins;
    std::nth_element(margins.begin(), margins.begin() + FrameDigitCount / 2, margins.end());
    return reading.markAgreement >= LeastMarkAgreement && margins[FrameDigitCount / 2] >= threshold;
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
        AddNoiseFloor(window);
        m_stop.orThrow();
        KeyingLevels levels(window, m_rate);
        m_stop.orThrow();
        setClock(levels, window, m_rate);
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
        RecordedFrame frame;
        frame.frameLine = frameLineOf(reading.choice);
        frame.seconds = (m_windowStart + reading.start) / m_rate;
        frame.confidence = reading.choice.minMargin;
        frame.certain
                = reading.choice.minMargin >= m_threshold && reading.markAgreement >= LeastMarkAgreement;
        // Unsure in the lattice, but spelt out digit for digit by a free
        // copy of the same keying: two readers that agree on 46 digits.
        if (!frame.certain && reading.markAgreement >= LeastMarkAgreement) {
            const double margin = reading.dotSteps * 2;
            frame.certain = copyMorse(levels, reading.start - margin, reading.end() + margin)
                                    .contains(frameTextOf(reading.choice, true, m_threshold));
        }
        if (!frame.certain && !worthListing(reading, m_threshold))
            return;
        frame.text = frameTextOf(reading.choice, frame.certain, m_threshold);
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
            if (frameLineOf(reading.choice) != FrameMark.toString() + digits
                || reading.markAgreement < LeastMarkAgreement)
                continue;
            RecordedFrame frame;
            frame.frameLine = frameLineOf(reading.choice);
            frame.seconds = (m_windowStart + reading.start) / m_rate;
            frame.confidence = reading.choice.minMargin;
            frame.certain = true;
            frame.text = frameTextOf(reading.choice, true, m_threshold);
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

// The tone the beacon is on, told from a stronger station or a carrier
// beside it by what each candidate decodes: the most frames taken, then the
// most read at all, then the strongest tone.
bool decodesBetter(const BeaconDecodeResult &a, const BeaconDecodeResult &b)
{
    const auto taken = [](const BeaconDecodeResult &r) {
        return std::count_if(r.frames.begin(), r.frames.end(),
                             [](const RecordedFrame &f) { return f.certain; });
    };
    if (taken(a) != taken(b))
        return taken(a) > taken(b);
    return a.frames.size() > b.frames.size();
}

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
        if (!best || decodesBetter(candidate->result, best->result))
            best = candidate.get();
    }
    const double seconds = result.seconds;
    result = best->result;
    result.seconds = seconds;
    return true;
}

} // namespace

bool DecodeBeacon(SampleSource &source, BeaconDecodeResult &result, const BeaconDecodeOptions &options,
                  const DecodeProgress &progress)
{
    result = {};
    StopCheck stop(progress);
    activeStop = &stop;
    const auto unset = qScopeGuard([] { activeStop = nullptr; });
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
    } catch (const Stopped &) {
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
