// SPDX-License-Identifier: GPL-3.0-or-later
// The decimator keeps the tone's band whole and lets nothing above it fold
// into it, whatever lengths the blocks come in.

#include "decoding/audio/decimator.h"

#include <QTest>

#include <cmath>
#include <numbers>

using namespace vornak;

namespace {

std::vector<float> sine(double rate, double hz, double seconds)
{
    std::vector<float> samples(size_t(rate * seconds));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return samples;
}

std::vector<float> decimate(dsp::Decimator &decimator, const std::vector<float> &in, size_t block)
{
    std::vector<float> out;
    for (size_t at = 0; at < in.size(); at += block)
        decimator.process(in.data() + at, (long long)std::min(block, in.size() - at), out);
    return out;
}

// The level of the second half, past the filter's start, in dB of a
// full-scale sine.
double levelDb(const std::vector<float> &samples)
{
    double power = 0;
    const size_t from = samples.size() / 2;
    for (size_t i = from; i < samples.size(); ++i)
        power += double(samples[i]) * samples[i];
    return 10 * std::log10(2 * power / double(samples.size() - from) + 1e-30);
}

// Where the sine of hz stands in out, in samples of the output, from the
// sign changes: a filter that shifts or stretches time moves it.
double phaseOf(const std::vector<float> &out, double outRate, double hz)
{
    double sum = 0;
    int crossings = 0;
    for (size_t i = out.size() / 2; i + 1 < out.size(); ++i) {
        if (out[i] < 0 && out[i + 1] >= 0) {
            const double at = double(i) + out[i] / (out[i] - out[i + 1]);
            sum += std::remainder(at, outRate / hz);
            ++crossings;
        }
    }
    return crossings > 0 ? sum / crossings : 1e9;
}

} // namespace

class TestDecimator : public QObject
{
    Q_OBJECT

private slots:
    void factors_data();
    void factors();
    void bandKeptAndAliasesStopped_data();
    void bandKeptAndAliasesStopped();
    void blockLengthsChangeNothing();
};

void TestDecimator::factors_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("factor");
    QTest::newRow("8 kHz kept") << 8000.0 << 1;
    QTest::newRow("11,025 Hz kept") << 11025.0 << 1;
    QTest::newRow("16 kHz halved") << 16000.0 << 2;
    QTest::newRow("44.1 kHz to 8,820") << 44100.0 << 5;
    QTest::newRow("48 kHz to 8 kHz") << 48000.0 << 6;
    QTest::newRow("96 kHz to 8 kHz") << 96000.0 << 12;
}

void TestDecimator::factors()
{
    QFETCH(double, rate);
    QFETCH(int, factor);
    const dsp::Decimator decimator(rate);
    QCOMPARE(decimator.factor(), factor);
    QCOMPARE(decimator.outputRate(), rate / factor);
}

void TestDecimator::bandKeptAndAliasesStopped_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("hz");
    QTest::addColumn<bool>("kept");
    QTest::newRow("48 kHz: 200 Hz") << 48000.0 << 200.0 << true;
    QTest::newRow("48 kHz: 700 Hz") << 48000.0 << 700.0 << true;
    QTest::newRow("48 kHz: 3 kHz, the band's top") << 48000.0 << 3000.0 << true;
    // 5 kHz would fold onto 3 kHz, 7 kHz onto 1 kHz, 9 kHz onto 1 kHz.
    QTest::newRow("48 kHz: 5 kHz") << 48000.0 << 5000.0 << false;
    QTest::newRow("48 kHz: 7 kHz") << 48000.0 << 7000.0 << false;
    QTest::newRow("48 kHz: 9 kHz") << 48000.0 << 9000.0 << false;
    QTest::newRow("44.1 kHz: 2,900 Hz") << 44100.0 << 2900.0 << true;
    QTest::newRow("44.1 kHz: 7,820 Hz") << 44100.0 << 7820.0 << false;
}

void TestDecimator::bandKeptAndAliasesStopped()
{
    QFETCH(double, rate);
    QFETCH(double, hz);
    QFETCH(bool, kept);
    dsp::Decimator decimator(rate);
    const std::vector<float> out = decimate(decimator, sine(rate, hz, 1.0), 960);
    // Every output but the last few, which wait for the input after them.
    const auto whole = double(std::lround(rate / decimator.factor()));
    QVERIFY2(double(out.size()) <= whole && double(out.size()) > whole - 20,
             qPrintable(QString::number(out.size())));
    const double level = levelDb(out);
    if (kept) {
        QVERIFY2(std::abs(level) < 0.1, qPrintable(QString::number(level)));
        // In time with the input: output k stands where input k * factor does.
        std::vector<float> expected = sine(decimator.outputRate(), hz, 1.0);
        expected.resize(out.size());
        const double shift
                = phaseOf(out, decimator.outputRate(), hz) - phaseOf(expected, decimator.outputRate(), hz);
        QVERIFY2(std::abs(shift) < 0.1, qPrintable(QString::number(shift)));
    } else {
        QVERIFY2(level < -70, qPrintable(QString::number(level)));
    }
}

void TestDecimator::blockLengthsChangeNothing()
{
    const std::vector<float> in = sine(48000, 1234, 0.5);
    dsp::Decimator whole(48000);
    dsp::Decimator pieces(48000);
    const std::vector<float> a = decimate(whole, in, in.size());
    const std::vector<float> b = decimate(pieces, in, 7);
    QVERIFY(a.size() > in.size() / 6 - 20);
    QCOMPARE(b, a);
}

QTEST_GUILESS_MAIN(TestDecimator)
#include "tst_decimator.moc"
