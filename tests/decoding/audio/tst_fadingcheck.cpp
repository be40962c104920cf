// SPDX-License-Identifier: GPL-3.0-or-later
// The check of a frame's digits against a fading tone, on a baseband made
// here: the beacon's keying on a tone of known amplitude, seeded noise, and
// fading whose null is put where it does harm.

#include "decoding/audio/fadingcheck.h"
#include "decoding/audio/framedigits.h"
#include "decoding/audio/framesearch.h"
#include "decoding/audio/keyinglevels.h"
#include "decoding/audio/morsecode.h"

#include <QList>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <array>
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
constexpr float SureMargin = 50;
constexpr double NullRampDots = 5;
constexpr float Threshold = 7; // the margin a frame's digits need to be taken

// The keying a dot at a time from the first mark of the "HIHI".
struct Keyed {
    std::vector<bool> keyDown;
    std::array<int, FrameDigitCount> digitStarts{};
    int end = 0; // one past the last digit's last mark
};

// "HIHI", the digits in pairs, and a filler, as the textbook times them.
Keyed keying(const std::string &digits = Digits)
{
    std::string text = "HIHI";
    for (size_t i = 0; i < digits.size(); i += 2)
        text += {' ', digits[i], digits[i + 1]};
    text += " VVV DE VORNAK";
    Keyed keyed;
    const auto add = [&](int units, bool down) {
        keyed.keyDown.insert(keyed.keyDown.end(), size_t(units), down);
    };
    int digit = -int(std::string_view("HIHI").size());
    for (const char c : text) {
        if (c == ' ') {
            add(morse::WordGapUnits - morse::CharGapUnits, false);
            continue;
        }
        if (digit >= 0 && digit < FrameDigitCount)
            keyed.digitStarts[size_t(digit)] = int(keyed.keyDown.size());
        const std::string_view code = morse::codeOf(QChar::fromLatin1(c));
        for (size_t m = 0; m < code.size(); ++m) {
            if (m > 0)
                add(1, false);
            add(code[m] == '-' ? 3 : 1, true);
        }
        if (++digit == FrameDigitCount)
            keyed.end = int(keyed.keyDown.size());
        add(morse::CharGapUnits, false);
    }
    return keyed;
}

// The tone's complex amplitude: steady, or fading as a first-order process
// with this correlation over a dot, silent over each dot given (counted from
// the "HIHI") and back to full over a few dots on either side, as a fade
// comes and goes. Lead and tail of
// 20 dots of noise.
std::vector<std::complex<float>> baseband(const Keyed &keyed, double dotCorrelation,
                                          const std::vector<int> &nullDots, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<double> normal;
    const double noise = std::sqrt(0.075 / 2); // a dot's coherent sum 400 times the noise's power
    const double stepCorrelation = std::pow(dotCorrelation, 1.0 / DotSteps);
    const double drive = std::sqrt((1 - stepCorrelation * stepCorrelation) / 2);
    std::complex<double> amplitude(1, 0);
    std::vector<bool> keyDown(size_t(LeadDots * DotSteps), false);
    for (const bool down : keyed.keyDown)
        keyDown.insert(keyDown.end(), size_t(DotSteps), down);
    keyDown.insert(keyDown.end(), size_t(LeadDots * DotSteps), false);
    std::vector<std::complex<float>> samples;
    for (size_t i = 0; i < keyDown.size(); ++i) {
        if (dotCorrelation < 1)
            amplitude = stepCorrelation * amplitude
                    + drive * std::complex<double>(normal(random), normal(random));
        double depth = 1;
        for (const int dot : nullDots) {
            const double middle = (LeadDots + dot + 0.5) * DotSteps;
            depth = std::min(depth, (std::abs(double(i) - middle) / DotSteps - 0.5) / NullRampDots);
        }
        const std::complex<double> tone = keyDown[i] ? amplitude * std::clamp(depth, 0.0, 1.0) : 0.0;
        samples.emplace_back(tone + noise * std::complex<double>(normal(random), normal(random)));
    }
    return samples;
}

// A reading of these digits as the lattice would place them, every digit
// sure, as a misleading fade would have left it.
FrameReading readingOf(const std::string &digits)
{
    const Keyed keyed = keying(digits);
    FrameReading reading;
    reading.start = LeadDots * DotSteps;
    reading.dotSteps = DotSteps;
    DigitChoice &choice = reading.choice;
    std::copy(digits.begin(), digits.end(), choice.digits.begin());
    choice.margins.fill(SureMargin);
    choice.minMargin = SureMargin;
    choice.firstCells = keyed.digitStarts;
    choice.endCell = keyed.end;
    choice.keyDown.assign(size_t(maxFrameCells(KeyingTiming())), false);
    std::copy_n(keyed.keyDown.begin(), keyed.end, choice.keyDown.begin());
    return reading;
}

QString marginsOf(const FrameReading &reading, int from, int to)
{
    QStringList margins;
    for (int k = from; k < to; ++k)
        margins << QString::number(reading.choice.margins[size_t(k)]);
    return margins.join(QLatin1Char(' '));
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
    void pairReadShorterInAFade_data();
    void pairReadShorterInAFade();
};

// A strong steady tone: the check is spared, and the frame read is sure.
void TestFadingCheck::steadyFrameKeepsItsMargin()
{
    const std::vector<std::complex<float>> samples = baseband(keying(), 1, {}, 1);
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
        const std::vector<std::complex<float>> samples = baseband(keying(), 0.9, {}, seed);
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

// A fade over the marks in which two pairs differ: the reading the slot
// likelihoods would give (the shorter keying, the fade read as gaps) is no
// longer sure. The alternatives are longer than the room the reading leaves
// before its next digit, so judging a digit on its own, the next one in
// place, cannot find them.
void TestFadingCheck::pairReadShorterInAFade_data()
{
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("pair"); // the first pair read otherwise
    QTest::addColumn<int>("pairs"); // how many
    QTest::addColumn<QList<int>>("faded"); // dots from the pair's start

    const std::string sent = Digits;
    // "2E", ..--- ., with the last two dots of its second dash faded, read
    // as "FD", ..-. -..: the D's middle dot where a gap lies.
    std::string shorter = sent;
    shorter.replace(20, 2, "2E");
    std::string readAsFd = shorter;
    readAsFd.replace(20, 2, "FD");
    QTest::newRow("2E read as FD") << QString::fromStdString(shorter) << QString::fromStdString(readAsFd)
                                   << 10 << 1 << QList<int>{9, 10};
    // "01", ----- .----, with the 1's third dash faded and the fourth and
    // fifth all but their last dot, read as "0A EE", the rest of the frame a
    // pair late.
    std::string split = sent;
    split.replace(20, 2, "01");
    std::string readSplit = split;
    readSplit.replace(20, 2, "0AEE");
    readSplit.resize(sent.size());
    QTest::newRow("01 read as 0A EE") << QString::fromStdString(split) << QString::fromStdString(readSplit)
                                      << 10 << 2 << QList<int>{28, 29, 30, 32, 33, 36, 37};
}

void TestFadingCheck::pairReadShorterInAFade()
{
    QFETCH(QString, sent);
    QFETCH(QString, read);
    QFETCH(int, pair);
    QFETCH(int, pairs);
    QFETCH(QList<int>, faded);

    const Keyed keyed = keying(sent.toStdString());
    std::vector<int> nullDots;
    for (const int dot : faded)
        nullDots.push_back(keyed.digitStarts[size_t(2 * pair)] + dot);
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        // The levels read the baseband where it lies: it must outlive them.
        const std::vector<std::complex<float>> samples = baseband(keyed, 0.95, nullDots, seed);
        KeyingLevels levels(samples, StepRate);
        levels.setDotSteps({0}, {DotSteps});
        FrameReading reading = readingOf(read.toStdString());
        CheckAgainstFading(levels, reading);
        for (int k = 2 * pair; k < 2 * (pair + pairs); ++k)
            QVERIFY2(reading.choice.margins[size_t(k)] < Threshold,
                     qPrintable(QStringLiteral("seed %1: margins %2")
                                        .arg(seed)
                                        .arg(marginsOf(reading, 2 * pair, 2 * (pair + pairs)))));
    }
}

QTEST_APPLESS_MAIN(TestFadingCheck)

#include "tst_fadingcheck.moc"
