// SPDX-License-Identifier: GPL-3.0-or-later
// Mains hum a few hertz from the tone, taken out of a baseband made here:
// keying of known amplitude on the tone, a steady line beside it, seeded
// noise. What is left of the line is measured where the key is up, and the
// marks must come through whole.

#include "decoding/audio/baseband.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace vornak::dsp;

namespace {

constexpr double StepRate = 500; // baseband steps of 2 ms
constexpr int DotSteps = 30; // 20 WPM
constexpr double Seconds = 300;
constexpr double HumHz = 50;
constexpr double HumAmplitude = 0.3; // 10 dB under the marks, as a harmonic of strong hum is
// The noise of a step at about +7 dB in 2.5 kHz: the hum is over it.
constexpr double NoiseAmplitude = 0.2;

struct Made {
    std::vector<std::complex<float>> steps;
    std::vector<bool> keyDown;
    std::vector<std::complex<double>> hum;
};

// Random dots, dashes and gaps on the tone, and the hum's harmonic offsetHz
// from it, wandering by wanderHz over the recording as the mains does.
Made made(double offsetHz, double wanderHz)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> units(0, 5);
    std::normal_distribution<float> noise(0.0f, float(NoiseAmplitude / std::sqrt(2.0)));
    const auto count = size_t(Seconds * StepRate);
    Made result;
    while (result.keyDown.size() < count) {
        const int u = units(random);
        const bool down = u >= 3;
        const int length = down ? (u == 5 ? 3 : 1) : (u == 0 ? 1 : u == 1 ? 3 : 7);
        result.keyDown.insert(result.keyDown.end(), size_t(length * DotSteps), down);
    }
    result.keyDown.resize(count);
    double cycles = 0.1;
    for (size_t i = 0; i < count; ++i) {
        const double t = double(i) / StepRate;
        const double hz = offsetHz + wanderHz * std::sin(2 * std::numbers::pi * t / Seconds);
        cycles += hz / StepRate;
        const std::complex<double> hum = std::polar(HumAmplitude, 2 * std::numbers::pi * cycles);
        result.hum.push_back(hum);
        const std::complex<double> mark = result.keyDown[i] ? 1.0 : 0.0;
        const std::complex<double> x = mark + hum;
        result.steps.emplace_back(float(x.real()) + noise(random), float(x.imag()) + noise(random));
    }
    return result;
}

ToneTrack steadyTone(double hz)
{
    ToneTrack track;
    track.blockSeconds = 4;
    track.hz.assign(size_t(Seconds / track.blockSeconds), hz);
    track.humHz = HumHz;
    return track;
}

// The mean power where the key is up, how much of the hum's line is left
// there (as a share of its amplitude), and the mean amplitude of the marks.
struct Levels {
    double keyUpPower = 0;
    double humLeft = 0;
    double markAmplitude = 0;
};

Levels levelsOf(const Made &signal, const std::vector<std::complex<float>> &steps)
{
    double up = 0;
    std::complex<double> hum;
    double down = 0;
    int ups = 0;
    int downs = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        if (signal.keyDown[i]) {
            down += double(steps[i].real());
            ++downs;
        } else {
            up += double(std::norm(steps[i]));
            hum += std::complex<double>(steps[i]) * std::conj(signal.hum[i]);
            ++ups;
        }
    }
    return {up / ups, std::abs(hum) / ups / (HumAmplitude * HumAmplitude), down / downs};
}

} // namespace

class TestBaseband : public QObject
{
    Q_OBJECT

private slots:
    void cancelsHumNearTheTone_data();
    void cancelsHumNearTheTone();
    void leavesTheToneOnAHarmonicAlone();
    void followsAMovingTone_data();
    void followsAMovingTone();
};

void TestBaseband::cancelsHumNearTheTone_data()
{
    QTest::addColumn<double>("offsetHz");
    QTest::addColumn<double>("wanderHz");
    QTest::newRow("4 Hz above the tone") << 4.0 << 0.0;
    QTest::newRow("2 Hz below the tone") << -2.0 << 0.0;
    QTest::newRow("6 Hz above, wandering 0.3 Hz") << 6.0 << 0.3;
    QTest::newRow("1.5 Hz below, wandering 0.2 Hz") << -1.5 << 0.2;
}

// The line comes down to the noise where the key is up, and the marks keep
// their amplitude: a notch this near the tone rang with every mark.
void TestBaseband::cancelsHumNearTheTone()
{
    QFETCH(double, offsetHz);
    QFETCH(double, wanderHz);
    const double toneHz = 24 * HumHz - offsetHz;
    Made signal = made(offsetHz, wanderHz);
    const Levels before = levelsOf(signal, signal.steps);
    CancelHumNearTone(signal.steps, StepRate, 0, steadyTone(toneHz));
    const Levels after = levelsOf(signal, signal.steps);
    const double noisePower = NoiseAmplitude * NoiseAmplitude;
    QVERIFY2(before.keyUpPower > 3 * noisePower, qPrintable(QString::number(before.keyUpPower / noisePower)));
    QVERIFY2(std::abs(before.humLeft - 1) < 0.02, qPrintable(QString::number(before.humLeft)));
    QVERIFY2(after.humLeft < 0.1, qPrintable(QString::number(after.humLeft)));
    QVERIFY2(after.keyUpPower < 1.1 * noisePower, qPrintable(QString::number(after.keyUpPower / noisePower)));
    QVERIFY2(std::abs(after.markAmplitude - 1) < 0.02, qPrintable(QString::number(after.markAmplitude)));
}

// Within a hertz the keying's own carrier would be taken for the hum: the
// steps are left as they were.
void TestBaseband::leavesTheToneOnAHarmonicAlone()
{
    Made signal = made(0.5, 0);
    const std::vector<std::complex<float>> before = signal.steps;
    CancelHumNearTone(signal.steps, StepRate, 0, steadyTone(24 * HumHz - 0.5));
    QCOMPARE(signal.steps, before);
}

void TestBaseband::followsAMovingTone_data()
{
    QTest::addColumn<double>("trackHzPerSecond");
    QTest::addColumn<double>("missHz");
    QTest::addColumn<double>("leastKept");
    QTest::addColumn<double>("strayHz"); // one block of the track off by this much
    // Uncorrected Doppler: a track of blocks 4 s long misses the tone by
    // up to 30 Hz, changing from block to block.
    QTest::newRow("moving track, misses of 30 Hz") << 30.0 << 30.0 << 0.9 << 0.0;
    QTest::newRow("moving track, misses of 10 Hz") << 8.0 << 10.0 << 0.9 << 0.0;
    // A steady track is left as it is: a steady tone gains nothing, and
    // measuring would add noise of its own.
    QTest::newRow("steady track") << 0.0 << 0.0 << 0.0 << 0.0;
    // In a deep fade the track may stray for a block and come back: that is
    // no movement of the tone, and measuring in the fade cost frames.
    QTest::newRow("steady track, one block astray") << 0.0 << 0.0 << 0.0 << 40.0;
}

// What is left of each mark's amplitude when its steps are summed: a tone
// missed by tens of hertz turns within a mark and sums to little.
void TestBaseband::followsAMovingTone()
{
    QFETCH(double, trackHzPerSecond);
    QFETCH(double, missHz);
    QFETCH(double, leastKept);
    QFETCH(double, strayHz);
    std::mt19937 random(11);
    std::normal_distribution<float> noise(0.0f, float(0.45 / std::sqrt(2.0))); // 0 dB in 2.5 kHz
    std::uniform_real_distribution<double> miss(-missHz, missHz);
    constexpr double BlockSeconds = 4;
    std::vector<double> misses(size_t(Seconds / BlockSeconds) + 2);
    for (double &m : misses)
        m = miss(random);
    const Made keyed = made(0, 0);
    std::vector<std::complex<float>> steps;
    double cycles = 0;
    for (size_t i = 0; i < keyed.keyDown.size(); ++i) {
        // The miss read between blocks as a straight line, as the track is.
        const double position = double(i) / StepRate / BlockSeconds;
        const auto k = size_t(position);
        const double hz = misses[k] + (position - double(k)) * (misses[k + 1] - misses[k]);
        cycles += hz / StepRate;
        const std::complex<double> mark
                = keyed.keyDown[i] ? std::polar(1.0, 2 * std::numbers::pi * cycles) : 0.0;
        steps.emplace_back(float(mark.real()) + noise(random), float(mark.imag()) + noise(random));
    }
    ToneTrack track;
    track.blockSeconds = BlockSeconds;
    for (size_t k = 0; k < misses.size(); ++k)
        track.hz.push_back(1500 + trackHzPerSecond * BlockSeconds * double(k) + (k == 20 ? strayHz : 0));
    const std::vector<std::complex<float>> before = steps;
    FollowMovingTone(steps, StepRate, 0, track);
    if (leastKept == 0) {
        QCOMPARE(steps, before);
        return;
    }
    // Every mark summed over its length, its amplitude against the mark's.
    const auto kept = [&](const std::vector<std::complex<float>> &x) {
        double sum = 0;
        int marks = 0;
        for (size_t i = 0; i < x.size();) {
            size_t end = i;
            while (end < x.size() && keyed.keyDown[end] == keyed.keyDown[i])
                ++end;
            if (keyed.keyDown[i]) {
                std::complex<double> mark;
                for (size_t j = i; j < end; ++j)
                    mark += std::complex<double>(x[j]);
                sum += std::abs(mark) / double(end - i);
                ++marks;
            }
            i = end;
        }
        return sum / marks;
    };
    QVERIFY2(kept(before) < 0.75, qPrintable(QString::number(kept(before))));
    QVERIFY2(kept(steps) > leastKept, qPrintable(QString::number(kept(steps))));
}

QTEST_GUILESS_MAIN(TestBaseband)
#include "tst_baseband.moc"
