// SPDX-License-Identifier: GPL-3.0-or-later
// The recording reader against files as broken recorders and copies leave
// them: garbage samples, damage, sizes never written, absurd headers.

#include "beacongen.h"
#include "decoding/audio/beacondecoder.h"
#include "decoding/audio/recordingfile.h"
#include "decoding/audio/sampleguard.h"
#include "decoding/decoderun.h"
#include "decoding/telemetryfile.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace Qt::StringLiterals;
using namespace vornak;

namespace {

gen::Pass shortPass(int frames)
{
    gen::PassSettings settings;
    settings.seed = 77;
    settings.sampleRate = 8000;
    settings.wpm = 26;
    settings.toneHz = 800;
    settings.frames = frames;
    settings.snrDb = 12;
    return gen::GeneratePass(settings);
}

QStringList sentLines(const gen::Pass &sent, qsizetype count)
{
    QStringList lines;
    for (qsizetype i = 0; i < count; ++i)
        lines << QString::fromStdString(sent.frames[size_t(i)].frameLine);
    return lines;
}

QStringList storedLines(const FrameStore &store)
{
    QStringList lines;
    for (int n = 1; n <= store.FrameCount(); ++n)
        lines << QString(store.Frames(n).FrameText).remove(u' ');
    return lines;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Where a WAV's "data" chunk header begins.
qsizetype dataChunk(const QByteArray &wav)
{
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        quint32 size = 0;
        std::memcpy(&size, wav.constData() + at + 4, 4);
        if (wav.mid(at, 4) == "data")
            return at;
        at += 8 + qsizetype(size) + (size & 1);
    }
    return -1;
}

// The seconds of "m:ss" in a damage text.
double secondsIn(const QString &text)
{
    static const QRegularExpression time(u"(\\d+):(\\d\\d)"_s);
    const QRegularExpressionMatch match = time.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() * 60 + match.captured(2).toDouble() : -1;
}

} // namespace

class TestRecordingFile : public QObject
{
    Q_OBJECT

private slots:
    void guard_data();
    void guard();
    void absurdSamples_data();
    void absurdSamples();
    void damagedFiles_data();
    void damagedFiles();
    void notARecording_data();
    void notARecording();
    void headerClaimingManyChannels();
    void stopHeardInsideTheAnalysis();
};

void TestRecordingFile::guard_data()
{
    QTest::addColumn<float>("bad");
    QTest::addColumn<float>("kept");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QTest::newRow("NaN") << nan << 0.0f;
    QTest::newRow("infinity") << inf << 0.0f;
    QTest::newRow("minus infinity") << -inf << 0.0f;
    QTest::newRow("1e20") << 1e20f << 0.0f;
    QTest::newRow("-3e38") << -3e38f << 0.0f;
    // A lightning crash 40 dB over the keying is audio, not garbage.
    QTest::newRow("a click 40 dB up") << 30.0f << 30.0f;
    QTest::newRow("an ordinary sample") << 0.2f << 0.2f;
}

void TestRecordingFile::guard()
{
    QFETCH(float, bad);
    QFETCH(float, kept);
    std::vector<float> block(20000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = 0.3f * std::sin(float(i) * 0.7f);
    std::vector<float> expected = block;
    block[9001] = bad;
    expected[9001] = kept;
    dsp::GuardSamples(block.data(), (long long)block.size());
    for (size_t i = 0; i < block.size(); ++i)
        QCOMPARE(block[i], expected[i]);

    // A block of digital silence keeps a sample within reach of full scale.
    std::vector<float> silent(4096, 0.0f);
    silent[5] = 0.5f;
    silent[6] = bad;
    dsp::GuardSamples(silent.data(), (long long)silent.size());
    QCOMPARE(silent[5], 0.5f);
    QVERIFY(std::isfinite(silent[6]) && std::abs(silent[6]) <= 1e4f);
}

void TestRecordingFile::absurdSamples_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<int>("run");
    QTest::newRow("one NaN") << std::numeric_limits<float>::quiet_NaN() << 1;
    QTest::newRow("one infinity") << std::numeric_limits<float>::infinity() << 1;
    QTest::newRow("one 1e20") << 1e20f << 1;
    QTest::newRow("a run of -1e30") << -1e30f << 400;
}

// Every frame after such a sample in a float WAV was lost, and the run
// still ended well.
void TestRecordingFile::absurdSamples()
{
    QFETCH(float, value);
    QFETCH(int, run);
    gen::Pass sent = shortPass(2);
    // Inside the first frame's digits.
    const size_t at = size_t((sent.frames[0].seconds + 4) * sent.sampleRate);
    for (int i = 0; i < run; ++i)
        sent.samples[at + size_t(i)] = value;
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.wav"_s);
    std::string why;
    QVERIFY2(gen::WriteRecording(path.toStdString(), sent.samples, sent.sampleRate, gen::Format::WavFloat,
                                 &why),
             why.c_str());

    FrameStore store;
    QString error;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error);
    QVERIFY2(summary, qPrintable(error));
    QCOMPARE(storedLines(store), sentLines(sent, 2));
    QCOMPARE(summary->recording->damage, QString());
}

void TestRecordingFile::damagedFiles_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("said");
    QTest::newRow("FLAC cut short") << u"flac cut"_s << u"damaged at"_s;
    QTest::newRow("FLAC damaged in the middle") << u"flac garbled"_s << u"damaged at"_s;
    QTest::newRow("WAV cut short") << u"wav cut"_s << u"ends at"_s;
    // A recorder killed before it closed the file.
    QTest::newRow("WAV with its sizes left at 0") << u"wav sizes 0"_s << QString();
}

// What comes before the damage is decoded, and the run says where the
// damage is; libsndfile delivered most of a damaged FLAC, and all of it was
// thrown away.
void TestRecordingFile::damagedFiles()
{
    QFETCH(QString, damage);
    QFETCH(QString, said);
    const gen::Pass sent = shortPass(2);
    QTemporaryDir dir;
    const bool flac = damage.startsWith(u"flac");
    const QString path = dir.filePath(flac ? u"pass.flac"_s : u"pass.wav"_s);
    std::string why;
    QVERIFY2(gen::WriteRecording(path.toStdString(), sent.samples, sent.sampleRate,
                                 flac ? gen::Format::Flac16 : gen::Format::Wav16, &why),
             why.c_str());
    QByteArray bytes = readAll(path);
    const qsizetype cut = bytes.size() * 3 / 4;
    if (damage.endsWith(u"cut"))
        bytes.truncate(cut);
    else if (damage == u"flac garbled")
        std::memset(bytes.data() + cut, 0x55, 3000);
    else
        std::memset(bytes.data() + 4, 0, 4), std::memset(bytes.data() + dataChunk(bytes) + 4, 0, 4);
    QVERIFY(writeAll(path, bytes));

    FrameStore store;
    QString error;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error);
    QVERIFY2(summary, qPrintable(error));
    QVERIFY(summary->recording);
    const QString text = summary->recording->damage;
    if (said.isEmpty()) {
        QCOMPARE(text, QString());
        QCOMPARE(storedLines(store), sentLines(sent, 2));
        return;
    }
    QVERIFY2(text.contains(said), qPrintable(text));
    // Said where: three quarters in, give or take the container's overhead.
    const double at = secondsIn(text);
    const double length = double(sent.samples.size()) / sent.sampleRate;
    QVERIFY2(at > 0.6 * length && at < 0.85 * length, qPrintable(text));
    // Every frame over before the damage is kept, nothing after it.
    qsizetype before = 0;
    qsizetype begun = 0;
    for (size_t i = 0; i < sent.frames.size(); ++i) {
        const double end = i + 1 < sent.frames.size() ? sent.frames[i + 1].seconds : length;
        before += end < at - 2;
        begun += sent.frames[i].seconds < at;
    }
    QVERIFY(before >= 1);
    const QStringList stored = storedLines(store);
    QVERIFY2(stored.size() >= before && stored.size() <= begun, qPrintable(stored.join(u' ')));
    QCOMPARE(stored, sentLines(sent, stored.size()));
}

void TestRecordingFile::notARecording_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    QByteArray binary(3000, '\0');
    for (int i = 0; i < binary.size(); i += 3)
        binary[i] = char(i % 31);
    QTest::newRow("binary called .wav") << u"pass.wav"_s << binary << u"no recording this program can read"_s;
    QTest::newRow("binary called .OPUS")
            << u"pass.OPUS"_s << binary << u"no recording this program can read"_s;
    QTest::newRow("binary called .log") << u"pass.log"_s << binary << u"it is not a text file"_s;
    QTest::newRow("empty .flac") << u"pass.flac"_s << QByteArray() << u"empty"_s;
}

// A file meant as a recording was reported as "not a text file", and an
// empty one as an empty log.
void TestRecordingFile::notARecording()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QVERIFY(writeAll(path, bytes));
    FrameStore store;
    QString error;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error);
    if (bytes.isEmpty()) {
        QVERIFY(summary);
        QVERIFY(summary->recording);
        QVERIFY2(summary->recording->damage.contains(said), qPrintable(summary->recording->damage));
        QCOMPARE(summary->frames, 0);
        return;
    }
    QVERIFY(!summary);
    QVERIFY2(error.startsWith(u"Cannot read "_s + path) && error.contains(said), qPrintable(error));
}

// A WAV of 160 KB whose header claims 1,024 channels made the reader ask for
// 274 MB. Measured in a child, so the test's own peak does not hide it.
void TestRecordingFile::headerClaimingManyChannels()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"wide.wav"_s);
    const quint16 channels = 1024;
    const quint32 rate = 8000;
    const quint32 dataBytes = 160 * 1024;
    QByteArray wav("RIFF....WAVEfmt ");
    const auto put32 = [&wav](quint32 v) {
        wav.append(reinterpret_cast<const char *>(&v), 4);
    };
    const auto put16 = [&wav](quint16 v) {
        wav.append(reinterpret_cast<const char *>(&v), 2);
    };
    put32(16);
    put16(1); // PCM
    put16(channels);
    put32(rate);
    put32(rate * channels * 2);
    put16(quint16(channels * 2));
    put16(16);
    wav += "data";
    put32(dataBytes);
    wav += QByteArray(dataBytes, '\x11');
    const quint32 riff = quint32(wav.size() - 8);
    std::memcpy(wav.data() + 4, &riff, 4);
    QVERIFY(writeAll(path, wav));

    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        FrameStore store;
        DecodeTelemetryFile(path, store, nullptr);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        // ru_maxrss is in kilobytes.
        ::_exit(after.ru_maxrss - before.ru_maxrss < 64 * 1024 ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

namespace {

class Samples final : public SampleSource
{
public:
    Samples(const std::vector<float> &samples, double rate)
        : m_samples(samples)
        , m_rate(rate)
    {}
    double sampleRate() const override { return m_rate; }
    long long totalSamples() const override { return (long long)m_samples.size(); }
    long long read(float *buffer, long long maxSamples) override
    {
        const long long n = std::min(maxSamples, totalSamples() - m_at);
        std::copy_n(m_samples.data() + m_at, n, buffer);
        m_at += n;
        return n;
    }
    bool rewind() override
    {
        m_at = 0;
        return true;
    }

private:
    const std::vector<float> &m_samples;
    double m_rate;
    long long m_at = 0;
};

} // namespace

// Cancel was asked only between blocks read, and a window's analysis (a
// quarter of an hour of audio) ran 20 s without asking: the analysis now
// asks too, with the fraction last read, and stops where it is told to.
void TestRecordingFile::stopHeardInsideTheAnalysis()
{
    const gen::Pass sent = shortPass(1);
    Samples source(sent.samples, sent.sampleRate);
    std::vector<double> fractions;
    BeaconDecodeResult result;
    QVERIFY(DecodeBeacon(source, result, {}, [&fractions](double fraction) {
        fractions.push_back(fraction);
        return true;
    }));
    QCOMPARE(result.frames.size(), size_t(1));
    // Asked again and again while no block was read: inside the analysis.
    const auto asksInside = [&fractions] {
        int repeated = 0;
        for (size_t i = 1; i < fractions.size(); ++i)
            repeated += fractions[i] == fractions[i - 1] && fractions[i] > 0.45 && fractions[i] < 1;
        return repeated;
    };
    QVERIFY2(asksInside() >= 3, qPrintable(QString::number(asksInside())));

    // Stopped at the first question inside the analysis: nothing more is
    // done or asked.
    source.rewind();
    fractions.clear();
    bool stopped = false;
    int askedAfter = 0;
    const bool finished = DecodeBeacon(source, result, {}, [&](double fraction) {
        askedAfter += stopped;
        stopped = stopped || (!fractions.empty() && fraction == fractions.back() && fraction > 0.45);
        fractions.push_back(fraction);
        return !stopped;
    });
    QVERIFY(!finished);
    QVERIFY(stopped);
    QCOMPARE(askedAfter, 0);
}

QTEST_GUILESS_MAIN(TestRecordingFile)
#include "tst_recordingfile.moc"
