// SPDX-License-Identifier: GPL-3.0-or-later
// The waterfall's columns: a tone shows in its own band at its own level,
// whatever the rate, and a DC offset lights nothing.

#include "decoding/audio/spectrumcolumns.h"

#include <QTest>

#include <cmath>
#include <numbers>
#include <random>

using namespace vornak;

namespace {

std::vector<float> tone(double rate, double hz, double amplitude, double seconds, double offset = 0)
{
    std::vector<float> samples(size_t(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(offset + amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return samples;
}

std::vector<std::vector<float>> columnsOf(dsp::SpectrumColumns &spectrum, const std::vector<float> &samples,
                                          size_t block)
{
    std::vector<std::vector<float>> columns;
    for (size_t at = 0; at < samples.size(); at += block) {
        const size_t n = std::min(block, samples.size() - at);
        spectrum.feed(samples.data() + at, (long long)n,
                      [&columns](const std::vector<float> &column) { columns.push_back(column); });
    }
    return columns;
}

} // namespace

class TestSpectrumColumns : public QObject
{
    Q_OBJECT

private slots:
    void toneInItsBand_data();
    void toneInItsBand();
    void offsetLightsNothing();
};

void TestSpectrumColumns::toneInItsBand_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("hz");
    QTest::addColumn<double>("amplitude");
    QTest::addColumn<int>("block");
    QTest::newRow("48 kHz, 700 Hz, full scale") << 48000.0 << 700.0 << 1.0 << 960;
    QTest::newRow("44.1 kHz, 2,900 Hz, -20 dB") << 44100.0 << 2900.0 << 0.1 << 4410;
    QTest::newRow("8 kHz, 250 Hz, odd blocks") << 8000.0 << 250.0 << 0.5 << 333;
    QTest::newRow("96 kHz, 1,234 Hz") << 96000.0 << 1234.0 << 0.25 << 100000;
}

void TestSpectrumColumns::toneInItsBand()
{
    QFETCH(double, rate);
    QFETCH(double, hz);
    QFETCH(double, amplitude);
    QFETCH(int, block);
    dsp::SpectrumColumns spectrum(rate);
    // The bands reach 3 kHz and are fine enough to part two CW signals.
    QVERIFY(spectrum.bandHz() <= 12.5);
    QVERIFY(spectrum.bands() * spectrum.bandHz() >= dsp::SpectrumColumns::TopHz);

    const auto columns = columnsOf(spectrum, tone(rate, hz, amplitude, 2.05), size_t(block));
    // A column every tenth of a second, however the audio was cut.
    QCOMPARE(columns.size(), size_t(20));
    const std::vector<float> &last = columns.back();
    QCOMPARE(last.size(), size_t(spectrum.bands()));
    const auto peak = std::max_element(last.begin(), last.end()) - last.begin();
    QVERIFY2(std::abs(double(peak) * spectrum.bandHz() - hz) <= spectrum.bandHz(),
             qPrintable(QString::number(double(peak) * spectrum.bandHz())));
    // The level in dB of full scale, within the taper's scalloping.
    const double expected = 20 * std::log10(amplitude);
    QVERIFY2(std::abs(last[size_t(peak)] - expected) <= 1.5, qPrintable(QString::number(last[size_t(peak)])));
    // Far from the tone, the taper keeps its leakage low.
    const auto far = size_t(std::lround((hz > 1500 ? hz - 1000 : hz + 1000) / spectrum.bandHz()));
    QVERIFY2(last[far] < expected - 60, qPrintable(QString::number(last[far])));
}

void TestSpectrumColumns::offsetLightsNothing()
{
    dsp::SpectrumColumns spectrum(48000);
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.001f);
    std::vector<float> samples = tone(48000, 1000, 0.1, 1.0, 0.5);
    for (float &s : samples)
        s += noise(random);
    const auto columns = columnsOf(spectrum, samples, 4800);
    QCOMPARE(columns.size(), size_t(10));
    const std::vector<float> &last = columns.back();
    // Half of full scale as an offset would read -6 dB at 0 Hz; the noise is
    // some 60 dB lower.
    QVERIFY2(last[0] < -40, qPrintable(QString::number(last[0])));
    QVERIFY(std::max_element(last.begin(), last.end()) - last.begin() > 0);
}

QTEST_GUILESS_MAIN(TestSpectrumColumns)
#include "tst_spectrumcolumns.moc"
