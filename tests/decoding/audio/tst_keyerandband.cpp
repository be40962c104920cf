// SPDX-License-Identifier: GPL-3.0-or-later
// The recording decoder on keyers off the textbook and on bands that hold
// more than the beacon: what any Morse decoder copies from a strong pass
// must be ours too. A test of its own, as these passes take minutes under
// the sanitizers.

#include "beacongen.h"
#include "decoding/audio/beacondecoder.h"

#include <QTest>

using namespace vornak;

Q_DECLARE_METATYPE(vornak::gen::KeyerTiming)

namespace {

QStringList sentLines(const gen::Pass &sent)
{
    QStringList lines;
    for (const gen::SentFrame &frame : sent.frames)
        lines << QString::fromStdString(frame.frameLine);
    return lines;
}

QStringList certainLines(const BeaconDecodeResult &result)
{
    QStringList lines;
    for (const RecordedFrame &frame : result.frames) {
        if (frame.certain)
            lines << frame.frameLine;
    }
    return lines;
}

BeaconDecodeResult decode(const gen::Pass &sent)
{
    return DecodeBeaconSamples(sent.samples.data(), (long long)sent.samples.size(), sent.sampleRate);
}

} // namespace

class TestKeyerAndBand : public QObject
{
    Q_OBJECT

private slots:
    void keyerAndBand_data();
    void keyerAndBand();
    void nothingWrongInRandomFading_data();
    void nothingWrongInRandomFading();
    void uncorrectedDoppler_data();
    void uncorrectedDoppler();
};

void TestKeyerAndBand::keyerAndBand_data()
{
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<gen::KeyerTiming>("keyer");
    QTest::addColumn<double>("humHz");
    QTest::addColumn<double>("neighbourDb");
    QTest::addColumn<double>("leadInS");
    QTest::addColumn<double>("toneHz");
    const gen::KeyerTiming textbook;
    const gen::KeyerTiming weighted{.markScale = 1.1, .gapScale = 0.9, .dashDots = 3.5};
    const gen::KeyerTiming wideChars{.charGapUnits = 4};
    // A strong pass that any Morse decoder copies must be ours too.
    QTest::newRow("weighted keyer, +20 dB") << 20.0 << weighted << 0.0 << 0.0 << 2.0 << 1130.0;
    QTest::newRow("weighted keyer, 0 dB") << 0.0 << weighted << 0.0 << 0.0 << 2.0 << 1130.0;
    QTest::newRow("character gaps of 4, +20 dB") << 20.0 << wideChars << 0.0 << 0.0 << 2.0 << 1130.0;
    // ebook2cw's Farnsworth spacing, its gaps a little off whole dots.
    const gen::KeyerTiming farnsworth{
            .markScale = 0.96, .gapScale = 1.06, .dashDots = 3.1, .charGapUnits = 5.65, .wordGapUnits = 13.1};
    QTest::newRow("Farnsworth off whole dots, +20 dB") << 20.0 << farnsworth << 0.0 << 0.0 << 2.0 << 1130.0;
    QTest::newRow("50 Hz hum 10 dB over the noise, 0 dB") << 0.0 << textbook << 50.0 << 0.0 << 2.0 << 1130.0;
    // A harmonic 4 Hz from the tone: too near for a notch, which rang
    // with every mark, and left in, it read as marks in every gap.
    QTest::newRow("50 Hz hum, a harmonic 4 Hz off the tone, 0 dB")
            << 0.0 << textbook << 50.0 << 0.0 << 2.0 << 1204.0;
    QTest::newRow("60 Hz hum 10 dB over the noise, 0 dB") << 0.0 << textbook << 60.0 << 0.0 << 2.0 << 1130.0;
    QTest::newRow("a station 10 dB stronger, +20 dB") << 20.0 << textbook << 0.0 << 10.0 << 2.0 << 1130.0;
    QTest::newRow("a station 10 dB stronger, 0 dB") << 0.0 << textbook << 0.0 << 10.0 << 2.0 << 1130.0;
    // Recording started minutes before the satellite rose: what was heard
    // before the pass must not teach the decoder the keyer.
    QTest::newRow("two minutes of noise first, weighted keyer, +20 dB")
            << 20.0 << weighted << 0.0 << 0.0 << 120.0 << 1130.0;
    QTest::newRow("two minutes of noise first, 0 dB") << 0.0 << textbook << 0.0 << 0.0 << 120.0 << 1130.0;
    QTest::newRow("two minutes of nothing first") << qQNaN() << textbook << 0.0 << 0.0 << 120.0 << 1130.0;
}

// Keyers off the textbook and bands with more than the beacon in them.
void TestKeyerAndBand::keyerAndBand()
{
    QFETCH(double, snrDb);
    QFETCH(gen::KeyerTiming, keyer);
    QFETCH(double, humHz);
    QFETCH(double, neighbourDb);
    QFETCH(double, leadInS);
    QFETCH(double, toneHz);
    gen::PassSettings settings;
    settings.seed = 23;
    settings.sampleRate = 8000;
    settings.wpm = 18;
    settings.toneHz = toneHz;
    settings.frames = 2;
    if (!qIsNaN(snrDb))
        settings.snrDb = snrDb;
    settings.keyer = keyer;
    settings.leadInS = leadInS;
    settings.humHz = humHz;
    settings.humDb = 10;
    if (neighbourDb != 0)
        settings.interferer = gen::Interferer{-150, neighbourDb, 18};
    const gen::Pass sent = gen::GeneratePass(settings);
    QCOMPARE(certainLines(decode(sent)), sentLines(sent));
}

// A frame taken is right, even where the signal fades at random within a
// second: a mark lost in a fade is no evidence of a gap. Before the frames
// were checked against the fading, these three short passes at 0.5 Hz gave
// 8 frames, 3 of them wrong (a C read as 6 among them); most are unsure now.
// Slow fading keeps its frames.
void TestKeyerAndBand::nothingWrongInRandomFading_data()
{
    QTest::addColumn<double>("spreadHz");
    QTest::addColumn<int>("leastTaken");
    QTest::newRow("0.5 Hz, marks fading within a dash") << 0.5 << 1;
    QTest::newRow("0.1 Hz") << 0.1 << 8;
}

void TestKeyerAndBand::nothingWrongInRandomFading()
{
    QFETCH(double, spreadHz);
    QFETCH(int, leastTaken);
    QStringList taken;
    QStringList wrong;
    for (const std::uint64_t seed : {1, 4, 6}) {
        gen::PassSettings settings;
        settings.seed = seed;
        settings.sampleRate = 8000;
        settings.frames = 4;
        settings.snrDb = 6;
        settings.rayleighSpreadHz = spreadHz;
        const gen::Pass sent = gen::GeneratePass(settings);
        const QStringList lines = sentLines(sent);
        for (const QString &line : certainLines(decode(sent))) {
            taken << line;
            if (!lines.contains(line))
                wrong << line;
        }
    }
    QCOMPARE(wrong, QStringList());
    QVERIFY2(taken.size() >= leastTaken, qPrintable(QString::number(taken.size())));
}

// A pass nobody corrected for Doppler: the tone falls fast through a frame.
// The track, a frequency every 4 s, missed it by tens of hertz and every
// mark's steps turned against each other: at 16 Hz a second some frames
// were unsure, at 24 none was taken.
void TestKeyerAndBand::uncorrectedDoppler_data()
{
    QTest::addColumn<double>("hzPerSecond");
    QTest::newRow("16 Hz/s") << 16.0;
    QTest::newRow("24 Hz/s") << 24.0;
}

void TestKeyerAndBand::uncorrectedDoppler()
{
    QFETCH(double, hzPerSecond);
    gen::PassSettings settings;
    settings.seed = 1;
    settings.sampleRate = 8000;
    settings.frames = 1;
    settings.snrDb = 0;
    settings.toneHz = 2800;
    const double length = double(gen::GeneratePass(settings).samples.size()) / settings.sampleRate;
    settings.driftHz = -hzPerSecond * length;
    const gen::Pass sent = gen::GeneratePass(settings);
    QCOMPARE(certainLines(decode(sent)), sentLines(sent));
}

QTEST_APPLESS_MAIN(TestKeyerAndBand)

#include "tst_keyerandband.moc"
