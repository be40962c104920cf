// SPDX-License-Identifier: GPL-3.0-or-later
// The confidence threshold that tells a frame taken from one only listed:
// its built-in value, and readings of known margins either side of it.

#include "decoding/audio/beaconanalysis.h"
#include "decoding/audio/beacondecoder.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace vornak;
using namespace vornak::dsp;

namespace {

constexpr double StepRate = 500;
constexpr double DotSteps = 30;
constexpr int WeakDigit = 17; // the one digit whose margin a row sets
constexpr char Digits[] = "7B3C0A9F12E5D48C6B0F3A9E17D24C58B6E03F9A1D7C28";
static_assert(sizeof(Digits) == FrameDigitCount + 1);

// A reading of known margins over noise alone, where no free copy of the
// keying can spell its digits and so make it certain on its own.
FrameReading readingOf(float weakMargin, double markAgreement)
{
    FrameReading reading;
    reading.start = 300;
    reading.dotSteps = DotSteps;
    reading.markAgreement = markAgreement;
    DigitChoice &choice = reading.choice;
    for (int k = 0; k < FrameDigitCount; ++k) {
        choice.digits[k] = Digits[k];
        choice.margins[k] = 12.0f;
    }
    choice.margins[WeakDigit] = weakMargin;
    choice.minMargin = weakMargin;
    choice.endCell = 600;
    return reading;
}

std::vector<std::complex<float>> noise(size_t steps)
{
    std::mt19937 random(3);
    std::normal_distribution<float> part(0.0f, 1.0f);
    std::vector<std::complex<float>> out(steps);
    for (std::complex<float> &x : out)
        x = {part(random), part(random)};
    return out;
}

} // namespace

class TestBeaconAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void builtInThreshold();
    void frameAgainstTheThreshold_data();
    void frameAgainstTheThreshold();
};

void TestBeaconAnalysis::builtInThreshold()
{
    // Calibrated on the recording bench against wrong frames taken; moving
    // it changes which frames reach the archive, so it moves only with a
    // new calibration, and this test with it.
    QCOMPARE(DefaultConfidenceThreshold, 7.0);
    QCOMPARE(BeaconDecodeOptions().confidenceThreshold, 0.0); // 0 means the built-in one
}

void TestBeaconAnalysis::frameAgainstTheThreshold_data()
{
    QTest::addColumn<float>("weakMargin");
    QTest::addColumn<double>("markAgreement");
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("certain");
    const auto threshold = float(DefaultConfidenceThreshold);
    QTest::newRow("just under the threshold") << std::nextafter(threshold, 0.0f) << 0.95 << true << false;
    QTest::newRow("at the threshold") << threshold << 0.95 << true << true;
    QTest::newRow("just over the threshold") << std::nextafter(threshold, 100.0f) << 0.95 << true << true;
    QTest::newRow("far under it, the other digits sure") << 1.0f << 0.95 << true << false;
    QTest::newRow("over it, but the HIHI read over other marks") << 12.0f << 0.85 << false << false;
}

void TestBeaconAnalysis::frameAgainstTheThreshold()
{
    QFETCH(float, weakMargin);
    QFETCH(double, markAgreement);
    QFETCH(bool, listed);
    QFETCH(bool, certain);
    const std::vector<std::complex<float>> steps = noise(20000);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {DotSteps});
    const FrameReading reading = readingOf(weakMargin, markAgreement);

    const std::optional<RecordedFrame> frame = JudgeReading(levels, reading, DefaultConfidenceThreshold, 0);
    QCOMPARE(frame.has_value(), listed);
    if (!frame)
        return;
    QCOMPARE(frame->certain, certain);
    QCOMPARE(frame->confidence, double(weakMargin));
    QCOMPARE(frame->frameLine, QStringLiteral("HIHI") + QLatin1StringView(Digits));
    QCOMPARE(frame->seconds, reading.start / StepRate);
    // An uncertain frame's text never holds the digit it is unsure of.
    QString text = QStringLiteral("HIHI");
    for (int k = 0; k < FrameDigitCount; ++k)
        text += (k % 2 == 0 ? QStringLiteral(" ") : QString())
                + QLatin1Char(!certain && k == WeakDigit ? '?' : Digits[k]);
    QCOMPARE(frame->text, text);
}

QTEST_GUILESS_MAIN(TestBeaconAnalysis)
#include "tst_beaconanalysis.moc"
