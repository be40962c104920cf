// SPDX-License-Identifier: GPL-3.0-or-later
// The FFT against a direct transform in double precision: random signals
// and impulses, complex and real, at the decoder's sizes and at others, and
// many transforms at once on several threads, as the plans are shared.

#include "decoding/audio/fft.h"

#include <QTest>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

using namespace vornak::dsp;

namespace {

using Spectrum = std::vector<std::complex<double>>;

// Single precision rounds at 6e-8; FFTW's error grows with the square root
// of the transform's stages, so even 32,768 points stay near 1e-7. A wrong
// twiddle or a misplaced bin errs by the order of the signal itself.
constexpr double Tolerance = 1e-5;

// A direct DFT takes n operations a bin: the largest sizes are checked at
// this many bins spread over the spectrum, the others at every bin.
constexpr int MostBinsChecked = 64;

std::vector<int> binsToCheck(int bins)
{
    std::vector<int> chosen;
    const int step = std::max(1, bins / MostBinsChecked);
    for (int k = 0; k < bins; k += step)
        chosen.push_back(k);
    if (chosen.back() != bins - 1)
        chosen.push_back(bins - 1);
    return chosen;
}

std::complex<double> directBin(const std::vector<std::complex<double>> &x, int k)
{
    const auto n = static_cast<long long>(x.size());
    std::complex<double> sum = 0;
    for (long long j = 0; j < n; ++j) {
        // k * j reduced first, so the angle keeps its precision at large sizes.
        const double angle = -2 * std::numbers::pi * double((k * j) % n) / double(n);
        sum += x[j] * std::polar(1.0, angle);
    }
    return sum;
}

// The signal of a row: an impulse at impulseAt, or seeded Gaussian noise
// when impulseAt is -1; real signals have no imaginary part.
std::vector<std::complex<double>> signalOf(int size, int impulseAt, bool real)
{
    std::vector<std::complex<double>> x(size);
    if (impulseAt >= 0) {
        x[impulseAt] = real ? std::complex<double>(1.0) : std::complex<double>(0.6, -0.8);
        return x;
    }
    std::mt19937 random{unsigned(size)};
    std::normal_distribution<float> value;
    for (std::complex<double> &v : x)
        v = real ? std::complex<double>(value(random)) : std::complex<double>(value(random), value(random));
    return x;
}

// The error over the checked bins against the size of the true spectrum
// there, both as root sums of squares.
double relativeError(const std::vector<std::complex<double>> &x, const std::vector<std::complex<float>> &got,
                     int bins)
{
    double error = 0;
    double norm = 0;
    for (const int k : binsToCheck(bins)) {
        const std::complex<double> expected = directBin(x, k);
        error += std::norm(expected - std::complex<double>(got[k]));
        norm += std::norm(expected);
    }
    return std::sqrt(error / norm);
}

std::vector<std::complex<float>> realTransform(Fft &fft, const std::vector<std::complex<double>> &x)
{
    float *input = fft.input();
    for (size_t i = 0; i < x.size(); ++i)
        input[i] = float(x[i].real());
    const std::complex<float> *bins = fft.forwardReal();
    return {bins, bins + fft.size() / 2 + 1};
}

// The same rows for the complex and the real transform.
void addTransformRows()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("impulseAt"); // -1: random
    QTest::newRow("random 1") << 1 << -1;
    QTest::newRow("random 2") << 2 << -1;
    QTest::newRow("random 12, not a power of two") << 12 << -1;
    QTest::newRow("random 64") << 64 << -1;
    QTest::newRow("random 1000, not a power of two") << 1000 << -1;
    QTest::newRow("random 1024") << 1024 << -1;
    QTest::newRow("random 16384, the tone search at 8 kHz") << 16384 << -1;
    QTest::newRow("random 32768, the tone search at 48 kHz") << 32768 << -1;
    QTest::newRow("impulse at 0 of 16") << 16 << 0;
    QTest::newRow("impulse at 1 of 1024") << 1024 << 1;
    QTest::newRow("impulse at the end of 1000") << 1000 << 999;
    QTest::newRow("impulse at 12345 of 32768") << 32768 << 12345;
}

} // namespace

class TestFft : public QObject
{
    Q_OBJECT

private slots:
    void complexTransform_data() { addTransformRows(); }
    void complexTransform();
    void realTransform_data() { addTransformRows(); }
    void realTransform();
    void realTransformReusesItsBuffers();
    void transformsOnSeveralThreads();
};

void TestFft::complexTransform()
{
    QFETCH(int, size);
    QFETCH(int, impulseAt);
    const std::vector<std::complex<double>> x = signalOf(size, impulseAt, false);
    std::vector<std::complex<float>> data(x.begin(), x.end());
    Fft fft(size);
    QCOMPARE(fft.size(), size);
    fft.forward(data);
    const double error = relativeError(x, data, size);
    QVERIFY2(error < Tolerance, qPrintable(QString::number(error)));
}

void TestFft::realTransform()
{
    QFETCH(int, size);
    QFETCH(int, impulseAt);
    const std::vector<std::complex<double>> x = signalOf(size, impulseAt, true);
    Fft fft(size);
    const std::vector<std::complex<float>> bins = ::realTransform(fft, x);
    const double error = relativeError(x, bins, size / 2 + 1);
    QVERIFY2(error < Tolerance, qPrintable(QString::number(error)));
}

void TestFft::realTransformReusesItsBuffers()
{
    // The tone search fills the same input over and over: nothing of one
    // transform may leak into the next, nor of the complex transform into
    // the real one.
    constexpr int Size = 256;
    Fft fft(Size);
    const std::vector<std::complex<double>> noise = signalOf(Size, -1, true);
    ::realTransform(fft, noise);
    std::vector<std::complex<float>> other(Size, {1.0f, 2.0f});
    fft.forward(other);
    const std::vector<std::complex<double>> impulse = signalOf(Size, 5, true);
    const std::vector<std::complex<float>> bins = ::realTransform(fft, impulse);
    const double error = relativeError(impulse, bins, Size / 2 + 1);
    QVERIFY2(error < Tolerance, qPrintable(QString::number(error)));

    // A copy transforms on buffers of its own: the original's input is
    // still the impulse after the copy took the noise.
    Fft copy = fft;
    const std::vector<std::complex<float>> copied = ::realTransform(copy, noise);
    QVERIFY(relativeError(noise, copied, Size / 2 + 1) < Tolerance);
    const std::complex<float> *original = fft.forwardReal();
    const std::vector<std::complex<float>> again(original, original + Size / 2 + 1);
    QVERIFY(relativeError(impulse, again, Size / 2 + 1) < Tolerance);
}

void TestFft::transformsOnSeveralThreads()
{
    // Plans of new sizes made by several threads at once, each thread then
    // transforming on its own: every result must be the direct transform's.
    constexpr int Threads = 4;
    const std::vector<int> sizes = {96, 160, 224, 288, 352, 416};
    std::vector<double> worst(Threads, 0.0);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const int size = sizes[(t + round) % sizes.size()];
                Fft fft(size);
                const std::vector<std::complex<double>> x = signalOf(size, (t + round) % size, true);
                worst[t] = std::max(worst[t], relativeError(x, ::realTransform(fft, x), size / 2 + 1));
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < Threads; ++t)
        QVERIFY2(worst[t] < Tolerance, qPrintable(QString::number(worst[t])));
}

QTEST_GUILESS_MAIN(TestFft)
#include "tst_fft.moc"
