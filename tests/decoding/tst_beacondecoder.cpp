// SPDX-License-Identifier: GPL-3.0-or-later
// The recording decoder against passes of the beacon made by our own
// generator: what it hears, what it refuses, and the files it reads.

#include "beacongen.h"
#include "decoding/audio/beacondecoder.h"
#include "decoding/audio/recordingfile.h"
#include "decoding/decoderun.h"
#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"
#include "presentation/decodesession.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace vornak;

namespace {

// Sets only the seed, rate, speed, tone and frame count; every other setting keeps the
// PassSettings default, so a test that wants noise, fading, drift or another station sets it on
// the result.
gen::PassSettings pass(std::uint64_t seed, double rate, double wpm, double toneHz, int frames = 1)
{
    gen::PassSettings settings;
    settings.seed = seed;
    settings.sampleRate = rate;
    settings.wpm = wpm;
    settings.toneHz = toneHz;
    settings.frames = frames;
    return settings;
}

// The generator's frame lines in the order they were keyed; QCOMPARE against them checks both
// order and count.
QStringList sentLines(const gen::Pass &sent)
{
    QStringList lines;
    for (const gen::SentFrame &frame : sent.frames)
        lines << QString::fromStdString(frame.frameLine);
    return lines;
}

// Drops every frame not marked certain, even a right one, so comparing this with sentLines checks
// that each sent frame is heard with certainty and that no extra certain frame appears.
QStringList certainLines(const BeaconDecodeResult &result)
{
    QStringList lines;
    for (const RecordedFrame &frame : result.frames) {
        if (frame.certain)
            lines << frame.frameLine;
    }
    return lines;
}

// The store numbers its frames from 1 to FrameCount; spaces are stripped from FrameText so a
// stored frame compares equal to the generator's line for it.
QStringList storedLines(const FrameStore &store)
{
    QStringList lines;
    for (int n = 1; n <= store.FrameCount(); ++n)
        lines << QString(store.Frames(n).FrameText).remove(u' ');
    return lines;
}

// The recording decoder with its default options, over the whole pass at the pass's own rate.
BeaconDecodeResult decode(const gen::Pass &sent)
{
    return DecodeBeaconSamples(sent.samples.data(), (long long)sent.samples.size(), sent.sampleRate);
}

} // namespace

// Each private slot is one QtTest case; a slot ending in _data supplies the rows its namesake
// fetches with QFETCH.
class TestBeaconDecoder : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once, before any case decodes or stores a frame, so InitChannelTable has
    // run for all of them.
    void initTestCase();
    void cleanPass_data();
    void cleanPass();
    void impairedPass_data();
    void impairedPass();
    void noBeacon();
    void containers_data();
    void containers();
    void noiselessLossyCopy_data();
    void noiselessLossyCopy();
    void unreadableRecording_data();
    void unreadableRecording();
    void recordingHeads_data();
    void recordingHeads();
    void logNamedLikeRecording();
    void decodedTextGivesTheSameFrames();
    void windowsOfALongRecording_data();
    void windowsOfALongRecording();
    void uncertainFramesStayOut();
    void sessionOpensRecording();
};

void TestBeaconDecoder::initTestCase()
{
    InitChannelTable();
}

// Rates from 8 to 48 kHz, speeds from 12 to 38 WPM; each tone sits below half its rate, e.g. 2400
// Hz under the 5512.5 Hz limit of 11.025 kHz.
void TestBeaconDecoder::cleanPass_data()
{
    QTest::addColumn<double>("rate");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("toneHz");
    QTest::newRow("20 WPM, 700 Hz, 48 kHz") << 48000.0 << 20.0 << 700.0;
    QTest::newRow("12 WPM, 400 Hz, 8 kHz") << 8000.0 << 12.0 << 400.0;
    QTest::newRow("25 WPM, 2400 Hz, 11.025 kHz") << 11025.0 << 25.0 << 2400.0;
    QTest::newRow("38 WPM, 1000 Hz, 8 kHz") << 8000.0 << 38.0 << 1000.0;
}

// Every frame sent, at the time it was keyed, and nothing else.
void TestBeaconDecoder::cleanPass()
{
    QFETCH(double, rate);
    QFETCH(double, wpm);
    QFETCH(double, toneHz);
    // Seed 7, two frames, and no SNR set, so the decoder gets the keyed tone as generated.
    const gen::Pass sent = gen::GeneratePass(pass(7, rate, wpm, toneHz, 2));
    const BeaconDecodeResult result = decode(sent);
    QCOMPARE(certainLines(result), sentLines(sent));
    // Needed besides the line comparison, which ignores uncertain frames: an extra uncertain frame
    // would pass that check but fail this one.
    QCOMPARE(result.frames.size(), sent.frames.size());
    // Each frame's start must land within 50 ms of when it was keyed.
    for (size_t i = 0; i < sent.frames.size(); ++i)
        QVERIFY2(std::abs(result.frames[i].seconds - sent.frames[i].seconds) < 0.05,
                 qPrintable(u"frame %1 at %2 s"_s.arg(i + 1).arg(result.frames[i].seconds)));
    // The decoder's own estimates of the tone and speed, within 3 Hz and 0.2 WPM of what was sent.
    QVERIFY(std::abs(result.toneHz - toneHz) < 3);
    QVERIFY(std::abs(result.wpm - wpm) < 0.2);
}

void TestBeaconDecoder::impairedPass_data()
{
    QTest::addColumn<double>("snrDb");
    QTest::addColumn<double>("fadeDepthDb");
    QTest::addColumn<double>("fadePeriodS");
    QTest::addColumn<double>("driftHz");
    QTest::addColumn<double>("interfererDb");
    QTest::addColumn<int>("filter");
    // -100 dB stands for no second station; rows above it set one.
    const double none = -100;
    // Enums travel through the table as int and are cast back in impairedPass.
    const int noFilter = int(gen::ReceiverFilter::None);
    QTest::newRow("noise, SNR 0 dB") << 0.0 << 0.0 << 0.0 << 0.0 << none << noFilter;
    QTest::newRow("fading 10 dB every 2 s, SNR +10 dB") << 10.0 << 10.0 << 2.0 << 0.0 << none << noFilter;
    QTest::newRow("drift 150 Hz, SNR +3 dB") << 3.0 << 0.0 << 0.0 << 150.0 << none << noFilter;
    QTest::newRow("second signal 6 dB weaker, SNR +3 dB") << 3.0 << 0.0 << 0.0 << 0.0 << -6.0 << noFilter;
    QTest::newRow("500 Hz filter, SNR 0 dB")
            << 0.0 << 0.0 << 0.0 << 0.0 << none << int(gen::ReceiverFilter::Cw500);
}

// One impairment at a time, at an SNR where the beacon is well copied.
void TestBeaconDecoder::impairedPass()
{
    QFETCH(double, snrDb);
    QFETCH(double, fadeDepthDb);
    QFETCH(double, fadePeriodS);
    QFETCH(double, driftHz);
    QFETCH(double, interfererDb);
    QFETCH(int, filter);
    // Seed 11, 8 kHz, 20 WPM, 800 Hz, two frames; each row then changes one impairment from the
    // generator's defaults.
    gen::PassSettings settings = pass(11, 8000, 20, 800, 2);
    settings.snrDb = snrDb;
    settings.fadeDepthDb = fadeDepthDb;
    settings.fadePeriodS = fadePeriodS;
    settings.driftHz = driftHz;
    // The station sits 250 Hz from the beacon's tone, as the tone-track test reads a second track
    // at 1150 Hz for an offset of 150 beside a 1000 Hz beacon.
    if (interfererDb > -100)
        settings.interferer = gen::Interferer{250, interfererDb, 22};
    settings.filter = gen::ReceiverFilter(filter);
    const gen::Pass sent = gen::GeneratePass(settings);
    QCOMPARE(certainLines(decode(sent)), sentLines(sent));
}

// Noise alone, and a tone that keys nothing: no frame, certain or not.
void TestBeaconDecoder::noBeacon()
{
    // Zero frames after a 60 s lead-in: a minute of noise at 0 dB SNR with nothing keyed.
    gen::PassSettings settings = pass(3, 8000, 20, 700, 0);
    settings.leadInS = 60;
    settings.snrDb = 0;
    const gen::Pass noise = gen::GeneratePass(settings);
    QVERIFY(decode(noise).frames.empty());

    // 30 s of an unbroken 700 Hz tone at half scale: a carrier that never keys on and off.
    std::vector<float> steady(8000 * 30);
    for (size_t i = 0; i < steady.size(); ++i)
        steady[i] = 0.5f * float(std::sin(2 * M_PI * 700 * double(i) / 8000));
    const BeaconDecodeResult result = DecodeBeaconSamples(steady.data(), (long long)steady.size(), 8000);
    QVERIFY(result.frames.empty());
    // Not even the text may hold a start of frame, certain or not.
    QVERIFY(!result.text.contains(u"HIHI"_s));
}

void TestBeaconDecoder::containers_data()
{
    // Format and channel layout go through the table as int and are cast back to the generator's
    // enums.
    QTest::addColumn<int>("format");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("name");
    const int mono = int(gen::Channels::Mono);
    QTest::newRow("WAV 8-bit") << int(gen::Format::Wav8) << mono << u"pass.wav"_s;
    QTest::newRow("WAV 16-bit") << int(gen::Format::Wav16) << mono << u"pass.wav"_s;
    QTest::newRow("WAV float") << int(gen::Format::WavFloat) << mono << u"pass.wav"_s;
    QTest::newRow("FLAC") << int(gen::Format::Flac16) << mono << u"pass.flac"_s;
    QTest::newRow("OGG Vorbis") << int(gen::Format::OggVorbis) << mono << u"pass.ogg"_s;
    QTest::newRow("MP3") << int(gen::Format::Mp3) << mono << u"pass.mp3"_s;
    // A stereo file with the pass on the left channel and silence on the right.
    QTest::newRow("stereo, one channel silent")
            << int(gen::Format::Wav16) << int(gen::Channels::LeftOnly) << u"pass.wav"_s;
    // The name says log but the bytes are WAV; the content must decide.
    QTest::newRow("WAV under a log's name") << int(gen::Format::Wav16) << mono << u"pass.log"_s;
}

// A recording opened as a file fills the store as a log does, whatever the
// container and whatever the name.
void TestBeaconDecoder::containers()
{
    QFETCH(int, format);
    QFETCH(int, channels);
    QFETCH(QString, name);
    // Seed 21, 16 kHz, 22 WPM, 650 Hz, one frame at 10 dB SNR.
    gen::PassSettings settings = pass(21, 16000, 22, 650, 1);
    settings.snrDb = 10;
    const gen::Pass sent = gen::GeneratePass(settings);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    std::string why;
    gen::WriteOptions options;
    options.channels = gen::Channels(channels);
    // A build of libsndfile without an encoder for this format skips the row instead of failing
    // it.
    if (!gen::WriteRecording(path.toStdString(), sent.samples, sent.sampleRate, gen::Format(format), &why,
                             options))
        QSKIP(qPrintable(u"libsndfile here cannot write it: "_s + QString::fromStdString(why)));

    FrameStore store;
    QString error;
    // An empty optional means the file could not be read, with the reason in error.
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error);
    QVERIFY2(summary, qPrintable(error));
    // True even for the .log row, so the file was taken as audio by its content.
    QVERIFY(summary->recording);
    QCOMPARE(storedLines(store), sentLines(sent));
    // Frames from audio carry their flag and their time in the recording, here within 0.1 s of the
    // keyed start.
    QVERIFY(store.Frames(1).FromRecording);
    QVERIFY(std::abs(store.Frames(1).SourceSeconds - sent.frames[0].seconds) < 0.1);
}

void TestBeaconDecoder::noiselessLossyCopy_data()
{
    QTest::addColumn<quint64>("seed");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<double>("toneHz");
    QTest::newRow("MP3 16 kbit/s, 18 WPM, 1300 Hz") << quint64(31) << 18.0 << 1300.0;
    QTest::newRow("MP3 16 kbit/s, 24 WPM, 2100 Hz") << quint64(32) << 24.0 << 2100.0;
}

// Without noise, a lossy copy's gaps are silent to the last bit but for the
// codec's smear beside each mark, which then read as sure marks: half the
// frames of such a copy were lost.
void TestBeaconDecoder::noiselessLossyCopy()
{
    QFETCH(quint64, seed);
    QFETCH(double, wpm);
    QFETCH(double, toneHz);
    // 22050 Hz, three frames and no SNR set, so the only impairment is the codec.
    const gen::Pass sent = gen::GeneratePass(pass(seed, 22050, wpm, toneHz, 3));
    QTemporaryDir dir;
    const std::string path = dir.filePath(u"pass.mp3"_s).toStdString();
    std::string why;
    gen::WriteOptions options;
    // A high compression setting, giving the coarse copy the rows describe.
    options.compression = 0.95;
    if (!gen::WriteRecording(path, sent.samples, sent.sampleRate, gen::Format::Mp3, &why, options))
        QSKIP(qPrintable(u"libsndfile here cannot write MP3: "_s + QString::fromStdString(why)));
    std::vector<float> heard;
    double rate = 0;
    // Read back through the generator's reader, not DecodeTelemetryFile, so the decoder gets the
    // codec's samples at the rate the file reports.
    QVERIFY2(gen::ReadRecording(path, heard, rate, &why), why.c_str());
    const BeaconDecodeResult result = DecodeBeaconSamples(heard.data(), (long long)heard.size(), rate);
    QCOMPARE(certainLines(result), sentLines(sent));
}

void TestBeaconDecoder::unreadableRecording_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The length is given so the embedded zero bytes are kept; the header stops after the fmt
    // chunk's name, before its size.
    QByteArray header("RIFF\x24\x00\x10\x00WAVEfmt ", 16);
    // Each row opens with a container's signature but holds nothing a reader can decode after it.
    QTest::newRow("WAV cut inside its header") << header;
    QTest::newRow("WAV header of noise") << header + QByteArray(600, '\xA5');
    QTest::newRow("FLAC mark only") << QByteArray("fLaC\0\0\0\x22", 8);
    QTest::newRow("OGG page of nothing") << QByteArray("OggS") + QByteArray(100, '\0');
}

// A file that looks like a recording and is none says so, with the
// library's reason, and leaves the store of the earlier run alone.
void TestBeaconDecoder::unreadableRecording()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"broken.wav"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    FrameStore store;
    // One frame from a log line first, so the store is known to hold exactly one before the failed
    // read.
    DecodeTelemetryText(u"HIHIA53CF01122330480124010010A647080992080817F00FF"_s, store);
    QString error;
    QVERIFY(!DecodeTelemetryFile(path, store, &error));
    // The message names the file and then the library's reason, which must not be empty.
    QVERIFY2(error.startsWith(u"Cannot read "_s + path + u": "_s), qPrintable(error));
    QVERIFY(error.size() > (u"Cannot read "_s + path + u": "_s).size());
    // A failed read must leave the earlier frame where it was and add none.
    QCOMPARE(store.FrameCount(), 1);
}

void TestBeaconDecoder::recordingHeads_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("recording");
    // A RIFF header counts only when it names WAVE; the AVI row below must be refused.
    QTest::newRow("WAV") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << true;
    QTest::newRow("RIFF of another kind") << QByteArray("RIFF\x10\0\0\0AVI LIST", 16) << false;
    QTest::newRow("FLAC") << QByteArray("fLaC") << true;
    QTest::newRow("OGG") << QByteArray("OggS\0\x02") << true;
    QTest::newRow("MP3 with ID3 tag") << QByteArray("ID3\x04") << true;
    // This MP3 frame header and the UTF-16 and UTF-32 LE byte-order marks below all begin with
    // 0xFF, yet only the MP3 row counts as a recording.
    QTest::newRow("MP3 frame") << QByteArray("\xFF\xFB\x90\x64", 4) << true;
    QTest::newRow("log") << QByteArray("HIHI A5 3C F0 11") << false;
    QTest::newRow("fldigi log") << QByteArray("RX 435795700 : ") << false;
    QTest::newRow("UTF-8 byte-order mark") << QByteArray("\xEF\xBB\xBFHIHI", 7) << false;
    QTest::newRow("UTF-16 LE byte-order mark") << QByteArray("\xFF\xFEH\0I\0", 6) << false;
    QTest::newRow("UTF-32 LE byte-order mark") << QByteArray("\xFF\xFE\0\0H\0\0\0", 8) << false;
    QTest::newRow("UTF-16 BE byte-order mark") << QByteArray("\xFE\xFF\0H", 4) << false;
    // No bytes at all is never a recording.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestBeaconDecoder::recordingHeads()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, recording);
    QCOMPARE(LooksLikeRecording(head), recording);
}

// A log stays a log whatever it is called.
void TestBeaconDecoder::logNamedLikeRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.wav"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A log line with CRLF under a .wav name; the summary must say text, not recording.
    file.write("HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF\r\n");
    file.close();
    FrameStore store;
    QString error;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error);
    QVERIFY(summary);
    QVERIFY(!summary->recording);
    QCOMPARE(store.FrameCount(), 1);
}

// The decoded text, read as a log with scan mode on, gives the recording's
// frames, and no more.
void TestBeaconDecoder::decodedTextGivesTheSameFrames()
{
    // Seed 5, 18 WPM, 900 Hz, two frames at 3 dB SNR.
    gen::PassSettings settings = pass(5, 8000, 18, 900, 2);
    settings.snrDb = 3;
    const gen::Pass sent = gen::GeneratePass(settings);
    const BeaconDecodeResult result = decode(sent);
    QCOMPARE(certainLines(result), sentLines(sent));
    // The text holds the beacon's plain words as well as its frames.
    QVERIFY(result.text.contains(u"VVV DE VORNAK"_s));
    FrameStore store;
    // With scan mode on, the log reader must find exactly the sent frames in the decoder's text,
    // no more.
    const RunSummary summary = DecodeTelemetryText(result.text, store, ScanMode::On);
    QCOMPARE(summary.frames, int(sent.frames.size()));
    QCOMPARE(storedLines(store), sentLines(sent));
}

void TestBeaconDecoder::windowsOfALongRecording_data()
{
    QTest::addColumn<double>("windowSeconds");
    QTest::addColumn<double>("wpm");
    QTest::addColumn<int>("frames");
    QTest::newRow("window of 150 s, 20 WPM") << 150.0 << 20.0 << 7;
    QTest::newRow("window of 200 s, 18 WPM") << 200.0 << 18.0 << 9;
}

// A recording is analysed window by window, so memory stays flat for hours;
// frames near the windows' edges must come out once each, and the text must
// join up as if it had been read whole.
void TestBeaconDecoder::windowsOfALongRecording()
{
    QFETCH(double, windowSeconds);
    QFETCH(double, wpm);
    QFETCH(int, frames);
    // Seed 41, 4 kHz, 800 Hz, enough frames per row to outlast the window.
    gen::PassSettings settings = pass(41, 4000, wpm, 800, frames);
    settings.snrDb = 3;
    const gen::Pass sent = gen::GeneratePass(settings);
    // Longer than 2.2 windows, so the audio spans at least three windows and two of their edges: a
    // 150 s window needs over 330 s.
    QVERIFY(double(sent.samples.size()) / sent.sampleRate > 2.2 * windowSeconds);
    BeaconDecodeOptions options;
    options.windowSeconds = windowSeconds;
    const BeaconDecodeResult windowed = DecodeBeaconSamples(
            sent.samples.data(), (long long)sent.samples.size(), sent.sampleRate, options);
    QCOMPARE(certainLines(windowed), sentLines(sent));
    for (size_t k = 0; k < sent.frames.size(); ++k)
        QVERIFY(std::abs(windowed.frames[k].seconds - sent.frames[k].seconds) < 0.1);
    // As many call lines as a whole read gives, so the windows' seams neither repeat nor drop
    // text.
    QCOMPARE(windowed.text.count(u"VVV DE VORNAK"_s), decode(sent).text.count(u"VVV DE VORNAK"_s));
    FrameStore store;
    // A scan of the windowed text must also give each sent frame once.
    DecodeTelemetryText(windowed.text, store, ScanMode::On);
    QCOMPARE(storedLines(store), sentLines(sent));
}

// Deep in the noise some frames are heard without certainty: they are
// listed, marked in the text so that no scan takes them, and kept out of
// the store unless asked for.
void TestBeaconDecoder::uncertainFramesStayOut()
{
    // Seed 12, four frames at -10 dB SNR, deep enough that some frames are only heard without
    // certainty.
    gen::PassSettings settings = pass(12, 8000, 20, 900, 4);
    settings.snrDb = -10;
    const gen::Pass sent = gen::GeneratePass(settings);
    const BeaconDecodeResult result = decode(sent);
    qsizetype uncertain = 0;
    for (const RecordedFrame &frame : result.frames) {
        if (frame.certain) {
            // A certain frame must be one that was sent; uncertain ones are checked below instead.
            QVERIFY(sentLines(sent).contains(frame.frameLine));
            continue;
        }
        ++uncertain;
        // An uncertain frame shows '?' in its text and appears in the full text behind the marker
        // that scans skip.
        QVERIFY(frame.text.contains(u'?'));
        QVERIFY(result.text.contains(u"(uncertain) "_s + frame.text));
    }
    QVERIFY2(uncertain > 0, "this pass is meant to hold frames under the threshold");
    FrameStore store;
    DecodeTelemetryText(result.text, store, ScanMode::On);
    // The scan stores only the certain frames: the total less the uncertain count.
    QCOMPARE(store.FrameCount(), int(result.frames.size() - uncertain));
}

// The window's session: a recording opens as a log does, its uncertain
// frames are named in the status line and taken on request, and its text
// saved as a log gives the same frames with scan mode on.
void TestBeaconDecoder::sessionOpensRecording()
{
    // The same seed at -9 dB, so the file holds both certain and uncertain frames.
    gen::PassSettings settings = pass(12, 8000, 20, 900, 4);
    settings.snrDb = -9;
    const gen::Pass sent = gen::GeneratePass(settings);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.wav"_s);
    std::string why;
    QVERIFY(gen::WriteRecording(path.toStdString(), sent.samples, sent.sampleRate, gen::Format::Wav16, &why));

    DecodeSession session;
    // fileChosen decodes and fills the session's store; answer.frames is the count it stored.
    const RunAnswer answer = session.fileChosen(path);
    QVERIFY2(answer.decoded, qPrintable(answer.error));
    QVERIFY(answer.status);
    QVERIFY2(answer.status->contains(u"uncertain frame"_s), qPrintable(*answer.status));
    QVERIFY(!session.recordingText().isEmpty());
    // Uncertain frames are not taken yet, so every stored frame from 1 to answer.frames must be a
    // sent one.
    const int certain = answer.frames;
    for (int n = 1; n <= certain; ++n)
        QVERIFY(sentLines(sent).contains(QString(session.store().Frames(n).FrameText).remove(u' ')));

    const QString log = dir.filePath(u"pass-text.log"_s);
    // An empty string means the text was saved; a non-empty one is the error message.
    QCOMPARE(session.saveRecordingText(log), QString());
    DecodeSession reader;
    reader.setScanMode(ScanMode::On);
    // The saved text read back as a log with scan mode on gives the same count, and a log leaves
    // no recording text.
    QCOMPARE(reader.fileChosen(log).frames, certain);
    QVERIFY(reader.recordingText().isEmpty());

    // With uncertain frames taken, reopening the recording must store more than before, and the
    // status counts them in singular or plural.
    session.setTakeUncertain(true);
    const RunAnswer taken = session.fileChosen(path);
    QVERIFY(taken.frames > certain);
    QVERIFY2(taken.status->contains(u"uncertain frames taken"_s)
                     || taken.status->contains(u"uncertain frame taken"_s),
             qPrintable(*taken.status));
    // The recording is never an output of its own text.
    QVERIFY(!session.saveRecordingText(path).isEmpty());

    // Cancel in the progress dialog leaves the frames of the run before.
    const RunAnswer cancelled = session.fileChosen(path, [](qint64) { return false; });
    // The progress callback returning false cancels the run: it reports cancelled with no error,
    // and the store still holds the frames of the run that took the uncertain ones.
    QVERIFY(cancelled.cancelled);
    QVERIFY(cancelled.error.isEmpty());
    QCOMPARE(session.store().FrameCount(), taken.frames);
}

// Runs every slot under a QCoreApplication with no GUI; the .moc include supplies the Q_OBJECT
// code for this class.
QTEST_GUILESS_MAIN(TestBeaconDecoder)
#include "tst_beacondecoder.moc"
