// SPDX-License-Identifier: GPL-3.0-or-later
// The keyer's lengths learnt from keying of known weight and spacing, and
// the frame lattice reading digits off hand-made likelihoods on the cells
// those lengths need.

#include "beacongen.h"
#include "decoding/audio/beaconanalysis.h"
#include "decoding/audio/framedigits.h"
#include "decoding/audio/keyerlearning.h"
#include "decoding/audio/keyingactivity.h"
#include "decoding/audio/keyingclock.h"
#include "decoding/audio/keyinglevels.h"
#include "decoding/audio/keyingtiming.h"
#include "decoding/audio/morsetext.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(vornak::dsp::KeyingTiming)

using namespace vornak;
using namespace vornak::dsp;

namespace {

constexpr double StepRate = 500; // baseband steps of 2 ms

// The beacon's text: "HIHI", 23 pairs of digits, and a filler, over and over.
std::vector<std::string> beaconWords(std::mt19937 &random, int frames)
{
    std::vector<std::string> words;
    const char *hex = "0123456789ABCDEF";
    for (int f = 0; f < frames; ++f) {
        words.push_back("HIHI");
        for (int p = 0; p < 23; ++p)
            words.push_back({hex[random() % 16], hex[random() % 16]});
        words.push_back("VVV");
        words.push_back("DE");
        words.push_back("VORNAK");
    }
    return words;
}

// Key-down spans, in dots, of the words keyed with the given lengths.
std::vector<std::pair<double, double>> keyed(const std::vector<std::string> &words, const KeyingTiming &t)
{
    std::vector<std::pair<double, double>> marks;
    double at = 10;
    for (size_t w = 0; w < words.size(); ++w) {
        if (w > 0)
            at += t.wordGap;
        for (size_t c = 0; c < words[w].size(); ++c) {
            if (c > 0)
                at += t.charGap;
            const std::string code = gen::MorseCode(words[w][c]);
            for (size_t e = 0; e < code.size(); ++e) {
                if (e > 0)
                    at += t.markGap;
                const double length = code[e] == '-' ? t.dash : t.dot;
                marks.emplace_back(at, at + length);
                at += length;
            }
        }
    }
    return marks;
}

// Baseband steps of that keying at dotSteps a dot: a tone of amplitude 1 a
// step where the key is down, complex Gaussian noise at the given power.
std::vector<std::complex<float>> baseband(const std::vector<std::pair<double, double>> &marks,
                                          double dotSteps, double noisePower, unsigned seed)
{
    const auto steps = size_t((marks.back().second + 10) * dotSteps);
    std::vector<std::complex<float>> out(steps);
    for (const auto &[from, to] : marks) {
        for (auto i = size_t(from * dotSteps); i < size_t(to * dotSteps) && i < steps; ++i)
            out[i] = 1.0f;
    }
    std::mt19937 random(seed);
    std::normal_distribution<float> part(0.0f, float(std::sqrt(noisePower / 2)));
    for (std::complex<float> &x : out)
        x += std::complex<float>(part(random), part(random));
    return out;
}

// The same steps after seconds of noise at the given power (0: of nothing).
std::vector<std::complex<float>> afterQuiet(const std::vector<std::complex<float>> &steps, double seconds,
                                            double noisePower, unsigned seed)
{
    std::vector<std::complex<float>> out(size_t(seconds * StepRate));
    std::mt19937 random(seed);
    std::normal_distribution<float> part(0.0f, float(std::sqrt(noisePower / 2)));
    for (std::complex<float> &x : out)
        x = {noisePower > 0 ? part(random) : 0.0f, noisePower > 0 ? part(random) : 0.0f};
    out.insert(out.end(), steps.begin(), steps.end());
    return out;
}

KeyingTiming lengths(double dot, double dash, double markGap, double charGap, double wordGap)
{
    KeyingTiming t;
    t.dot = dot;
    t.dash = dash;
    t.markGap = markGap;
    t.charGap = charGap;
    t.wordGap = wordGap;
    return t;
}

} // namespace

class TestKeyingTiming : public QObject
{
    Q_OBJECT

private slots:
    void learnsTheKeyer_data();
    void learnsTheKeyer();
    void longGapsCopiedAsGaps_data();
    void longGapsCopiedAsGaps();
    void learnsFarnsworthThroughBrokenGaps();
    void tooLittleKeyingIsTheTextbook();
    void keyingFoundAmongQuiet_data();
    void keyingFoundAmongQuiet();
    void keyingThroughoutOrNoneAtAllIsAllCounted();
    void clockStandsOutOfNoise_data();
    void clockStandsOutOfNoise();
    void knownSpeedIsRefined_data();
    void knownSpeedIsRefined();
    void learnsTheKeyerAfterMinutesOfQuiet_data();
    void learnsTheKeyerAfterMinutesOfQuiet();
    void markProbesOfTheTextbook();
    void latticeReadsAKeyerOffTheTextbook_data();
    void latticeReadsAKeyerOffTheTextbook();
};

void TestKeyingTiming::learnsTheKeyer_data()
{
    QTest::addColumn<KeyingTiming>("sent");
    QTest::addColumn<double>("noisePower"); // per step; a dot's SNR is dotSteps over this
    QTest::addColumn<KeyingTiming>("expected");
    QTest::addColumn<int>("cellsPerDot");

    const KeyingTiming textbook;
    const KeyingTiming weighted = lengths(1.1, 3.85, 0.9, 2.9, 6.9);
    const KeyingTiming wideChars = lengths(1, 3, 1, 4, 7);
    const KeyingTiming farnsworth = lengths(1, 3, 1, 5.5, 11);
    const KeyingTiming light = lengths(0.8, 3.4, 1.2, 3.2, 7.2);
    // 30 steps a dot: a dot's SNR is 30 / noise, 25 dB at 0.1 and 15 dB at 1.
    QTest::newRow("textbook, strong") << textbook << 0.1 << textbook << 1;
    QTest::newRow("textbook, noisy") << textbook << 1.0 << textbook << 1;
    QTest::newRow("weighted, strong") << weighted << 0.1 << weighted << 4;
    QTest::newRow("weighted, noisy") << weighted << 1.0 << weighted << 4;
    QTest::newRow("character gaps of 4") << wideChars << 0.3 << wideChars << 1;
    QTest::newRow("Farnsworth") << farnsworth << 0.3 << farnsworth << 4;
    QTest::newRow("light marks, long dashes") << light << 0.3 << light << 4;
    // Light marks alone stay on whole dots: every gap still holds a slot.
    const KeyingTiming lightOnly = lengths(0.85, 2.85, 1.15, 3.15, 7.15);
    QTest::newRow("light marks") << lightOnly << 0.3 << KeyingTiming() << 1;
    // ebook2cw's Farnsworth spacing: light marks, and gaps held to a hair
    // 0.07 and 0.18 dot short of whole once the marks' lightness is taken
    // off. Rounded to 6 and 14, the last digits of a frame lay two dots off
    // their slots.
    const KeyingTiming heldOff = lengths(0.96, 2.97, 1.06, 5.99, 13.88);
    QTest::newRow("Farnsworth held off whole dots") << heldOff << 0.1 << heldOff << 4;
}

void TestKeyingTiming::learnsTheKeyer()
{
    QFETCH(KeyingTiming, sent);
    QFETCH(double, noisePower);
    QFETCH(KeyingTiming, expected);
    QFETCH(int, cellsPerDot);

    constexpr double DotSteps = 30;
    std::mt19937 random(7);
    const std::vector<std::complex<float>> steps
            = baseband(keyed(beaconWords(random, 3), sent), DotSteps, noisePower, 11);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {DotSteps});
    const KeyingTiming learnt = LearnKeyingTiming(levels, 0, levels.size());

    QCOMPARE(learnt.cellsPerDot, cellsPerDot);
    const double tolerance = 0.04;
    QVERIFY2(std::abs(learnt.dot - expected.dot) < tolerance, qPrintable(QString::number(learnt.dot)));
    QVERIFY2(std::abs(learnt.dash - expected.dash) < 2 * tolerance, qPrintable(QString::number(learnt.dash)));
    QVERIFY2(std::abs(learnt.markGap - expected.markGap) < tolerance,
             qPrintable(QString::number(learnt.markGap)));
    QVERIFY2(std::abs(learnt.charGap - expected.charGap) < 2 * tolerance,
             qPrintable(QString::number(learnt.charGap)));
    QVERIFY2(std::abs(learnt.wordGap - expected.wordGap) < 3 * tolerance,
             qPrintable(QString::number(learnt.wordGap)));
}

// Word gaps wider than the window the key-down level is taken over: in the
// middle of one the window holds no mark, and the level must not fall to
// the noise's, or the noise there reads as marks.
void TestKeyingTiming::longGapsCopiedAsGaps_data()
{
    QTest::addColumn<KeyingTiming>("keyer");
    QTest::newRow("Farnsworth, word gaps of 14") << lengths(1, 3, 1, 6, 14);
    QTest::newRow("Farnsworth, word gaps of 20") << lengths(1, 3, 1, 8, 20);
}

void TestKeyingTiming::longGapsCopiedAsGaps()
{
    QFETCH(KeyingTiming, keyer);
    constexpr double DotSteps = 30;
    std::mt19937 random(5);
    const std::vector<std::string> words = beaconWords(random, 2);
    const std::vector<std::pair<double, double>> marks = keyed(words, keyer);
    const std::vector<std::complex<float>> steps = baseband(marks, DotSteps, 0.1, 19);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {DotSteps});
    levels.setTiming(LearnKeyingTiming(levels, 0, levels.size()));

    QString sent;
    for (const std::string &word : words)
        sent += QString::fromStdString(word) + QLatin1Char(' ');
    sent.chop(1);
    QCOMPARE(copyMorse(levels, 0, (marks.back().second + 2) * DotSteps), sent);
}

// Noise read as marks in a Farnsworth keyer's long gaps breaks them into
// pieces of every length; where the pieces outnumber its word gaps, the
// split between character and word gaps must still fall between those
// two, and the pieces must not pull the character gap down.
void TestKeyingTiming::learnsFarnsworthThroughBrokenGaps()
{
    const KeyingTiming farnsworth = lengths(1, 3, 1, 6.6, 15.4);
    std::mt19937 random(7);
    const std::vector<std::pair<double, double>> marks = keyed(beaconWords(random, 3), farnsworth);
    std::vector<std::pair<double, double>> heard;
    std::uniform_real_distribution<double> where(0, 1);
    for (size_t m = 0; m < marks.size(); ++m) {
        heard.push_back(marks[m]);
        const double gap = m + 1 < marks.size() ? marks[m + 1].first - marks[m].second : 0;
        // Half the long gaps hold a stray half-dot mark somewhere inside.
        if (gap > 5 && where(random) < 0.5) {
            const double at = marks[m].second + 1 + where(random) * (gap - 2.5);
            heard.emplace_back(at, at + 0.5);
        }
    }
    constexpr double DotSteps = 30;
    const std::vector<std::complex<float>> steps = baseband(heard, DotSteps, 0.3, 11);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {DotSteps});
    const KeyingTiming learnt = LearnKeyingTiming(levels, 0, levels.size());

    QCOMPARE(learnt.cellsPerDot, 4);
    QVERIFY2(std::abs(learnt.charGap - farnsworth.charGap) < 0.15,
             qPrintable(QString::number(learnt.charGap)));
    QVERIFY2(std::abs(learnt.wordGap - farnsworth.wordGap) < 0.2,
             qPrintable(QString::number(learnt.wordGap)));
}

void TestKeyingTiming::tooLittleKeyingIsTheTextbook()
{
    // A few characters of a weighted keyer say too little to leave the textbook.
    const std::vector<std::complex<float>> steps
            = baseband(keyed({"HIHI", "7B"}, lengths(1.2, 3.6, 0.8, 2.8, 6.8)), 30, 0.1, 3);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {30});
    QCOMPARE(LearnKeyingTiming(levels, 0, levels.size()), KeyingTiming());
    // Noise alone neither.
    std::vector<std::complex<float>> noise(30 * 3000);
    std::mt19937 random(5);
    std::normal_distribution<float> part(0.0f, 1.0f);
    for (std::complex<float> &x : noise)
        x = {part(random), part(random)};
    KeyingLevels quiet(noise, StepRate);
    quiet.setDotSteps({0}, {30});
    QCOMPARE(LearnKeyingTiming(quiet, 0, quiet.size()), KeyingTiming());
}

void TestKeyingTiming::keyingFoundAmongQuiet_data()
{
    QTest::addColumn<double>("quietSeconds");
    QTest::addColumn<double>("noisePower"); // per step, in the quiet as in the keying
    QTest::addColumn<double>("keyingNoisePower");
    // 30 steps a dot of amplitude 1: at a noise power of 1.5 per step, a
    // dot's SNR is 13 dB; a step holds a fifth of 2.5 kHz, so that is a
    // pass at -9 dB.
    QTest::newRow("two minutes of noise, strong") << 120.0 << 0.1 << 0.1;
    QTest::newRow("two minutes of noise, weak") << 120.0 << 1.5 << 1.5;
    QTest::newRow("two minutes of nothing") << 120.0 << 0.0 << 0.0;
    QTest::newRow("nothing, then noisy keying") << 120.0 << 0.0 << 1.0;
}

// The keyed stretch told from the quiet one: all of the keying counts, and
// no more of the quiet than the few seconds beside it.
void TestKeyingTiming::keyingFoundAmongQuiet()
{
    QFETCH(double, quietSeconds);
    QFETCH(double, noisePower);
    QFETCH(double, keyingNoisePower);
    std::mt19937 random(3);
    const std::vector<std::complex<float>> keying
            = baseband(keyed(beaconWords(random, 2), KeyingTiming()), 30, keyingNoisePower, 13);
    const std::vector<std::complex<float>> steps = afterQuiet(keying, quietSeconds, noisePower, 17);
    const KeyingActivity activity(steps, StepRate);

    QVERIFY(activity.anyQuiet());
    const auto keyingStart = size_t(quietSeconds * StepRate);
    // The keying begins 10 dots into it.
    const size_t firstMark = keyingStart + 300;
    QVERIFY2(activity.firstKeyed() <= firstMark && activity.firstKeyed() + 5 * StepRate >= firstMark,
             qPrintable(QString::number(double(activity.firstKeyed()) / StepRate)));
    for (size_t step = firstMark; step < steps.size() - 10 * 30; step += 50)
        QVERIFY2(activity.keyedAt(step), qPrintable(QString::number(double(step) / StepRate)));
    for (size_t step = 0; step + 5 * StepRate < keyingStart; step += 50)
        QVERIFY2(!activity.keyedAt(step), qPrintable(QString::number(double(step) / StepRate)));
}

// Without both keying and quiet nothing is set aside: noise alone is all
// the stretch has to go on.
void TestKeyingTiming::keyingThroughoutOrNoneAtAllIsAllCounted()
{
    std::mt19937 random(3);
    const std::vector<std::complex<float>> keying
            = baseband(keyed(beaconWords(random, 2), KeyingTiming()), 30, 0.3, 13);
    QVERIFY(!KeyingActivity(keying, StepRate).anyQuiet());
    const std::vector<std::complex<float>> noise = afterQuiet({}, 240, 1.0, 23);
    const KeyingActivity none(noise, StepRate);
    QVERIFY(!none.anyQuiet());
    QVERIFY(none.keyedAt(0) && none.keyedAt(noise.size() - 1));
}

void TestKeyingTiming::clockStandsOutOfNoise_data()
{
    QTest::addColumn<double>("noisePower"); // per step; 0 for noise alone of power 1
    QTest::addColumn<unsigned>("seed");
    QTest::addColumn<bool>("isKeyed");
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::addRow("noise alone, seed %u", seed) << 0.0 << seed << false;
    QTest::newRow("strong keying") << 0.1 << 7u << true;
    // As a pass at -9 dB in 2.5 kHz (a step holds a fifth of that band).
    QTest::newRow("weak keying") << 1.5 << 8u << true;
}

// Listening reads nothing where the clock does not stand out: noise alone
// must stay under the bar, and a pass a frame of which can be read over it.
void TestKeyingTiming::clockStandsOutOfNoise()
{
    QFETCH(double, noisePower);
    QFETCH(unsigned, seed);
    QFETCH(bool, isKeyed);
    std::mt19937 random(seed);
    const std::vector<std::complex<float>> steps = isKeyed
            ? baseband(keyed(beaconWords(random, 2), KeyingTiming()), 30, noisePower, seed)
            : afterQuiet({}, 150, 1.0, seed);
    const double strength = KeyingClockStrength(steps, StepRate, KeyingActivity(steps, StepRate));
    QVERIFY2((strength >= LeastClockStrength) == isKeyed, qPrintable(QString::number(strength)));
}

void TestKeyingTiming::knownSpeedIsRefined_data()
{
    QTest::addColumn<double>("knownDot");
    QTest::newRow("as learnt") << 30.0;
    QTest::newRow("half a percent slow") << 30.15;
    QTest::newRow("half a percent fast") << 29.85;
}

// A speed known from frames taken is moved onto the keying's own clock, as
// learning it afresh would find it.
void TestKeyingTiming::knownSpeedIsRefined()
{
    QFETCH(double, knownDot);
    std::mt19937 random(9);
    const std::vector<std::complex<float>> steps
            = baseband(keyed(beaconWords(random, 2), KeyingTiming()), 30.06, 0.3, 21);
    KeyingLevels afresh(steps, StepRate);
    LearnKeyingClock(afresh, steps, StepRate);
    KeyingLevels known(steps, StepRate);
    LearnKeyingClock(known, steps, StepRate, knownDot);
    QVERIFY2(std::abs(afresh.dotStepsAt(0) - 30.06) < 0.03,
             qPrintable(QString::number(afresh.dotStepsAt(0))));
    QVERIFY2(std::abs(known.dotStepsAt(0) - afresh.dotStepsAt(0)) < 0.01,
             qPrintable(QString::number(known.dotStepsAt(0))));
    QCOMPARE(known.timing(), afresh.timing());
}

void TestKeyingTiming::learnsTheKeyerAfterMinutesOfQuiet_data()
{
    QTest::addColumn<double>("noisePower");
    QTest::newRow("two minutes of noise") << 0.3;
    QTest::newRow("two minutes of nothing") << 0.0;
}

// What was heard before the pass says nothing of the keyer: its runs of
// noise, measured as marks and gaps, would pull every length off.
void TestKeyingTiming::learnsTheKeyerAfterMinutesOfQuiet()
{
    QFETCH(double, noisePower);
    const KeyingTiming weighted = lengths(1.1, 3.85, 0.9, 2.9, 6.9);
    std::mt19937 random(7);
    const std::vector<std::complex<float>> steps = afterQuiet(
            baseband(keyed(beaconWords(random, 2), weighted), 30, noisePower, 11), 120, noisePower, 19);
    KeyingLevels levels(steps, StepRate);
    levels.setDotSteps({0}, {30});
    const KeyingTiming learnt = LearnKeyingTiming(levels, 0, levels.size(), KeyingActivity(steps, StepRate));

    QCOMPARE(learnt.cellsPerDot, 4);
    QVERIFY2(std::abs(learnt.dot - weighted.dot) < 0.04, qPrintable(QString::number(learnt.dot)));
    QVERIFY2(std::abs(learnt.dash - weighted.dash) < 0.08, qPrintable(QString::number(learnt.dash)));
    QVERIFY2(std::abs(learnt.markGap - weighted.markGap) < 0.04, qPrintable(QString::number(learnt.markGap)));
    QVERIFY2(std::abs(learnt.charGap - weighted.charGap) < 0.08, qPrintable(QString::number(learnt.charGap)));
    QVERIFY2(std::abs(learnt.wordGap - weighted.wordGap) < 0.12, qPrintable(QString::number(learnt.wordGap)));
}

void TestKeyingTiming::markProbesOfTheTextbook()
{
    // The word gap before "HIHI", its 29 dots long keying and the word gap
    // after it, one slot a dot, written out by hand.
    const std::string expected = "-------"
                                 "#-#-#-#---#-#---#-#-#-#---#-#"
                                 "-------";
    std::string probes;
    double next = -7;
    for (const MarkProbe &probe : FrameMarkProbes(KeyingTiming())) {
        QCOMPARE(probe.offsetDots, next);
        probes += probe.keyDown ? '#' : '-';
        next += 1;
    }
    QCOMPARE(QString::fromStdString(probes), QString::fromStdString(expected));
    QCOMPARE(frameMarkCells(KeyingTiming()), 29);
}

void TestKeyingTiming::latticeReadsAKeyerOffTheTextbook_data()
{
    QTest::addColumn<KeyingTiming>("keyer");
    QTest::addColumn<KeyingTiming>("learnt"); // what the lattice is told, a little off the keyer
    QTest::addColumn<QString>("digits");

    KeyingTiming weighted = lengths(1.1, 3.85, 0.9, 2.9, 6.9);
    weighted.cellsPerDot = 4;
    KeyingTiming learntWeighted = lengths(1.11, 3.83, 0.91, 2.92, 6.87);
    learntWeighted.cellsPerDot = 4;
    KeyingTiming farnsworth = lengths(1, 3, 1, 5.5, 11);
    farnsworth.cellsPerDot = 4;
    // ebook2cw's Farnsworth spacing, its character gap learnt a quarter of
    // a dot short, as broken gaps at 0 dB leave it: without a slip inside
    // each pair, the second digit sat a cell early, where a C reads as a 6
    // (here, on clear likelihoods, the frame was lost from its first pair).
    KeyingTiming ebook2cw = lengths(0.96, 2.94, 1.05, 6.61, 14.4);
    ebook2cw.cellsPerDot = 4;
    KeyingTiming learntShort = lengths(0.96, 2.94, 1.05, 6.35, 14.4);
    learntShort.cellsPerDot = 4;
    KeyingTiming wide = lengths(1, 3, 1, 4, 7);
    const QString digits = QStringLiteral("0123456789ABCDEF5566CCFF0ED1C0FFEE0BADF00D4455");
    QTest::newRow("weighted") << weighted << weighted << digits;
    QTest::newRow("weighted, lengths learnt a little off") << weighted << learntWeighted << digits;
    QTest::newRow("Farnsworth") << farnsworth << farnsworth << digits;
    QTest::newRow("character gaps of 4, whole dots") << wide << wide << digits;
    QTest::newRow("Farnsworth, character gap learnt short")
            << ebook2cw << learntShort << QStringLiteral("C66CC6C66C0C6CCCC66C6CC6C6C66C6CCCC6C66C6CCC66");
}

void TestKeyingTiming::latticeReadsAKeyerOffTheTextbook()
{
    QFETCH(KeyingTiming, keyer);
    QFETCH(KeyingTiming, learnt);
    QFETCH(QString, digits);

    // Each cell's likelihood ratio from how much of it the keyer holds down:
    // 10 nepers a dot on clear marks and gaps, cells on an edge in between.
    std::vector<std::string> words = {"HIHI"};
    for (int p = 0; p < 23; ++p)
        words.push_back(digits.mid(2 * p, 2).toStdString());
    words.push_back("VVV");
    std::vector<std::pair<double, double>> marks = keyed(words, keyer);
    const double origin = marks.front().first;
    const int q = learnt.cellsPerDot;
    std::vector<float> cells(maxFrameCells(learnt));
    for (size_t s = 0; s < cells.size(); ++s) {
        const double from = origin + double(s) / q;
        const double to = from + 1.0 / q;
        double down = 0;
        for (const auto &[a, b] : marks)
            down += std::max(0.0, std::min(b, to) - std::max(a, from));
        cells[s] = float(20.0 / q * (down * q - 0.5));
    }
    const DigitChoice choice = chooseFrameDigits(cells, learnt);
    QCOMPARE(QString::fromLatin1(choice.digits.data(), FrameDigitCount), digits);
    QVERIFY2(choice.minMargin > 7, qPrintable(QString::number(choice.minMargin)));
}

QTEST_APPLESS_MAIN(TestKeyingTiming)

#include "tst_keyingtiming.moc"
