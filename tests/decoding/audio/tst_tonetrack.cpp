// SPDX-License-Identifier: GPL-3.0-or-later
// The stages before the keying: the tone's track on a drifting pass, mains
// hum found and left out, and the candidate tones when a stronger station
// shares the band. The FFT beneath it has tests of its own (tst_fft).

#include "beacongen.h"
#include "decoding/audio/tonetrack.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

using namespace vornak;
using namespace vornak::dsp;

namespace {

ToneSearch searched(const gen::Pass &pass)
{
    ToneSearch search(pass.sampleRate);
    search.feed(pass.samples.data(), (long long)pass.samples.size());
    return search;
}

gen::PassSettings settingsOf(double toneHz, double snrDb)
{
    gen::PassSettings settings;
    settings.seed = 5;
    settings.sampleRate = 8000;
    settings.wpm = 20;
    settings.toneHz = toneHz;
    settings.frames = 1;
    settings.snrDb = snrDb;
    return settings;
}

} // namespace

class TestToneTrack : public QObject
{
    Q_OBJECT

private slots:
    void followsADriftingTone_data();
    void followsADriftingTone();
    void findsTheMainsHum_data();
    void findsTheMainsHum();
    void candidatesBesideAStrongerStation();
};

// A receiver's drift, and the Doppler shift of a pass nobody corrected: at
// 15 Hz a second the tone crosses 24 bins within a block, where its
// spectrum is a plateau whose highest bin says little. The keying's gaps
// leave holes in the plateau, so its centre is known to a few hertz only.
void TestToneTrack::followsADriftingTone_data()
{
    QTest::addColumn<double>("startHz");
    QTest::addColumn<double>("hzPerSecond");
    QTest::addColumn<double>("toleranceHz");
    QTest::newRow("receiver drift, 2.5 Hz/s") << 900.0 << 2.5 << 3.0;
    QTest::newRow("Doppler, -15 Hz/s") << 2700.0 << -15.0 << 8.0;
    QTest::newRow("Doppler, 25 Hz/s") << 300.0 << 25.0 << 8.0;
}

void TestToneTrack::followsADriftingTone()
{
    QFETCH(double, startHz);
    QFETCH(double, hzPerSecond);
    QFETCH(double, toleranceHz);
    gen::PassSettings settings = settingsOf(startHz, 3);
    settings.frames = 2;
    const double length = double(gen::GeneratePass(settings).samples.size()) / settings.sampleRate;
    settings.driftHz = hzPerSecond * length; // linearly over the pass
    const gen::Pass pass = gen::GeneratePass(settings);
    const ToneTrack track = searched(pass).finish();
    for (double t = 10; t < length - 10; t += 10) {
        const double expected = settings.toneHz + settings.driftHz * t / length;
        QVERIFY2(std::abs(track.at(t) - expected) < toleranceHz,
                 qPrintable(QStringLiteral("%1 s: %2 Hz for %3").arg(t).arg(track.at(t)).arg(expected)));
    }
    QCOMPARE(track.humHz, 0.0);
}

void TestToneTrack::findsTheMainsHum_data()
{
    QTest::addColumn<double>("humHz");
    QTest::addColumn<double>("toneHz");
    QTest::newRow("50 Hz, tone between harmonics") << 50.0 << 1523.0;
    QTest::newRow("60 Hz, tone 10 Hz from a harmonic") << 60.0 << 1130.0;
    QTest::newRow("50.2 Hz") << 50.2 << 870.0;
}

// Steady lines far stronger than the beacon's own bins at 0 dB: the
// strongest path would follow one of them.
void TestToneTrack::findsTheMainsHum()
{
    QFETCH(double, humHz);
    QFETCH(double, toneHz);
    gen::PassSettings settings = settingsOf(toneHz, 0);
    settings.humHz = humHz;
    settings.humDb = 10;
    const ToneTrack track = searched(gen::GeneratePass(settings)).finish();
    QVERIFY2(std::abs(track.humHz - humHz) < 0.03, qPrintable(QString::number(track.humHz)));
    QVERIFY2(std::abs(track.at(20) - toneHz) < 2, qPrintable(QString::number(track.at(20))));
}

void TestToneTrack::candidatesBesideAStrongerStation()
{
    gen::PassSettings settings = settingsOf(1000, 0);
    settings.interferer = gen::Interferer{150, 10, 20};
    std::vector<ToneTrack> tracks = searched(gen::GeneratePass(settings)).finishCandidates(3);
    QVERIFY(tracks.size() >= 2);
    QVERIFY2(std::abs(tracks[0].at(20) - 1150) < 2, qPrintable(QString::number(tracks[0].at(20))));
    QVERIFY2(std::abs(tracks[1].at(20) - 1000) < 2, qPrintable(QString::number(tracks[1].at(20))));

    // Alone, the beacon is the one candidate: its keying's sidebands are not others.
    settings.interferer.reset();
    settings.snrDb.reset();
    tracks = searched(gen::GeneratePass(settings)).finishCandidates(3);
    QCOMPARE(tracks.size(), size_t(1));
}

QTEST_APPLESS_MAIN(TestToneTrack)

#include "tst_tonetrack.moc"
