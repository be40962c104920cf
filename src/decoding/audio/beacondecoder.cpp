// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacondecoder.h"

#include "baseband.h"
#include "framesearch.h"
#include "keyingclock.h"
#include "morsecode.h"
#include "morsetext.h"
#include "tonetrack.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>

namespace vornak {

namespace {

using namespace vornak::dsp;

// Calibrated on the recording benchmark: at this weakest margin, frames taken
// are wrong far less often than once in a thousand.
constexpr double DefaultConfidenceThreshold = 6.0;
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

// Reads the whole source once into consume; the fraction runs from `from` to `to`.
template<typename Consume>
bool readAll(SampleSource &source, Consume consume, const DecodeProgress &progress, double from, double to)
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
        consume(buffer.data(), got);
        done += got;
        if (progress && total > 0 && !progress(from + (to - from) * std::min(1.0, double(done) / double(total))))
            return false;
    }
}

struct SpeedChoice {
    double dot = 0;
    double mark = -1e300;
    double runnerUp = -1e300;  // the best mark at a speed other than dot's
};

void trySpeed(KeyingLevels &levels, double dot, SpeedChoice &choice)
{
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
    for (double dot = dotSecondsAt(FastestWpm) * rate; dot <= dotSecondsAt(SlowestWpm) * rate; dot *= 1 + CoarseStep)
        trySpeed(part, dot, coarse);
    SpeedChoice fine = coarse;
    for (double step = -CoarseStep; step <= CoarseStep; step += FineStep)
        trySpeed(part, coarse.dot * (1 + step), fine);
    return fine.dot > 0 ? fine.dot : dotSecondsAt(DefaultWpm) * rate;
}

void setClock(KeyingLevels &levels, const std::vector<std::complex<float>> &baseband, double rate)
{
    const double overall = overallDotSteps(baseband, rate);
    const auto section = size_t(ClockSectionSeconds * rate);
    std::vector<size_t> starts;
    std::vector<double> dots;
    for (size_t start = 0; start == 0 || start < baseband.size(); start += section) {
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

QString frameLineOf(const DigitChoice &choice)
{
    QString line = QStringLiteral("HIHI");
    for (const char digit : choice.digits)
        line += QLatin1Char(digit);
    return line;
}

// "HIHI 7B 3C ...", as a log has it. An uncertain frame is marked as such
// and its unsure digits are "?", so that the text never holds a frame the
// recording did not give: neither the line rule nor a scan takes the line.
QString frameTextOf(const DigitChoice &choice, bool certain, double threshold)
{
    QString text = QStringLiteral("HIHI");
    for (int k = 0; k < FrameDigitCount; ++k) {
        if (k % 2 == 0)
            text += QLatin1Char(' ');
        const bool unsure = !certain && (choice.margins[k] < threshold || choice.margins[k] == choice.minMargin);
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

void collect(const KeyingLevels &levels, const std::vector<FrameReading> &readings, double rate,
             double threshold, const ToneTrack &track, BeaconDecodeResult &result)
{
    QStringList lines;
    double copiedTo = 0;
    const auto copyUpTo = [&](double step) {
        const QString copy = copyMorse(levels, copiedTo, step);
        if (!copy.isEmpty())
            lines << copy;
    };
    for (const FrameReading &reading : readings) {
        RecordedFrame frame;
        frame.frameLine = frameLineOf(reading.choice);
        frame.seconds = reading.start / rate;
        frame.confidence = reading.choice.minMargin;
        frame.certain = reading.choice.minMargin >= threshold && reading.markAgreement >= LeastMarkAgreement;
        if (!frame.certain && !worthListing(reading, threshold))
            continue;

        frame.text = frameTextOf(reading.choice, frame.certain, threshold);
        copyUpTo(reading.start - reading.dotSteps * 2);
        lines << (frame.certain ? frame.text : QStringLiteral("(uncertain) ") + frame.text);
        result.frames.push_back(frame);
        copiedTo = reading.end() + reading.dotSteps * 2;
    }
    copyUpTo(double(levels.size()));
    result.text = lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    const double at = readings.empty() ? 0 : readings.front().start;
    result.toneHz = track.at(at / rate);
    result.wpm = 1.2 / (levels.dotStepsAt(at) / rate);
}

} // namespace

bool DecodeBeacon(SampleSource &source, BeaconDecodeResult &result, const BeaconDecodeOptions &options,
                  const DecodeProgress &progress)
{
    result = {};
    const double sampleRate = source.sampleRate();
    ToneSearch search(sampleRate);
    long long samples = 0;
    const auto toSearch = [&search, &samples](const float *block, long long count) {
        search.feed(block, count);
        samples += count;
    };
    if (!readAll(source, toSearch, progress, 0.0, 0.45))
        return false;
    const ToneTrack track = search.finish();
    result.seconds = double(samples) / sampleRate;
    if (track.hz.empty())
        return true;

    if (!source.rewind())
        return false;
    Baseband baseband(sampleRate, track);
    const auto toBaseband = [&baseband](const float *block, long long count) { baseband.feed(block, count); };
    if (!readAll(source, toBaseband, progress, 0.45, 0.9))
        return false;
    baseband.addNoiseFloor();

    KeyingLevels levels(baseband.samples(), baseband.rate());
    setClock(levels, baseband.samples(), baseband.rate());
    const double threshold = options.confidenceThreshold > 0 ? options.confidenceThreshold
                                                             : DefaultConfidenceThreshold;
    collect(levels, findFrames(levels), baseband.rate(), threshold, track, result);
    if (progress && !progress(1.0))
        return false;
    return true;
}

namespace {

class MemorySource final : public SampleSource
{
public:
    MemorySource(const float *samples, long long count, double rate)
        : m_samples(samples), m_count(count), m_rate(rate) {}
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
