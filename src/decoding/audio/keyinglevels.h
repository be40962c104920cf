// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyingtiming.h"

#include <complex>
#include <vector>

namespace vornak::dsp {

// Slot energies of the baseband and how likely each is key-down. A slot is
// one dot long and may start at any step: the energy of its coherent sum is
// the matched filter's output. Key-up slots hold noise alone; the key-down
// level follows the satellite's spin fading, estimated over a few dots.
class KeyingLevels
{
public:
    // The levels read the baseband where it lies: it must outlive them.
    KeyingLevels(const std::vector<std::complex<float>> &baseband, double rate);
    KeyingLevels(std::vector<std::complex<float>> &&, double) = delete;

    // The dot length, in steps, for each part of the recording: sections
    // start at the given steps, in order, the first at 0.
    void setDotSteps(const std::vector<size_t> &sectionStarts, const std::vector<double> &dotSteps);

    // The keyer's lengths, learnt from this keying; the textbook until set.
    // Setting them measures the levels again where the keyer's word gaps are
    // wider than the window that follows fading: a window wholly inside a gap
    // would hold no mark to take the key-down level from.
    void setTiming(const KeyingTiming &timing);
    const KeyingTiming &timing() const { return m_timing; }

    size_t size() const { return m_energy.size(); }
    double rate() const { return m_rate; }
    double dotStepsAt(double step) const;

    // Energy of the slot starting at step (between steps read as a straight line).
    float energyAt(double step) const;
    // Energy of the coherent sum over any length of steps from step.
    float energyOver(double step, double lengthSteps) const;
    // The coherent sum itself.
    std::complex<double> sumOver(double step, double lengthSteps) const;
    // Log likelihood ratio of key-down for the slot at step, from the levels
    // around it.
    float llrAt(double step) const;
    // The same over a stretch shorter than a dot, its levels scaled to it.
    float llrOver(double step, double lengthSteps) const;
    // The energy over such a stretch against its key-down and noise levels
    // together: near 1 on a mark, near 0 in a gap.
    float levelOver(double step, double lengthSteps) const;
    float noiseAt(double step) const;
    // The key-up slots' own noise, before noiseAt()'s floor under a strong
    // signal.
    float keyUpNoiseAt(double step) const;
    float signalAt(double step) const;

    // The same for a slot whose key-down energy is known from elsewhere.
    static float llr(float energy, float signal, float noise);

    // Every step's slot log likelihood ratio, for searching.
    const std::vector<float> &llrs() const { return m_llr; }

private:
    void measureEnergy();
    std::complex<double> prefixAt(double x) const;
    void measureLevels();
    void measureLlrs();
    struct KeyUp {
        float noise = 0;
        double phase = 0; // of the grid the keying lies on, in steps
    };
    KeyUp noiseAround(double middle, double dot, std::vector<float> &sample) const;
    void gatherGrid(double middle, double halfWidth, double dot, double phase,
                    std::vector<float> &sample) const;

    const std::vector<std::complex<float>> &m_baseband;
    double m_rate;
    std::vector<std::complex<double>> m_prefix;
    std::vector<size_t> m_sectionStarts;
    std::vector<double> m_dotSteps;
    std::vector<float> m_energy;
    std::vector<float> m_noise; // per level block
    std::vector<float> m_keyUpNoise; // per level block, unfloored
    std::vector<float> m_signal; // per level block
    double m_signalWindowDots;
    std::vector<float> m_llr;
    KeyingTiming m_timing;
};

} // namespace vornak::dsp
