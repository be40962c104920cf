// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacondecoder.h"
#include "framesearch.h"
#include "keyinglevels.h"

#include <complex>
#include <functional>
#include <optional>
#include <vector>

// The stages the recording decoder and the streaming decoder share: the
// keyer's clock learnt over a stretch of baseband, and the rule that tells a
// frame taken from one only listed, so that both take the same frames.
namespace vornak::dsp {

// Thrown from the analysis's longer loops when the question installed for
// this thread says stop, so that a Cancel is heard within an analysis.
struct AnalysisStopped {};

// While alive, keepGoing is asked in those loops on this thread.
class AnalysisStopScope
{
public:
    explicit AnalysisStopScope(const std::function<bool()> &keepGoing);
    ~AnalysisStopScope();
    AnalysisStopScope(const AnalysisStopScope &) = delete;
    AnalysisStopScope &operator=(const AnalysisStopScope &) = delete;

private:
    const std::function<bool()> *m_previous;
};

// Throws AnalysisStopped when the installed question says stop.
void ThrowIfStopped();

// A "HIHI" whose slots disagree with it this much was read over the wrong
// marks, however well its digits fit: true ones agree by 0.97 and more even
// at -10 dB, ones read a few slots off by 0.6 and less.
inline constexpr double LeastMarkAgreement = 0.9;
// Tones tried for the beacon, strongest first.
inline constexpr int ToneCandidates = 3;

// The speed of each part of the stretch, and the keyer's lengths, learnt
// from the keying the levels hold and set into them. A dot length already
// known from frames read at it (knownDotSteps) is only refined, which
// spares trying every speed the keying might have.
void LearnKeyingClock(KeyingLevels &levels, const std::vector<std::complex<float>> &baseband, double rate,
                      double knownDotSteps = 0);

QString FrameLineOf(const DigitChoice &choice);

// "HIHI 7B 3C ...", as a log has it: an uncertain frame's unsure digits are "?".
QString FrameTextOf(const DigitChoice &choice, bool certain, double threshold);

// The frame a reading gives, its seconds counted from offsetSteps before
// the levels' first step; nothing when it is neither taken nor worth
// listing as uncertain.
std::optional<RecordedFrame> JudgeReading(const KeyingLevels &levels, const FrameReading &reading,
                                          double threshold, double offsetSteps);

// Of two candidate tones' decodes, whether a decodes the beacon better.
bool DecodesBetter(const BeaconDecodeResult &a, const BeaconDecodeResult &b);

} // namespace vornak::dsp
