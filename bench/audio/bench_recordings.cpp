// SPDX-License-Identifier: GPL-3.0-or-later
// How many frames the recording decoder reads from beacon passes under noise,
// fading, drift, interference, receiver filters, sample rates and lossy
// copies, side by side with a general Morse decoder (multimon-ng) on the same
// audio, whose text goes through the frame scan as a pasted copy would.
// Counts, and our decoder's speed against real time; nothing is asserted.
// Usage: bench_recordings [--quick] [--only TEXT] [--detail] [--keep DIR]
//   --only: the rows whose name holds TEXT; --detail: every frame to stderr;
//   --keep: each pass's audio as the decoder heard it, a WAV in DIR

#include "decoding/audio/beacondecoder.h"
#include "decoding/decoderun.h"
#include "decoding/framestore.h"
#include "decoding/textrun.h"

#include "beacongen.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <random>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using namespace vornak;
namespace bg = vornak::gen;

constexpr int PassesPerCondition = 4;
constexpr int FramesPerPass = 8;
// A decoded frame is the sent one when its "HIHI" is this close to where
// it was keyed; frames of a pass are a minute or more apart.
constexpr double TimeToleranceS = 2.0;
constexpr double NoNoise = std::numeric_limits<double>::quiet_NaN();

enum class Lossy { None, Ogg, Mp3 };
enum class Source { Generator, Ebook2cw, Ebook2cwOwnNoise };

// One row of the table. Tone and speed are drawn from the seed of each pass
// (300 to 2500 Hz, 12 to 25 WPM) unless a row fixes them.
struct Condition {
    const char *name;
    bool quick = false;
    double snrDb = NoNoise;
    double fadeDepthDb = 0;
    double fadePeriodS = 0;
    double driftHz = 0;
    bool interferer = false;
    bg::ReceiverFilter filter = bg::ReceiverFilter::None;
    double rate = 48000;
    Lossy lossy = Lossy::None;
    double compression = -1; // libsndfile's level, 1 the lowest bit rate
    Source source = Source::Generator;
    bg::KeyerTiming keyer = {};
    double humHz = 0;
    double humDb = 0;
    double offHumHz = 0; // the tone this far above a harmonic of the hum; 0: anywhere
    double clicksPerS = 0;
    double neighbourDb = 0; // a CW station this much stronger, 150 Hz away; 0 for none
    double farnsworth = 0; // ebook2cw's effective speed as a share of its speed; 0 for none
    double leadInS = 0; // before each pass; 0 for a few seconds drawn from the seed
    double rayleighSpreadHz = 0;
    double dopplerSwingHz = 0; // a pass overhead, uncorrected, centred on 1600 Hz
    double dopplerPeakHzPerS = 0;
};

constexpr bg::KeyerTiming Weighted{.markScale = 1.1, .gapScale = 0.9, .dashDots = 3.5};
constexpr bg::KeyerTiming WideCharGaps{.charGapUnits = 4};

using RF = bg::ReceiverFilter;

// At 22050 Hz libsndfile's MP3 levels 0.95 and 1 are 16 and 8 kbit/s at a
// constant rate; Vorbis has no rate this low and gives about 32 kbit/s.
const Condition Conditions[] = {
        {.name = "clean", .quick = true},
        {.name = "SNR +10 dB", .quick = true, .snrDb = 10},
        {.name = "SNR +3 dB", .snrDb = 3},
        {.name = "SNR 0 dB", .quick = true, .snrDb = 0},
        {.name = "SNR -3 dB", .snrDb = -3},
        {.name = "SNR -6 dB", .quick = true, .snrDb = -6},
        {.name = "SNR -8 dB", .snrDb = -8},
        {.name = "SNR -10 dB", .quick = true, .snrDb = -10},
        {.name = "SNR -12 dB", .snrDb = -12},
        {.name = "SNR -15 dB", .snrDb = -15},
        {.name = "fading 6 dB / 0.5 s, +3 dB", .snrDb = 3, .fadeDepthDb = 6, .fadePeriodS = 0.5},
        {.name = "fading 6 dB / 2 s, +3 dB", .snrDb = 3, .fadeDepthDb = 6, .fadePeriodS = 2},
        {.name = "fading 6 dB / 10 s, +3 dB", .snrDb = 3, .fadeDepthDb = 6, .fadePeriodS = 10},
        {.name = "fading 10 dB / 0.5 s, +3 dB", .snrDb = 3, .fadeDepthDb = 10, .fadePeriodS = 0.5},
        {.name = "fading 10 dB / 2 s, +3 dB", .quick = true, .snrDb = 3, .fadeDepthDb = 10, .fadePeriodS = 2},
        {.name = "fading 10 dB / 10 s, +3 dB", .snrDb = 3, .fadeDepthDb = 10, .fadePeriodS = 10},
        {.name = "fading 20 dB / 0.5 s, +3 dB", .snrDb = 3, .fadeDepthDb = 20, .fadePeriodS = 0.5},
        {.name = "fading 20 dB / 2 s, +3 dB", .snrDb = 3, .fadeDepthDb = 20, .fadePeriodS = 2},
        {.name = "fading 20 dB / 10 s, +3 dB", .snrDb = 3, .fadeDepthDb = 20, .fadePeriodS = 10},
        {.name = "drift 200 Hz, 0 dB", .quick = true, .snrDb = 0, .driftHz = 200},
        {.name = "Doppler 2,600 to 600 Hz, 15 Hz/s mid-pass, +20 dB",
         .snrDb = 20,
         .dopplerSwingHz = 2000,
         .dopplerPeakHzPerS = 15},
        {.name = "Doppler 2,600 to 600 Hz, 15 Hz/s mid-pass, 0 dB",
         .snrDb = 0,
         .dopplerSwingHz = 2000,
         .dopplerPeakHzPerS = 15},
        {.name = "Doppler 2,600 to 600 Hz, 30 Hz/s mid-pass, +20 dB",
         .snrDb = 20,
         .dopplerSwingHz = 2000,
         .dopplerPeakHzPerS = 30},
        {.name = "Doppler 2,600 to 600 Hz, 30 Hz/s mid-pass, 0 dB",
         .snrDb = 0,
         .dopplerSwingHz = 2000,
         .dopplerPeakHzPerS = 30},
        {.name = "2nd CW 100-300 Hz off, -6 dB, 0 dB", .quick = true, .snrDb = 0, .interferer = true},
        {.name = "500 Hz filter, +3 dB", .snrDb = 3, .filter = RF::Cw500},
        {.name = "500 Hz filter, 0 dB", .quick = true, .snrDb = 0, .filter = RF::Cw500},
        {.name = "500 Hz filter, -3 dB", .snrDb = -3, .filter = RF::Cw500},
        {.name = "2.5 kHz filter, 0 dB", .snrDb = 0, .filter = RF::Ssb2500},
        {.name = "8000 Hz, 0 dB", .quick = true, .snrDb = 0, .rate = 8000},
        {.name = "11025 Hz, 0 dB", .snrDb = 0, .rate = 11025},
        {.name = "44100 Hz, 0 dB", .snrDb = 0, .rate = 44100},
        {.name = "OGG Vorbis ~32 kbit/s, +3 dB",
         .snrDb = 3,
         .rate = 22050,
         .lossy = Lossy::Ogg,
         .compression = 0.95},
        {.name = "MP3 16 kbit/s, clean", .rate = 22050, .lossy = Lossy::Mp3, .compression = 0.95},
        {.name = "MP3 16 kbit/s, +3 dB",
         .quick = true,
         .snrDb = 3,
         .rate = 22050,
         .lossy = Lossy::Mp3,
         .compression = 0.95},
        {.name = "MP3 8 kbit/s, +3 dB", .snrDb = 3, .rate = 22050, .lossy = Lossy::Mp3, .compression = 1},
        {.name = "ebook2cw MP3, clean", .source = Source::Ebook2cw},
        {.name = "ebook2cw MP3, our noise 0 dB", .quick = true, .snrDb = 0, .source = Source::Ebook2cw},
        {.name = "ebook2cw MP3, its noise -N 0, its 500 Hz filter",
         .snrDb = 0,
         .source = Source::Ebook2cwOwnNoise},
        // Keyers and bands the decoder was not built against.
        {.name = "weighted keyer (dash 3.5, marks +10%, gaps -10%), +20 dB",
         .quick = true,
         .snrDb = 20,
         .keyer = Weighted},
        {.name = "weighted keyer (dash 3.5, marks +10%, gaps -10%), 0 dB", .snrDb = 0, .keyer = Weighted},
        {.name = "character gaps of 4 units, +20 dB", .quick = true, .snrDb = 20, .keyer = WideCharGaps},
        {.name = "character gaps of 4 units, 0 dB", .snrDb = 0, .keyer = WideCharGaps},
        {.name = "mains hum 50 Hz, 10 dB over the noise, +20 dB",
         .quick = true,
         .snrDb = 20,
         .humHz = 50,
         .humDb = 10},
        {.name = "mains hum 50 Hz, 10 dB over the noise, 0 dB", .snrDb = 0, .humHz = 50, .humDb = 10},
        {.name = "mains hum 60 Hz, 10 dB over the noise, 0 dB", .snrDb = 0, .humHz = 60, .humDb = 10},
        {.name = "mains hum 50 Hz, the tone 4 Hz off a harmonic, +20 dB",
         .snrDb = 20,
         .humHz = 50,
         .humDb = 10,
         .offHumHz = 4},
        {.name = "mains hum 50 Hz, the tone 4 Hz off a harmonic, 0 dB",
         .snrDb = 0,
         .humHz = 50,
         .humDb = 10,
         .offHumHz = 4},
        {.name = "mains hum 60 Hz, the tone 2.5 Hz under a harmonic, 0 dB",
         .snrDb = 0,
         .humHz = 60,
         .humDb = 10,
         .offHumHz = -2.5},
        {.name = "CW 10 dB stronger 150 Hz away, +20 dB", .quick = true, .snrDb = 20, .neighbourDb = 10},
        {.name = "CW 10 dB stronger 150 Hz away, 0 dB", .snrDb = 0, .neighbourDb = 10},
        {.name = "lightning clicks, 3 a second, 0 dB", .snrDb = 0, .clicksPerS = 3},
        {.name = "ebook2cw Farnsworth (effective 70%), +20 dB",
         .snrDb = 20,
         .source = Source::Ebook2cw,
         .farnsworth = 0.7},
        {.name = "ebook2cw Farnsworth (effective 70%), 0 dB",
         .snrDb = 0,
         .source = Source::Ebook2cw,
         .farnsworth = 0.7},
        // A recording started minutes before the satellite rose, or a sound
        // server's silence (nothing at all) before it.
        {.name = "six minutes of noise before each pass, +20 dB", .snrDb = 20, .leadInS = 360},
        {.name = "six minutes of noise before each pass, 0 dB", .snrDb = 0, .leadInS = 360},
        {.name = "six minutes of nothing before each clean pass", .leadInS = 360},
        // Random fading, as scattering gives it; the SNR is the mean's.
        {.name = "Rayleigh fading 0.1 Hz, mean +6 dB", .snrDb = 6, .rayleighSpreadHz = 0.1},
        {.name = "Rayleigh fading 0.5 Hz, mean +6 dB", .snrDb = 6, .rayleighSpreadHz = 0.5},
        {.name = "Rayleigh fading 2 Hz, mean +6 dB", .snrDb = 6, .rayleighSpreadHz = 2},
        {.name = "Rayleigh fading 0.1 Hz, mean +3 dB", .snrDb = 3, .rayleighSpreadHz = 0.1},
        {.name = "Rayleigh fading 0.5 Hz, mean +3 dB", .snrDb = 3, .rayleighSpreadHz = 0.5},
        {.name = "Rayleigh fading 2 Hz, mean +3 dB", .snrDb = 3, .rayleighSpreadHz = 2},
};

// ---- Passes -------------------------------------------------------------

std::uint64_t nameSeed(const char *name)
{
    std::uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a: rows keep their seeds as rows are added
    for (const char *c = name; *c; ++c)
        hash = (hash ^ static_cast<unsigned char>(*c)) * 0x100000001b3ull;
    return hash;
}

double uniform(std::mt19937_64 &engine, double low, double high)
{
    return low + (high - low) * static_cast<double>(engine() >> 11) * 0x1.0p-53;
}

bg::PassSettings passSettings(const Condition &condition, int passIndex)
{
    bg::PassSettings settings;
    settings.seed = nameSeed(condition.name) + static_cast<std::uint64_t>(passIndex);
    std::mt19937_64 engine(settings.seed);
    settings.sampleRate = condition.rate;
    settings.frames = FramesPerPass;
    settings.toneHz = std::round(uniform(engine, 300, 2500));
    settings.wpm = std::round(uniform(engine, 12, 25));
    settings.leadInS = uniform(engine, 1, 4);
    if (condition.leadInS > 0)
        settings.leadInS = condition.leadInS;
    if (!std::isnan(condition.snrDb))
        settings.snrDb = condition.snrDb;
    settings.fadeDepthDb = condition.fadeDepthDb;
    settings.fadePeriodS = condition.fadePeriodS;
    settings.rayleighSpreadHz = condition.rayleighSpreadHz;
    settings.driftHz = condition.driftHz;
    if (condition.dopplerSwingHz != 0) {
        settings.toneHz = 1600;
        settings.dopplerSwingHz = condition.dopplerSwingHz;
        settings.dopplerPeakHzPerS = condition.dopplerPeakHzPerS;
    }
    if (condition.offHumHz != 0)
        settings.toneHz
                = std::round(settings.toneHz / condition.humHz) * condition.humHz + condition.offHumHz;
    settings.filter = condition.filter;
    settings.keyer = condition.keyer;
    settings.humHz = condition.humHz;
    settings.humDb = condition.humDb;
    settings.clicksPerS = condition.clicksPerS;
    if (condition.neighbourDb != 0)
        settings.interferer
                = bg::Interferer{engine() % 2 ? 150.0 : -150.0, condition.neighbourDb, settings.wpm};
    if (condition.interferer) {
        const double side = engine() % 2 ? 1 : -1;
        settings.interferer = bg::Interferer{side * uniform(engine, 100, 300), -6,
                                             settings.wpm * uniform(engine, 0.8, 1.2)};
    }
    return settings;
}

struct Recording {
    std::vector<float> samples;
    double rate = 0;
    std::vector<bg::SentFrame> frames;
};

// A lossy copy is what a listener gets from the file, so the bench decodes
// the file and not the samples it was made from.
std::optional<Recording> lossyCopy(Recording recording, const Condition &condition, const QString &dir,
                                   QString &error)
{
    const bool ogg = condition.lossy == Lossy::Ogg;
    const std::string path = (dir + (ogg ? u"/copy.ogg"_s : u"/copy.mp3"_s)).toStdString();
    bg::WriteOptions options;
    options.compression = condition.compression;
    std::string reason;
    if (!bg::WriteRecording(path, recording.samples, recording.rate,
                            ogg ? bg::Format::OggVorbis : bg::Format::Mp3, &reason, options)
        || !bg::ReadRecording(path, recording.samples, recording.rate, &reason)) {
        error = QString::fromStdString(reason);
        return std::nullopt;
    }
    return recording;
}

// ---- Audio from ebook2cw ------------------------------------------------

// The key-down amplitude from the loudest tenth of 10 ms blocks, which are
// all key-down in Morse, so the SNR of added noise means what ours means.
double toneAmplitude(const std::vector<float> &samples, double rate)
{
    const auto block = static_cast<std::size_t>(0.01 * rate);
    std::vector<double> powers;
    for (std::size_t start = 0; start + block <= samples.size(); start += block) {
        double power = 0;
        for (std::size_t i = start; i < start + block; ++i)
            power += static_cast<double>(samples[i]) * samples[i];
        powers.push_back(power / static_cast<double>(block));
    }
    if (powers.empty())
        return 0;
    std::sort(powers.begin(), powers.end());
    return std::sqrt(2 * powers[powers.size() * 19 / 20]);
}

double firstOnsetS(const std::vector<float> &samples, double rate, double amplitude)
{
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.5 * amplitude)
            return static_cast<double>(i) / rate;
    }
    return 0;
}

QStringList ebook2cwArguments(const Condition &condition, const bg::PassSettings &settings,
                              const QString &prefix)
{
    // One chapter, no paragraph sign: the text is keyed as it stands.
    QStringList args = {u"-w"_s, QString::number(settings.wpm),
                        u"-f"_s, QString::number(settings.toneHz),
                        u"-p"_s, u"-c"_s,
                        u"-"_s,  u"-o"_s,
                        prefix};
    if (condition.farnsworth > 0)
        args << u"-e"_s << QString::number(std::max(5.0, std::round(settings.wpm * condition.farnsworth)));
    // Its 2.1 kHz filter (-B 2100) writes silence in ebook2cw 0.8.4.
    if (condition.source == Source::Ebook2cwOwnNoise)
        args << u"-N"_s << QString::number(condition.snrDb) << u"-B"_s << u"500"_s << u"-C"_s << u"800"_s;
    return args;
}

bool writeText(const QString &path, const std::string &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
            && file.write(text.data(), static_cast<qint64>(text.size())) == qint64(text.size());
}

std::optional<Recording> runEbook2cw(const QStringList &args, const QString &dir, QString &error)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(u"ebook2cw"_s, args);
    if (!process.waitForFinished(-1) || process.exitCode() != 0) {
        error = u"ebook2cw failed: "_s + QString::fromLocal8Bit(process.readAllStandardError());
        return std::nullopt;
    }
    Recording recording;
    std::string reason;
    if (!bg::ReadRecording((dir + u"/ebook.mp3"_s).toStdString(), recording.samples, recording.rate,
                           &reason)) {
        error = QString::fromStdString(reason);
        return std::nullopt;
    }
    return recording;
}

// ebook2cw keys by PARIS as we do and says nothing of where it starts, so
// the frames are timed by our keying of the same text, moved to where its
// clean copy first keys down.
std::optional<Recording> fromEbook2cw(const Condition &condition, bg::PassSettings settings,
                                      const QString &dir, QString &error)
{
    if (condition.source == Source::Ebook2cwOwnNoise)
        settings.toneHz = 800; // the one centre its noise filter has
    bg::PassSettings twin = settings;
    twin.snrDb.reset();
    twin.leadInS = 0;
    const bg::Pass pass = bg::GeneratePass(twin);
    const QString textPath = dir + u"/ebook.txt"_s;
    if (!writeText(textPath, pass.text)) {
        error = u"cannot write the text for ebook2cw"_s;
        return std::nullopt;
    }
    Condition clean = condition;
    clean.source = Source::Ebook2cw;
    std::optional<Recording> recording
            = runEbook2cw(ebook2cwArguments(clean, settings, dir + u"/ebook"_s) << textPath, dir, error);
    if (!recording)
        return std::nullopt;
    const double amplitude = toneAmplitude(recording->samples, recording->rate);
    const double shiftS = settings.leadInS + firstOnsetS(recording->samples, recording->rate, amplitude);
    if (condition.source == Source::Ebook2cwOwnNoise) {
        recording = runEbook2cw(ebook2cwArguments(condition, settings, dir + u"/ebook"_s) << textPath, dir,
                                error);
        if (!recording)
            return std::nullopt;
    }
    const auto pad = static_cast<std::size_t>(settings.leadInS * recording->rate);
    recording->samples.insert(recording->samples.begin(), pad, 0.0f);
    recording->samples.insert(recording->samples.end(), pad, 0.0f);
    if (condition.source == Source::Ebook2cw && settings.snrDb)
        bg::AddNoise(recording->samples, recording->rate, amplitude, *settings.snrDb, settings.seed);
    recording->frames = pass.frames;
    // Farnsworth spacing keys the text later than our keying of it: those
    // frames are known by content alone.
    for (bg::SentFrame &frame : recording->frames)
        frame.seconds = condition.farnsworth > 0 ? -1 : frame.seconds + shiftS;
    return recording;
}

std::optional<Recording> makeRecording(const Condition &condition, int passIndex, const QString &dir,
                                       QString &error)
{
    const bg::PassSettings settings = passSettings(condition, passIndex);
    if (condition.source != Source::Generator)
        return fromEbook2cw(condition, settings, dir, error);
    bg::Pass pass = bg::GeneratePass(settings);
    Recording recording{std::move(pass.samples), pass.sampleRate, std::move(pass.frames)};
    if (condition.lossy == Lossy::None)
        return recording;
    return lossyCopy(std::move(recording), condition, dir, error);
}

// ---- Scoring ------------------------------------------------------------

struct Score {
    int exact = 0;
    int wrong = 0; // certain, and no sent frame (or one already counted)
    int uncertain = 0;
    int uncertainRight = 0; // of the uncertain, those that were a sent frame
};

// Each sent frame counts once: a second certain copy of it is a fault too,
// as it would be a second row in the store.
class SentFrames
{
public:
    explicit SentFrames(const std::vector<bg::SentFrame> &frames)
        : m_frames(frames)
        , m_taken(frames.size(), false)
    {}

    // at < 0: any time, for decoders that say no time.
    bool take(const QString &line, double at)
    {
        for (std::size_t i = 0; i < m_frames.size(); ++i) {
            if (m_taken[i] || QString::fromStdString(m_frames[i].frameLine) != line)
                continue;
            if (at >= 0 && m_frames[i].seconds >= 0 && std::fabs(at - m_frames[i].seconds) > TimeToleranceS)
                continue;
            m_taken[i] = true;
            return true;
        }
        return false;
    }

    bool matches(const QString &line, double at) const
    {
        for (const bg::SentFrame &frame : m_frames) {
            if (QString::fromStdString(frame.frameLine) == line
                && (frame.seconds < 0 || std::fabs(at - frame.seconds) <= TimeToleranceS))
                return true;
        }
        return false;
    }

private:
    const std::vector<bg::SentFrame> &m_frames;
    std::vector<bool> m_taken;
};

void scoreOurs(const BeaconDecodeResult &result, const std::vector<bg::SentFrame> &sent, Score &score)
{
    SentFrames frames(sent);
    for (const RecordedFrame &frame : result.frames) {
        const QString line = frame.frameLine.toUpper();
        if (!frame.certain) {
            ++score.uncertain;
            score.uncertainRight += frames.matches(line, frame.seconds) ? 1 : 0;
        } else if (frames.take(line, frame.seconds)) {
            ++score.exact;
        } else {
            ++score.wrong;
        }
    }
}

void scoreLines(const QStringList &lines, const std::vector<bg::SentFrame> &sent, Score &score)
{
    SentFrames frames(sent);
    for (const QString &line : lines) {
        if (frames.take(line, -1))
            ++score.exact;
        else
            ++score.wrong;
    }
}

// ---- The general decoder ------------------------------------------------

// multimon-ng reads 22050 Hz; through -t wav it has sox convert the file,
// as a user would run it on a recording.
std::optional<QString> multimonText(const Recording &recording, const QString &dir, QString &error)
{
    const QString path = dir + u"/general.wav"_s;
    std::string reason;
    if (!bg::WriteRecording(path.toStdString(), recording.samples, recording.rate, bg::Format::Wav16,
                            &reason)) {
        error = QString::fromStdString(reason);
        return std::nullopt;
    }
    QProcess process;
    process.start(u"multimon-ng"_s, {u"-q"_s, u"-m"_s, u"-t"_s, u"wav"_s, u"-a"_s, u"MORSE_CW"_s, path});
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit) {
        error = u"multimon-ng failed: "_s + process.errorString();
        return std::nullopt;
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The frames a pasted copy of the text gives, as the store keeps them.
QStringList framesOfText(const QString &text)
{
    FrameStore store;
    DecodeTelemetryText(text, store, ScanMode::On);
    QStringList lines;
    for (int n = 1; n <= store.FrameCount(); ++n) {
        QString line = store.Frames(n).FrameText;
        line.remove(u' ');
        lines << line.toUpper();
    }
    return lines;
}

QLocale numbers();

// ---- Detail -------------------------------------------------------------

// With --detail, every frame sent and read goes to stderr, so a row's
// counts can be traced to the frames behind them.
void printDetail(const Recording &recording, const BeaconDecodeResult &result)
{
    QTextStream err(stderr);
    const QLocale locale = numbers();
    err << "pass: tone " << locale.toString(result.toneHz, 'f', 0) << " Hz, "
        << locale.toString(result.wpm, 'f', 1) << " WPM as read; keying "
        << locale.toString(result.timing.dot, 'f', 2) << '/' << locale.toString(result.timing.dash, 'f', 2)
        << ' ' << locale.toString(result.timing.markGap, 'f', 2) << '/'
        << locale.toString(result.timing.charGap, 'f', 2) << '/'
        << locale.toString(result.timing.wordGap, 'f', 2) << " on " << result.timing.cellsPerDot
        << " cells a dot\n";
    for (const bg::SentFrame &frame : recording.frames)
        err << "  sent " << locale.toString(frame.seconds, 'f', 2) << ' '
            << QString::fromStdString(frame.frameLine) << '\n';
    for (const RecordedFrame &frame : result.frames)
        err << "  read " << locale.toString(frame.seconds, 'f', 2) << ' ' << frame.frameLine
            << (frame.certain ? " certain " : " uncertain ") << locale.toString(frame.confidence, 'f', 2)
            << '\n';
}

// ---- Rows ---------------------------------------------------------------

struct Row {
    QString name;
    int sent = 0;
    Score ours;
    std::optional<Score> general; // none when multimon-ng is not there
    double audioS = 0;
    double decodeS = 0; // wall clock
    double decodeCpuS = 0; // this process's CPU, which other load on the machine leaves alone
    QString error;
};

// Only the decoder runs in this process while it decodes; multimon-ng and
// ebook2cw are children and count elsewhere.
double processCpuS()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

struct Tools {
    bool multimon = false;
    bool ebook2cw = false;
    bool detail = false;
    QString keep; // where each pass's audio is kept; empty: nowhere
};

// "<row> pass <n>.wav", with the row's name made safe for a file name.
void keepRecording(const Recording &recording, const QString &row, int pass, const Tools &tools)
{
    if (tools.keep.isEmpty())
        return;
    QString name = row;
    for (QChar &c : name) {
        if (!c.isLetterOrNumber())
            c = u'_';
    }
    const QString path = QStringLiteral("%1/%2 pass %3.wav").arg(tools.keep, name).arg(pass + 1);
    std::string error;
    if (!bg::WriteRecording(path.toStdString(), recording.samples, recording.rate, bg::Format::WavFloat,
                            &error))
        std::fprintf(stderr, "cannot keep %s: %s\n", qPrintable(path), error.c_str());
}

void runOurs(const Recording &recording, const Tools &tools, Row &row)
{
    QElapsedTimer timer;
    timer.start();
    const double cpuStart = processCpuS();
    const BeaconDecodeResult result = DecodeBeaconSamples(
            recording.samples.data(), static_cast<long long>(recording.samples.size()), recording.rate);
    row.decodeCpuS += processCpuS() - cpuStart;
    row.decodeS += static_cast<double>(timer.nsecsElapsed()) * 1e-9;
    scoreOurs(result, recording.frames, row.ours);
    if (tools.detail)
        printDetail(recording, result);
}

// A failed run leaves the row without a general score rather than a low one.
void runGeneral(const Recording &recording, const QString &dir, Row &row)
{
    const std::optional<QString> text = multimonText(recording, dir, row.error);
    if (!text)
        row.general.reset();
    else if (row.general)
        scoreLines(framesOfText(*text), recording.frames, *row.general);
}

void runPass(const Recording &recording, const Tools &tools, const QString &dir, Row &row)
{
    row.sent += static_cast<int>(recording.frames.size());
    row.audioS += static_cast<double>(recording.samples.size()) / recording.rate;
    runOurs(recording, tools, row);
    if (tools.multimon)
        runGeneral(recording, dir, row);
}

Row runCondition(const Condition &condition, const Tools &tools)
{
    Row row;
    row.name = QString::fromUtf8(condition.name);
    if (tools.multimon)
        row.general = Score{};
    const QTemporaryDir dir;
    if (!dir.isValid())
        row.error = u"no temporary folder: "_s + dir.errorString();
    for (int p = 0; p < PassesPerCondition && row.error.isEmpty(); ++p) {
        const std::optional<Recording> recording = makeRecording(condition, p, dir.path(), row.error);
        if (recording) {
            if (tools.detail)
                std::fprintf(stderr, "sent: tone %.0f Hz, %.0f WPM\n", passSettings(condition, p).toneHz,
                             passSettings(condition, p).wpm);
            keepRecording(*recording, row.name, p, tools);
            runPass(*recording, tools, dir.path(), row);
        }
    }
    return row;
}

// ---- Output -------------------------------------------------------------

QLocale numbers()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

QString realTime(double audioS, double decodeS)
{
    return decodeS > 0 ? numbers().toString(audioS / decodeS, 'f', 1) : u"-"_s;
}

QString uncertainCell(const Score &score)
{
    if (score.uncertain == 0)
        return u"0"_s;
    return u"%1 (%2 right)"_s.arg(score.uncertain).arg(score.uncertainRight);
}

void printHeader(QTextStream &out)
{
    out << "| condition | frames sent | ours exact | ours wrong | ours uncertain "
           "| multimon-ng exact | multimon-ng wrong | ours x real time (CPU) |\n"
        << "|---|---:|---:|---:|---:|---:|---:|---:|\n";
}

void printRow(QTextStream &out, const Row &row)
{
    out << "| " << row.name << " | " << row.sent << " | " << row.ours.exact << " | " << row.ours.wrong
        << " | " << uncertainCell(row.ours) << " | ";
    if (row.general)
        out << row.general->exact << " | " << row.general->wrong;
    else
        out << "n/a | n/a";
    out << " | " << realTime(row.audioS, row.decodeCpuS) << " |";
    if (!row.error.isEmpty())
        out << " (" << row.error << ")";
    out << '\n';
    out.flush();
}

double peakMemoryMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // Linux gives KiB
}

struct Totals {
    double audioS = 0;
    double decodeS = 0;
    double decodeCpuS = 0;
};

void printSummary(QTextStream &out, const Totals &totals)
{
    const QLocale locale = numbers();
    out << "\nOur decoder: " << locale.toString(totals.audioS, 'f', 0) << " s of audio in "
        << locale.toString(totals.decodeS, 'f', 1) << " s by the clock, x"
        << realTime(totals.audioS, totals.decodeS) << " real time; "
        << locale.toString(totals.decodeCpuS, 'f', 1) << " s of CPU, x"
        << realTime(totals.audioS, totals.decodeCpuS) << "; peak memory "
        << locale.toString(peakMemoryMiB(), 'f', 0)
        << " MiB (maxrss of the whole bench, recordings included).\n";
    out << "Exact: a certain frame equal to a sent frame, its HIHI within "
        << locale.toString(TimeToleranceS, 'f', 0)
        << " s of where it was keyed (multimon-ng says no time: content only). "
           "Wrong: any other certain frame, a second copy included.\n"
        << "multimon-ng has no band filter: it hears the file's noise up to 11 kHz (sox brings "
           "every file to 22050 Hz), 6.4 dB more than the 2.5 kHz in which the SNR is counted "
           "for files at 22050 Hz or more, 2 dB more at 8000 Hz; the receiver filter rows give "
           "it what a receiver would.\n";
}

struct Arguments {
    bool quick = false;
    bool detail = false;
    QString only;
    QString keep;
};

Arguments parseArguments(const QStringList &args)
{
    Arguments parsed;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--quick")
            parsed.quick = true;
        else if (args[i] == u"--detail")
            parsed.detail = true;
        else if (args[i] == u"--only" && i + 1 < args.size())
            parsed.only = args[++i];
        else if (args[i] == u"--keep" && i + 1 < args.size())
            parsed.keep = args[++i];
    }
    return parsed;
}

bool selected(const Condition &condition, const Arguments &args)
{
    if (args.quick && !condition.quick)
        return false;
    return args.only.isEmpty() || QString::fromUtf8(condition.name).contains(args.only, Qt::CaseInsensitive);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const Arguments args = parseArguments(app.arguments());
    Tools tools;
    tools.multimon = !QStandardPaths::findExecutable(u"multimon-ng"_s).isEmpty();
    tools.ebook2cw = !QStandardPaths::findExecutable(u"ebook2cw"_s).isEmpty();
    tools.detail = args.detail;
    tools.keep = args.keep;

    QTextStream out(stdout);
    out << PassesPerCondition * FramesPerPass << " frames per condition in " << PassesPerCondition
        << " passes; fixed seeds.\n\n";
    printHeader(out);
    Totals totals;
    for (const Condition &condition : Conditions) {
        if (!selected(condition, args))
            continue;
        if (condition.source != Source::Generator && !tools.ebook2cw) {
            out << "| " << condition.name << " | n/a (no ebook2cw) | | | | | | |\n";
            continue;
        }
        const Row row = runCondition(condition, tools);
        printRow(out, row);
        totals.audioS += row.audioS;
        totals.decodeS += row.decodeS;
        totals.decodeCpuS += row.decodeCpuS;
    }
    printSummary(out, totals);
    return 0;
}
