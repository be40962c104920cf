// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tonetrack.h"

#include <complex>
#include <vector>

namespace vornak::dsp {

// Mixes the tracked tone to zero and sums the result over short steps; the
// harmonics of mains hum near the tone are notched out of the steps, since
// their beat with the tone would read as keying. A sum
// over any stretch of steps is then the correlation of the recording with the
// tone over that stretch, which is what deciding key-down needs: the matched
// filter for a mark is a sum over its length, whatever the speed turns out to be.
class Baseband
{
public:
    Baseband(double sampleRate, const ToneTrack &track);

    void feed(const float *samples, long long count);
    // The next sample fed is this one of the recording, the ones before it
    // left out.
    void skipTo(long long inputIndex);

    // Forgets the first steps once they are analysed; samples() then starts
    // that much later in the recording.
    void dropFront(size_t steps);

    // Steps of about 2 ms.
    double rate() const { return m_rate / m_decimation; }
    const std::vector<std::complex<float>> &samples() const { return m_out; }

private:
    void startStep();
    std::complex<float> withoutHum(std::complex<double> step);

    // A notch on one harmonic of the mains hum, moving with the tone.
    struct HumNotch {
        double hz = 0;
        std::complex<double> lastIn;
        std::complex<double> lastOut;
    };

    double m_rate;
    const ToneTrack &m_track;
    int m_decimation;
    long long m_inputIndex = 0;
    int m_inStep = 0;
    double m_phase = 0; // of the tone at the start of the current step, in cycles
    std::complex<double> m_rotor;
    std::complex<double> m_turn;
    std::complex<double> m_sum;
    double m_stepHz = 0; // the tone the current step is mixed with
    std::vector<HumNotch> m_notches;
    std::vector<std::complex<float>> m_out;
};

// Takes the harmonics of mains hum that lie within a few hertz of the tone
// out of steps (a window of a baseband, its first step firstSeconds into the
// recording), where the baseband's notches leave them. Each is a steady line:
// its phase and amplitude are followed over seconds and the line subtracted,
// which is a notch far narrower than the keying's spectrum, so it does not
// ring with every mark. A harmonic within a hertz of the tone is left alone,
// as the keying's own carrier would be taken for it.
void CancelHumNearTone(std::vector<std::complex<float>> &steps, double stepRate, double firstSeconds,
                       const ToneTrack &track);

// Where the tone moves fast (uncorrected Doppler), the track, one frequency
// a block of seconds, misses it by tens of hertz, and a mark's steps turn
// against each other. The rest of the offset is measured in steps (a
// window of a baseband, its first step firstSeconds into the recording)
// from how the marks' phase turns, and turned out of them.
void FollowMovingTone(std::vector<std::complex<float>> &steps, double stepRate, double firstSeconds,
                      const ToneTrack &track);

// Adds white noise far under the key-down level of the steps. A recording
// without noise (made by a program, or a lossy copy whose gaps the codec
// turned to silence) would otherwise give a noise floor of nothing, against
// which the codec's smear at a mark's edge reads as a sure mark.
void AddNoiseFloor(std::vector<std::complex<float>> &steps);

} // namespace vornak::dsp
