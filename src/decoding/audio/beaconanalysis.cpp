// SPDX-License-Identifier: GPL-3.0-or-later
#include "beaconanalysis.h"

#include "keyerlearning.h"
#include "keyingactivity.h"
#include "keyingclock.h"
#include "keyingtiming.h"
#include "morsecode.h"
#include "morsetext.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vornak::dsp {

namespace {

// The question of the analysis under way on this thread, asked by its longer
// loops deep below the windows.
thread_local const std::function<bool()> *activeStop = nullptr;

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
// A speed known from frames read at it strays this little since.
constexpr double KnownSpeedTolerance = 0.01;
// A clock this far off the keyer's dot and gap is moved onto them.
constexpr double ClockUnitTolerance = 0.03;

} // namespace

AnalysisStopScope::AnalysisStopScope(const std::function<bool()> &keepGoing)
    : m_previous(activeStop)
{
    activeStop = &keepGoing;
}

AnalysisStopScope::~AnalysisStopScope()
{
    activeStop = m_previous;
}

void ThrowIfStopped()
{
    if (activeStop && *activeStop && !(*activeStop)())
        throw AnalysisStopped{};
}

namespace {

struct SpeedChoice {
    double dot = 0;
    double mark = -1e300;
    double runnerUp = -1e300; // the best mark at a speed other than dot's
};

void trySpeed(KeyingLevels &levels, double dot, SpeedChoice &choice)
{
    ThrowIfStopped();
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
double overallDotSteps(const std::vector<std::complex<float>> &baseband, double rate,
                       const KeyingActivity &activity)
{
    KeyingLevels whole(baseband, rate);
    SpeedChoice choice;
    std::vector<double> tried;
    for (const double dot :
         dotStepCandidates(baseband, 0, baseband.size(), rate, ClockCandidates, activity)) {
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

    // Around the middle of the keying, not of what was recorded around it.
    const size_t first = activity.firstKeyed();
    const size_t end = std::min(baseband.size(), activity.endKeyed());
    const auto span = std::min(baseband.size(), size_t(SearchSeconds * rate));
    const size_t from
            = std::min(baseband.size() - span, (first + end) / 2 - std::min((first + end) / 2, span / 2));
    const std::vector<std::complex<float>> stretch(baseband.begin() + ptrdiff_t(from),
                                                   baseband.begin() + ptrdiff_t(from + span));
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
                    double overall, const KeyingActivity &activity)
{
    const auto section = size_t(ClockSectionSeconds * rate);
    std::vector<size_t> starts;
    std::vector<double> dots;
    for (size_t start = 0; start == 0 || start < baseband.size(); start += section) {
        ThrowIfStopped();
        const size_t from = start > section / 2 ? start - section / 2 : 0;
        const size_t to = std::min(baseband.size(), start + section + section / 2);
        const double dot = baseband.size() <= section
                ? overall
                : estimateDotStepsNear(baseband, from, to, rate, overall, SpeedChangeTolerance, activity);
        starts.push_back(start);
        // A section too short to measure keeps the overall speed.
        dots.push_back(dot > 0 ? dot : overall);
    }
    levels.setDotSteps(starts, dots);
}

} // namespace

void LearnKeyingClock(KeyingLevels &levels, const std::vector<std::complex<float>> &baseband, double rate,
                      double knownDotSteps)
{
    const KeyingActivity activity(baseband, rate);
    double overall = 0;
    if (knownDotSteps > 0) {
        const double near = estimateDotStepsNear(baseband, 0, baseband.size(), rate, knownDotSteps,
                                                 KnownSpeedTolerance, activity);
        overall = near > 0 ? near : knownDotSteps;
    } else {
        overall = overallDotSteps(baseband, rate, activity);
    }
    setSectionDots(levels, baseband, rate, overall, activity);
    KeyingTiming timing = LearnKeyingTiming(levels, 0, levels.size(), activity);
    // The speed was chosen by how well a textbook "HIHI" fits, which a
    // keyer's wider or narrower gaps pull off its dot. The clock is moved
    // onto the dot and the gap after it together, at the comb's own line
    // there, so the slots are the keyer's dots again and whole lengths come
    // out whole.
    const double unit = (timing.dot + timing.markGap) / 2;
    if (std::abs(unit - 1) > ClockUnitTolerance) {
        const double near = estimateDotStepsNear(baseband, 0, baseband.size(), rate, overall * unit,
                                                 ClockUnitTolerance, activity);
        overall = near > 0 ? near : overall * unit;
        setSectionDots(levels, baseband, rate, overall, activity);
        timing = LearnKeyingTiming(levels, 0, levels.size(), activity);
    }
    levels.setTiming(timing);
}

QString FrameLineOf(const DigitChoice &choice)
{
    QString line = FrameMark.toString();
    for (const char digit : choice.digits)
        line += QLatin1Char(digit);
    return line;
}

// "HIHI 7B 3C ...", as a log has it. An uncertain frame is marked as such
// and its unsure digits are "?", so that the text never holds a frame the
// recording did not give: neither the line rule nor a scan takes the line.
QString FrameTextOf(const DigitChoice &choice, bool certain, double threshold)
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

namespace {

// A reading is worth listing as an uncertain frame when its "HIHI" was
// clearly heard and most of its digits are sure; the rest is noise or
// filler that happened to look like a frame's start.
bool worthListing(const FrameReading &reading, double threshold)
{
    std::array<float, FrameDigitCount> margins = reading.choice.margins;
    std::nth_element(margins.begin(), margins.begin() + FrameDigitCount / 2, margins.end());
    return reading.markAgreement >= LeastMarkAgreement && margins[FrameDigitCount / 2] >= threshold;
}

} // namespace

std::optional<RecordedFrame> JudgeReading(const KeyingLevels &levels, const FrameReading &reading,
                                          double threshold, double offsetSteps)
{
    RecordedFrame frame;
    frame.frameLine = FrameLineOf(reading.choice);
    frame.seconds = (offsetSteps + reading.start) / levels.rate();
    frame.confidence = reading.choice.minMargin;
    frame.certain = reading.choice.minMargin >= threshold && reading.markAgreement >= LeastMarkAgreement;
    // Unsure in the lattice, but spelt out digit for digit by a free
    // copy of the same keying: two readers that agree on 46 digits.
    if (!frame.certain && reading.markAgreement >= LeastMarkAgreement) {
        const double margin = reading.dotSteps * 2;
        frame.certain = copyMorse(levels, reading.start - margin, reading.end() + margin)
                                .contains(FrameTextOf(reading.choice, true, threshold));
    }
    if (!frame.certain && !worthListing(reading, threshold))
        return std::nullopt;
    frame.text = FrameTextOf(reading.choice, frame.certain, threshold);
    return frame;
}

// The tone the beacon is on, told from a stronger station or a carrier
// beside it by what each candidate decodes: the most frames taken, then the
// most read at all, then the strongest tone.
bool DecodesBetter(const BeaconDecodeResult &a, const BeaconDecodeResult &b)
{
    const auto taken = [](const BeaconDecodeResult &r) {
        return std::count_if(r.frames.begin(), r.frames.end(),
                             [](const RecordedFrame &f) { return f.certain; });
    };
    if (taken(a) != taken(b))
        return taken(a) > taken(b);
    return a.frames.size() > b.frames.size();
}

} // namespace vornak::dsp
