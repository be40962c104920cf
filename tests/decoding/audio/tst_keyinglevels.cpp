// SPDX-License-Identifier: GPL-3.0-or-later
// The noise and key-down levels the slot likelihoods stand on, measured on
// seeded white noise of known power under keying of known amplitude.

#include "decoding/audio/keyinglevels.h"
#include "decoding/audio/morsecode.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using namespace vornak;
using namespace vornak::dsp;

namespace {

constexpr double StepRate = 500; // baseband steps of 2 ms
constexpr int DotSteps = 30; // 20 WPM

// Key-down of the beacon's text keyed as the textbook has it, a step at a
// time: "HIHI", 23 pairs of random digits and a filler, frames times.
std::vector<bool> keying(int frames, std::mt19937 &random)
{
    std::string text;
    for (int f = 0; f < frames; ++f) {
        text += "HIHI";
        for (int p = 0; p < 23; ++p)
            text += {' ', morse::HexDigits[random() % 16], morse::HexDigits[random() % 16]};
        text += " VVV DE VORNAK ";
    }
    std::vector<bool> keyDown(size_t(morse::WordGapUnits * DotSteps), false);
    const auto add = [&](int units, bool down) {
        keyDown.insert(keyDown.end(), size_t(units * DotSteps), down);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            add(morse::WordGapUnits - morse::CharGapUnits, false);
            continue;
        }
        for (const char mark : morse::codeOf(QLatin1Char(text[i]))) {
            add(mark == '-' ? morse::DashUnits : 1, true);
            add(1, false);
        }
        add(morse::CharGapUnits - 1, false);
    }
    return keyDown;
}

// A tone of the given amplitude at a fixed phase where the key is down, and
// complex white noise of the given power (per step, both parts together)
// everywhere.
std::vector<std::complex<float>> baseband(const std::vector<bool> &keyDown, double amplitude,
                                          double noisePower, std::mt19937 &random)
{
    std::normal_distribution<double> part(0.0, std::sqrt(noisePower / 2));
    const std::complex<double> tone = std::polar(amplitude, 0.7);
    std::vector<std::complex<float>> steps(keyDown.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        const std::complex<double> noise(part(random), part(random));
        steps[i] = std::complex<float>((keyDown[i] ? tone : 0.0) + noise);
    }
    return steps;
}

} // namespace

class TestKeyingLevels : public QObject
{
    Q_OBJECT

private slots:
    void levelsOfKnownNoiseAndTone_data();
    void levelsOfKnownNoiseAndTone();
};

void TestKeyingLevels::levelsOfKnownNoiseAndTone_data()
{
    QTest::addColumn<double>("noisePower");
    QTest::addColumn<double>("slotSnr"); // 0: noise alone
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<double>("blockTolerance");
    QTest::addColumn<double>("passTolerance"); // of the mean over the pass
    // A slot sums a dot's 30 steps coherently: its signal to noise is 30
    // times a step's. At 20 WPM a slot SNR of 15 is -10 dB in 2.5 kHz, where
    // decoding ends; there each level block is within a quarter or so of the
    // truth (its window holds some 300 key-up slots), a little more where
    // the key-down level read high lifts the noise to a thirtieth of it.
    QTest::newRow("slot SNR 15") << 1.0 << 15.0 << 1u << 0.35 << 0.12;
    QTest::newRow("slot SNR 15, other noise") << 1.0 << 15.0 << 6u << 0.35 << 0.12;
    QTest::newRow("slot SNR 15, noise 100 times stronger") << 100.0 << 15.0 << 3u << 0.35 << 0.12;
    // Near the limit the estimate hangs on which weak key-down slots fall
    // under the cut: the same samples read 1.13 over the pass in the build
    // as it ships, and 1.18 (a block 3.6 times) built by clang under the
    // sanitizers. The bounds catch a breakdown, not that spread.
    QTest::newRow("slot SNR 10 (-11.8 dB in 2.5 kHz)") << 1.0 << 10.0 << 1u << 4.0 << 0.25;
    QTest::newRow("noise alone") << 1.0 << 0.0 << 4u << 0.25 << 0.05;
    QTest::newRow("noise alone, other noise") << 1.0 << 0.0 << 7u << 0.25 << 0.05;
    // Below the decoding limit key-down slots fall under the cut that
    // tells them from noise and lift it, 1.1 to 3.9 times over the pass: a
    // known weakness, an expected failure so that a fix shows.
    QTest::newRow("slot SNR 6 (-14 dB in 2.5 kHz)") << 1.0 << 6.0 << 2u << 0.8 << 0.15;
}

void TestKeyingLevels::levelsOfKnownNoiseAndTone()
{
    QFETCH(double, noisePower);
    QFETCH(double, slotSnr);
    QFETCH(unsigned, seed);
    QFETCH(double, blockTolerance);
    QFETCH(double, passTolerance);
    std::mt19937 random(seed);
    const std::vector<bool> keyDown = keying(3, random);
    const double amplitude = std::sqrt(slotSnr * noisePower / DotSteps);
    const std::vector<std::complex<float>> steps = baseband(keyDown, amplitude, noisePower, random);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {double(DotSteps)});

    // A slot's coherent sum of noise has the power of all its steps; that
    // of the tone the square of its steps' sum.
    const double noiseEnergy = DotSteps * noisePower;
    const double signalEnergy = DotSteps * DotSteps * amplitude * amplitude;
    double worst = 1;
    double noiseSum = 0;
    double signalSum = 0;
    int count = 0;
    for (size_t step = 0; step < steps.size(); step += 250) {
        const double ratio = levels.noiseAt(double(step)) / noiseEnergy;
        if (std::abs(ratio - 1) > std::abs(worst - 1))
            worst = ratio;
        noiseSum += ratio;
        signalSum += levels.signalAt(double(step));
        ++count;
    }
    QEXPECT_FAIL("slot SNR 6 (-14 dB in 2.5 kHz)", "the noise read too high below the decoding limit", Abort);
    QVERIFY2(std::abs(worst - 1) < blockTolerance, qPrintable(QString::number(worst)));
    // Over the pass: measured 0.97 and 1.03 in noise alone, 1.05 to 1.10 at
    // slot SNR 15, 0.97 and 1.13 at 10.
    const double meanNoise = noiseSum / count;
    QVERIFY2(std::abs(meanNoise - 1) < passTolerance, qPrintable(QString::number(meanNoise)));
    if (slotSnr > 0) {
        // The key-down level, read over a quarter of a second at a time:
        // measured 0.89 to 0.94 of the truth over the pass.
        const double meanSignal = signalSum / count / signalEnergy;
        QVERIFY2(std::abs(meanSignal - 1) < 0.2, qPrintable(QString::number(meanSignal)));
    }
}

QTEST_GUILESS_MAIN(TestKeyingLevels)
#include "tst_keyinglevels.moc"
