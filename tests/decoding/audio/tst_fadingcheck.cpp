// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a frame's digits against a fading tone, on a baseband made
// here: the beacon's keying on a tone of known amplitude, seeded noise, and
// fading whose null is put where it does harm.

#include "decoding/audio/fadingcheck.h"
#include "decoding/audio/framesearch.h"
#include "decoding/audio/keyinglevels.h"
#include "decoding/audio/morsecode.h"

#include <QTest>

#include <algorithm>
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
// A C and a 6 differ only in the middle of the C's second dash.
const std::string Digits = "0C1C2C3C4C5C6C7C8C9CACBCCCDCECFC0123456789ABCD";
constexpr int LeadDots = 20;

struct Keyed {
    std::vector<bool> keyDown; // a step at a time
    std::vector<int> middleOfCsSecondDash; // steps
};

// "HIHI", the digits in pairs, and a filler, as the textbook times them.
Keyed keying()
{
    std::string text = "HIHI";
    for (size_t i = 0; i < Digits.size(); i += 2)
        text += {' ', Digits[i], Digits[i + 1]};
    text += " VVV DE VORNAK";
    Keyed keyed;
    keyed.keyDown.assign(size_t(LeadDots * DotSteps), false);
    const auto add = [&](int units, bool down) {
        keyed.keyDown.insert(keyed.keyDown.end(), size_t(units * DotSteps), down);
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == ' ') {
            add(morse::WordGapUnits - morse::CharGapUnits, false);
            continue;
        }
        const std::string_view code = morse::codeOf(QChar::fromLatin1(text[i]));
        int dashes = 0;
        for (size_t m = 0; m < code.size(); ++m) {
            if (m > 0)
                add(1, false);
            if (code[m] == '-' && text[i] == 'C' && ++dashes == 2 && i > 4)
                keyed.middleOfCsSecondDash.push_back(int(keyed.keyDown.size()) + DotSteps + DotSteps / 2);
            add(code[m] == '-' ? 3 : 1, true);
        }
        add(morse::CharGapUnits, false);
    }
    add(20, false);
    return keyed;
}

// The tone's complex amplitude: steady, or fading as a first-order process
// with this correlation over a dot, silent for a dot about each given step
// and back to full over half a dot on either side.
std::vector<std::complex<float>> baseband(const Keyed &keyed, double dotCorrelation,
                                          const std::vector<int> &nulls, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    const double noise = std::sqrt(0.075 / 2); // a dot's coherent sum 400 times the noise's power
    const double stepCorrelation = std::pow(dotCorrelation, 1.0 / DotSteps);
    const double drive = std::sqrt((1 - stepCorrelation * stepCorrelation) / 2);
    std::complex<double> amplitude(1, 0);
    std::vector<std::complex<float>> samples;
    for (size_t i = 0; i < keyed.keyDown.size(); ++i) {
        if (dotCorrelation < 1)
            amplitude = stepCorrelation * amplitude
                    + drive * std::complex<double>(normal(random), normal(random));
        double depth = 1;
        for (const int null : nulls)
            depth = std::min(depth, std::abs(double(int(i) - null)) / (DotSteps / 2.0) - 1);
        const std::complex<double> tone = keyed.keyDown[i] ? amplitude * std::clamp(depth, 0.0, 1.0) : 0.0;
        samples.emplace_back(tone + noise * std::complex<double>(normal(random), normal(random)));
    }
    return samples;
}

QString digitsOf(const FrameReading &reading)
{
    return QString::fromLatin1(reading.choice.digits.data(), FrameDigitCount);
}

} // namespace

class TestFadingCheck : public QObject
{
    Q_OBJECT

private slots:
    void steadyFrameKeepsItsMargin();
    void nullInADashIsNeverSure();
};

// A strong steady tone: the check is spared, and the frame read is sure.
void TestFadingCheck::steadyFrameKeepsItsMargin()
{
    const Keyed keyed = keying();
    const std::vector<std::complex<float>> samples = baseband(keyed, 1, {}, 1);
    KeyingLevels levels(samples, StepRate);
    levels.setDotSteps({0}, {DotSteps});
    const FrameReading reading = readFrameNear(levels, LeadDots * DotSteps);
    QCOMPARE(digitsOf(reading), QString::fromLatin1(Digits.c_str()));
    QVERIFY2(reading.choice.minMargin >= 7, qPrintable(QString::number(reading.choice.minMargin)));
}

// Random fading within a second (a first-order process, its correlation 0.9
// over a dot): now and then a mark fades into the noise and a digit is read
// otherwise than sent, a C as a 6 or an F as a 5. Every such digit is unsure.
void TestFadingCheck::nullInADashIsNeverSure()
{
    int misread = 0;
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const Keyed keyed = keying();
        const std::vector<std::complex<float>> samples = baseband(keyed, 0.9, {}, seed);
        KeyingLevels levels(samples, StepRate);
        levels.setDotSteps({0}, {DotSteps});
        const FrameReading reading = readFrameNear(levels, LeadDots * DotSteps);
        for (int k = 0; k < FrameDigitCount; ++k) {
            if (reading.choice.digits[size_t(k)] == Digits[size_t(k)])
                continue;
            ++misread;
            QVERIFY2(reading.choice.margins[size_t(k)] < 7,
                     qPrintable(QStringLiteral("seed %1: digit %2 read %3 for %4 at margin %5")
                                        .arg(seed)
                                        .arg(k)
                                        .arg(QChar::fromLatin1(reading.choice.digits[size_t(k)]))
                                        .arg(QChar::fromLatin1(Digits[size_t(k)]))
                                        .arg(reading.choice.margins[size_t(k)])));
        }
    }
    // The fades did harm, so the check had work to do.
    QVERIFY(misread > 0);
}

QTEST_APPLESS_MAIN(TestFadingCheck)

#include "tst_fadingcheck.moc"
