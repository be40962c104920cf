// SPDX-License-Identifier: GPL-3.0-or-later
// The streaming decoder against the recording decoder on the same audio:
// fed as a receiver gives it, in 20 ms blocks, it takes the same frames, each
// once, each within 5 s of audio after its last character, and holds no more
// audio than its stretch however long it listens.

#include "beacongen.h"
#include "decoding/audio/beacondecoder.h"
#include "decoding/audio/streamdecoder.h"

#include <QTest>

#include <cstring>

using namespace vornak;

namespace {

// Where the frame's last character ends, in seconds of the pass: its
// "HIHI" and 23 two-digit words, keyed at the pass's speed on the textbook
// lengths the generator uses by default.
double frameEnd(const gen::SentFrame &frame, double wpm)
{
    const std::string text = "HIHI" + frame.digits;
    double units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char *code = gen::MorseCode(text[i]);
        for (const char *e = code; *e; ++e)
            units += (*e == '-' ? 3 : 1) + (e[1] ? 1 : 0);
        if (i + 1 < text.size())
            units += (i >= 3 && (i - 3) % 2 == 0) ? 7 : 3; // a word gap after "HIHI" and after each pair
    }
    return frame.seconds + units * 1.2 / wpm;
}

struct Emitted {
    RecordedFrame frame;
    long long fedAt = 0; // samples fed when it was handed on
};

std::vector<Emitted> streamDecode(const gen::Pass &pass, double blockSeconds)
{
    std::vector<Emitted> emitted;
    StreamDecoder *decoder = nullptr;
    StreamDecoder stream(pass.sampleRate, [&emitted, &decoder](const RecordedFrame &frame) {
        emitted.push_back({frame, decoder->samplesFed()});
    });
    decoder = &stream;
    const auto block = (long long)(blockSeconds * pass.sampleRate);
    const auto total = (long long)pass.samples.size();
    for (long long at = 0; at < total; at += block)
        stream.feed(pass.samples.data() + at, std::min(block, total - at));
    stream.finish();
    return emitted;
}

QStringList certainLines(const std::vector<RecordedFrame> &frames)
{
    QStringList lines;
    for (const RecordedFrame &frame : frames) {
        if (frame.certain)
            lines << frame.frameLine;
    }
    return lines;
}

} // namespace

class TestStreamDecoder : public QObject
{
    Q_OBJECT

private slots:
    void sameFramesSoon_data();
    void sameFramesSoon();
    void memoryStaysFlat();
};

void TestStreamDecoder::sameFramesSoon_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("fadeDepthDb");
    QTest::addColumn<bool>("closingFiller");
    QTest::addColumn<double>("leadInS");
    const double noiseless = qQNaN();
    QTest::newRow("20 WPM clean, 3 frames") << quint64(31) << 20.0 << 20.0 << 0.0 << true << 2.0;
    QTest::newRow("24 WPM 6 dB with spin fading") << quint64(32) << 24.0 << 6.0 << 10.0 << true << 2.0;
    // The last frame's last character is the last sound: only the end of
    // the stream can close it.
    QTest::newRow("audio ends with a frame") << quint64(33) << 22.0 << 15.0 << 0.0 << false << 2.0;
    // A sound server's silence, or a squelch, until the satellite rises.
    QTest::newRow("a minute of nothing first") << quint64(34) << 20.0 << noiseless << 0.0 << true << 60.0;
}

void TestStreamDecoder::sameFramesSoon()
{
    QFETCH(quint64, seed);
    QFETCH(double, wpm);
    QFETCH(double, snrDb);
    QFETCH(double, fadeDepthDb);
    QFETCH(bool, closingFiller);
    QFETCH(double, leadInS);
    gen::PassSettings settings;
    settings.seed = seed;
    settings.sampleRate = 8000;
    settings.frames = 3;
    settings.wpm = wpm;
    if (!qIsNaN(snrDb))
        settings.snrDb = snrDb;
    settings.fadeDepthDb = fadeDepthDb;
    settings.fadePeriodS = 7;
    settings.closingFiller = closingFiller;
    settings.leadInS = leadInS;
    settings.leadOutS = closingFiller ? 2 : 0;
    const gen::Pass pass = gen::GeneratePass(settings);

    const BeaconDecodeResult whole
            = DecodeBeaconSamples(pass.samples.data(), (long long)pass.samples.size(), pass.sampleRate);
    const std::vector<Emitted> emitted = streamDecode(pass, 0.02);
    std::vector<RecordedFrame> streamed;
    for (const Emitted &e : emitted)
        streamed.push_back(e.frame);

    QStringList sent;
    for (const gen::SentFrame &frame : pass.frames)
        sent << QString::fromStdString(frame.frameLine);
    QCOMPARE(certainLines(whole.frames), sent);
    QCOMPARE(certainLines(streamed), certainLines(whole.frames));

    // Each frame once, where the recording decoder heard it, and soon after
    // its end but never before it.
    QCOMPARE(streamed.size(), whole.frames.size());
    for (size_t i = 0; i < emitted.size(); ++i) {
        QVERIFY2(std::abs(emitted[i].frame.seconds - whole.frames[i].seconds) < 0.1,
                 qPrintable(QString::number(emitted[i].frame.seconds)));
        const double end = frameEnd(pass.frames[i], pass.wpm);
        const double shownAt = double(emitted[i].fedAt) / pass.sampleRate;
        const bool atTheEnd = emitted[i].fedAt == (long long)pass.samples.size();
        QVERIFY2(
                shownAt >= end || atTheEnd,
                qPrintable(
                        QStringLiteral("frame %1 shown at %2 s, ends at %3 s").arg(i).arg(shownAt).arg(end)));
        QVERIFY2(shownAt - end <= 5.0,
                 qPrintable(QStringLiteral("frame %1 shown %2 s after its end").arg(i).arg(shownAt - end)));
        qInfo("frame %zu shown %.2f s after its last character", i, shownAt - end);
    }
}

void TestStreamDecoder::memoryStaysFlat()
{
    // Two passes, each of two frames, with five minutes of noise between
    // them: the audio held never outgrows the stretch and a new hop, and the
    // second pass's frames still come, each once.
    gen::PassSettings settings;
    settings.seed = 41;
    settings.sampleRate = 8000;
    settings.frames = 2;
    settings.snrDb = 15;
    const gen::Pass pass = gen::GeneratePass(settings);
    std::vector<float> quiet(size_t(5 * 60 * settings.sampleRate));
    gen::AddNoise(quiet, settings.sampleRate, pass.toneAmplitude, *settings.snrDb, 42);

    StreamDecodeOptions options;
    options.hopSeconds = 60; // fewer analyses over the long quiet; the bound is the same
    QStringList taken;
    StreamDecoder stream(
            settings.sampleRate,
            [&taken](const RecordedFrame &frame) {
                if (frame.certain)
                    taken << frame.frameLine;
            },
            options);
    size_t mostHeld = 0;
    const auto block = (long long)(0.02 * settings.sampleRate);
    const std::vector<float> *parts[] = {&pass.samples, &quiet, &pass.samples};
    for (const std::vector<float> *part : parts) {
        for (long long at = 0; at < (long long)part->size(); at += block) {
            stream.feed(part->data() + at, std::min(block, (long long)part->size() - at));
            mostHeld = std::max(mostHeld, stream.samplesHeld());
        }
    }
    stream.finish();
    QStringList sent;
    for (const gen::SentFrame &frame : pass.frames)
        sent << QString::fromStdString(frame.frameLine);
    QCOMPARE(taken, sent + sent);
    QVERIFY2(double(mostHeld) <= (240 + 60) * settings.sampleRate + block,
             qPrintable(QString::number(double(mostHeld) / settings.sampleRate)));
}

QTEST_GUILESS_MAIN(TestStreamDecoder)
#include "tst_streamdecoder.moc"
