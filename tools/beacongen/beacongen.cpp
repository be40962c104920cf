// SPDX-License-Identifier: GPL-3.0-or-later
#include "beacongen.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace vornak::gen {

namespace {

constexpr int FrameBytes = 23;
constexpr double EdgeSeconds = 0.005;
constexpr double NoiseBandHz = 2500;
constexpr double AutoPeak = 0.9;

// Each use of the seed draws from a stream of its own, so that adding noise
// or an interferer to a pass never changes its frames or its fading.
enum class Stream : std::uint64_t { Frames = 1, Fading, Noise, Interferer, Clicks, Scatter };

std::uint64_t splitMix(std::uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// mt19937_64 is the same everywhere; the distributions over it are not.
class Random
{
public:
    Random(std::uint64_t seed, Stream stream)
        : m_engine(splitMix(seed ^ splitMix(static_cast<std::uint64_t>(stream))))
    {}

    double uniform() { return static_cast<double>(m_engine() >> 11) * 0x1.0p-53; }

    // Exact for our small n: the bias of a 64-bit modulo is far below anything
    // a bench could see.
    unsigned below(unsigned n) { return static_cast<unsigned>(m_engine() % n); }

    double gaussian()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        const double u = 1.0 - uniform(); // (0, 1], so the log is finite
        const double v = uniform();
        const double r = std::sqrt(-2.0 * std::log(u));
        m_spare = r * std::sin(2 * std::numbers::pi * v);
        m_hasSpare = true;
        return r * std::cos(2 * std::numbers::pi * v);
    }

private:
    std::mt19937_64 m_engine;
    double m_spare = 0;
    bool m_hasSpare = false;
};

// ---- Text ---------------------------------------------------------------

std::string hexDigits(Random &random)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < FrameBytes; ++i) {
        const unsigned byte = random.below(256);
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

void appendFiller(std::vector<std::string> &words)
{
    words.insert(words.end(), {"VVV", "DE", "VORNAK"});
}

// Words of the beacon and, for each frame, the index of its "HIHI" word.
struct BeaconWords {
    std::vector<std::string> words;
    std::vector<std::size_t> frameWord;
    std::vector<std::string> frameDigits;
};

BeaconWords beaconWords(const PassSettings &settings)
{
    Random random(settings.seed, Stream::Frames);
    BeaconWords out;
    for (int f = 0; f < settings.frames; ++f) {
        appendFiller(out.words);
        out.frameWord.push_back(out.words.size());
        out.words.push_back("HIHI");
        const std::string digits = hexDigits(random);
        out.frameDigits.push_back(digits);
        for (int i = 0; i < FrameBytes; ++i)
            out.words.push_back(digits.substr(2 * i, 2));
    }
    if (settings.closingFiller)
        appendFiller(out.words);
    return out;
}

std::vector<std::string> randomWords(Random &random, int count)
{
    static constexpr char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::vector<std::string> words;
    for (int w = 0; w < count; ++w) {
        std::string word;
        const unsigned length = 1 + random.below(5);
        for (unsigned i = 0; i < length; ++i)
            word += chars[random.below(36)];
        words.push_back(word);
    }
    return words;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string text;
    for (const auto &word : words) {
        if (!text.empty())
            text += ' ';
        text += word;
    }
    return text;
}

// ---- Keying -------------------------------------------------------------

struct KeyElement {
    double start = 0;
    double end = 0;
};

struct Keying {
    std::vector<KeyElement> elements;
    std::vector<double> wordStarts;
    double end = 0; // end of the last element
};

// PARIS timing by default: a dash is three dots, one dot between the
// elements of a character, three between characters, seven between words;
// a keyer's own timing scales each of them.
Keying keyWords(const std::vector<std::string> &words, double dotS, double startS,
                const KeyerTiming &keyer = {})
{
    Keying keying;
    double t = startS;
    const double gap = dotS * keyer.gapScale;
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (w > 0)
            t += (keyer.wordGapUnits - 1) * dotS + gap;
        keying.wordStarts.push_back(t);
        for (std::size_t c = 0; c < words[w].size(); ++c) {
            if (c > 0)
                t += (keyer.charGapUnits - 1) * dotS + gap;
            const char *code = MorseCode(words[w][c]);
            for (const char *e = code; e && *e; ++e) {
                if (e != code)
                    t += gap;
                const double length = (*e == '-' ? keyer.dashDots : 1) * dotS * keyer.markScale;
                keying.elements.push_back({t, t + length});
                t += length;
            }
        }
    }
    keying.end = t;
    return keying;
}

double dotSeconds(double wpm)
{
    return 1.2 / wpm;
}

// ---- Tone ---------------------------------------------------------------

// One keyed carrier: its frequency, drift and fading as functions of time.
class Tone
{
public:
    double frequencyHz = 700;
    double driftHzPerS = 0;
    // A pass overhead: the frequency falls by the swing along a tanh of
    // time over tau, centred on frequencyHz at the centre time.
    double dopplerSwingHz = 0;
    double dopplerTauS = 1;
    double dopplerCentreS = 0;
    double amplitude = 1;
    double fadeDepthDb = 0;
    double fadePeriodS = 0;
    double fadePhase = 0;
    double startPhase = 0;

    // The phase of a linear chirp, written in closed form so that it stays
    // continuous however the elements fall.
    double phase(double t) const
    {
        double cycles = frequencyHz * t + 0.5 * driftHzPerS * t * t;
        if (dopplerSwingHz != 0) {
            // The integral of -swing/2 tanh((t - centre) / tau): log cosh,
            // written so that it does not overflow far from the centre.
            const double x = std::abs(t - dopplerCentreS) / dopplerTauS;
            cycles -= 0.5 * dopplerSwingHz * dopplerTauS
                    * (x + std::log1p(std::exp(-2 * x)) - std::numbers::ln2);
        }
        return startPhase + 2 * std::numbers::pi * cycles;
    }

    double gain(double t) const
    {
        if (fadeDepthDb <= 0 || fadePeriodS <= 0)
            return amplitude;
        const double db
                = -0.5 * fadeDepthDb * (1 + std::sin(2 * std::numbers::pi * t / fadePeriodS + fadePhase));
        return amplitude * std::pow(10.0, db / 20);
    }

    // Random fading: the carrier's complex gain, every ScatterStepS, read
    // between as a straight line; empty for none.
    std::vector<std::complex<double>> scatter;
    static constexpr double ScatterStepS = 0.001;

    // The carrier at t, key down.
    double sample(double t) const
    {
        if (scatter.empty())
            return gain(t) * std::sin(phase(t));
        const double x = std::clamp(t / ScatterStepS, 0.0, double(scatter.size() - 1));
        const auto i = std::min(static_cast<std::size_t>(x), scatter.size() - 2);
        const std::complex<double> g = scatter[i] + (scatter[i + 1] - scatter[i]) * (x - double(i));
        return gain(t) * (g * std::polar(1.0, phase(t))).imag();
    }
};

// Clarke's model of a carrier scattered on its way: the sum of many paths
// of equal power, each shifted by the spread times the cosine of its own
// angle of arrival, with a phase of its own; mean power one. Its amplitude
// is Rayleigh-distributed and drops into nulls about once a second per
// hertz of spread.
std::vector<std::complex<double>> scatterGains(const PassSettings &settings, double lengthS)
{
    constexpr int Paths = 16;
    Random random(settings.seed, Stream::Scatter);
    std::vector<std::pair<double, double>> paths; // Doppler shift, phase
    for (int p = 0; p < Paths; ++p) {
        const double angle = 2 * std::numbers::pi * (p + random.uniform()) / Paths;
        paths.emplace_back(settings.rayleighSpreadHz * std::cos(angle),
                           2 * std::numbers::pi * random.uniform());
    }
    std::vector<std::complex<double>> gains(static_cast<std::size_t>(lengthS / Tone::ScatterStepS) + 2);
    for (std::size_t k = 0; k < gains.size(); ++k) {
        const double t = double(k) * Tone::ScatterStepS;
        for (const auto &[shift, phase] : paths)
            gains[k] += std::polar(1.0 / std::sqrt(double(Paths)), 2 * std::numbers::pi * shift * t + phase);
    }
    return gains;
}

// Raised-cosine edges keep the keying free of clicks; they stay short of a
// quarter dot so that fast keying keeps its full key-down level.
double keyEnvelope(double t, const KeyElement &element, double edgeS)
{
    double envelope = 1;
    if (t < element.start + edgeS)
        envelope *= 0.5 * (1 - std::cos(std::numbers::pi * (t - element.start) / edgeS));
    if (t > element.end)
        envelope *= 0.5 * (1 + std::cos(std::numbers::pi * (t - element.end) / edgeS));
    return envelope;
}

void renderKeying(std::vector<float> &out, double rate, const Keying &keying, const Tone &tone, double dotS)
{
    const double edgeS = std::min(EdgeSeconds, dotS / 4);
    const auto size = static_cast<long long>(out.size());
    for (const KeyElement &element : keying.elements) {
        const long long first = std::max(0LL, static_cast<long long>(std::ceil(element.start * rate)));
        const long long last
                = std::min(size - 1, static_cast<long long>(std::floor((element.end + edgeS) * rate)));
        for (long long n = first; n <= last; ++n) {
            const double t = static_cast<double>(n) / rate;
            out[n] += static_cast<float>(keyEnvelope(t, element, edgeS) * tone.sample(t));
        }
    }
}

Tone ourTone(const PassSettings &settings, double lengthS)
{
    Random random(settings.seed, Stream::Fading);
    Tone tone;
    tone.frequencyHz = settings.toneHz;
    tone.driftHzPerS = lengthS > 0 ? settings.driftHz / lengthS : 0;
    if (settings.dopplerSwingHz != 0 && settings.dopplerPeakHzPerS > 0) {
        tone.dopplerSwingHz = settings.dopplerSwingHz;
        tone.dopplerTauS = settings.dopplerSwingHz / (2 * settings.dopplerPeakHzPerS);
        tone.dopplerCentreS = lengthS / 2;
    }
    tone.fadeDepthDb = settings.fadeDepthDb;
    tone.fadePeriodS = settings.fadePeriodS;
    tone.fadePhase = 2 * std::numbers::pi * random.uniform();
    tone.startPhase = 2 * std::numbers::pi * random.uniform();
    if (settings.rayleighSpreadHz > 0)
        tone.scatter = scatterGains(settings, lengthS);
    return tone;
}

// The other station is on the air from before our pass to after it, so its
// keying does not start or stop with ours.
void addInterferer(std::vector<float> &out, double rate, const PassSettings &settings)
{
    const Interferer &qrm = *settings.interferer;
    Random random(settings.seed, Stream::Interferer);
    const double lengthS = static_cast<double>(out.size()) / rate;
    const double dotS = dotSeconds(qrm.wpm);
    // A word averages well over 20 dots with its gap, so this many always
    // reach past the end; the ones beyond it are never rendered.
    const int wordCount = static_cast<int>(lengthS / (20 * dotS)) + 2;
    const Keying keying = keyWords(randomWords(random, wordCount), dotS, random.uniform() * 2);
    Tone tone;
    tone.frequencyHz = settings.toneHz + qrm.offsetHz;
    tone.amplitude = std::pow(10.0, qrm.levelDb / 20);
    tone.startPhase = 2 * std::numbers::pi * random.uniform();
    renderKeying(out, rate, keying, tone, dotS);
}

// ---- Hum and clicks -----------------------------------------------------

// The power the hum and clicks are measured against: the noise in 2.5 kHz,
// or the tone itself in a noiseless pass.
double referencePower(const PassSettings &settings)
{
    return settings.snrDb ? 0.5 * std::pow(10.0, -*settings.snrDb / 10) : 0.5;
}

// A rectified supply's hum: the mains frequency and every harmonic up to
// 3 kHz, falling slowly, with phases of their own.
void addHum(std::vector<float> &out, const PassSettings &settings)
{
    if (settings.humHz <= 0)
        return;
    Random random(settings.seed, Stream::Clicks);
    std::vector<double> amplitudes;
    std::vector<double> phases;
    double total = 0;
    for (int h = 1; h * settings.humHz <= 3000; ++h) {
        amplitudes.push_back(1.0 / std::sqrt(double(h)));
        phases.push_back(2 * std::numbers::pi * random.uniform());
        total += amplitudes.back() * amplitudes.back() / 2;
    }
    const double scale = std::sqrt(referencePower(settings) * std::pow(10.0, settings.humDb / 10) / total);
    const double rate = settings.sampleRate;
    for (std::size_t n = 0; n < out.size(); ++n) {
        const double t = double(n) / rate;
        double sum = 0;
        for (std::size_t h = 0; h < amplitudes.size(); ++h)
            sum += amplitudes[h]
                    * std::sin(2 * std::numbers::pi * settings.humHz * double(h + 1) * t + phases[h]);
        out[n] += float(scale * sum);
    }
}

// Static crashes: bursts of white noise a few milliseconds long, their
// power drawn within 5 dB of clickDb over the noise's (over the whole
// band), at random times.
void addClicks(std::vector<float> &out, const PassSettings &settings)
{
    if (settings.clicksPerS <= 0)
        return;
    Random random(settings.seed + 1, Stream::Clicks);
    const double rate = settings.sampleRate;
    const double noiseVariance = referencePower(settings) * (rate / 2) / 2500;
    double t = 0;
    for (;;) {
        t += -std::log(1 - random.uniform()) / settings.clicksPerS;
        const auto start = static_cast<std::size_t>(t * rate);
        if (start >= out.size())
            break;
        const double db = settings.clickDb + 10 * (random.uniform() - 0.5);
        const double sigma = std::sqrt(noiseVariance * std::pow(10.0, db / 10));
        const double decayS = 0.001 + 0.004 * random.uniform();
        for (std::size_t n = start; n < out.size() && double(n - start) < 6 * decayS * rate; ++n)
            out[n] += float(sigma * std::exp(-double(n - start) / (decayS * rate)) * random.gaussian());
    }
}

// ---- Receiver filter ----------------------------------------------------

// Direct form II transposed; the state is double so the low cut of a high
// sample rate does not lose its precision.
class Biquad
{
public:
    enum class Kind { LowPass, HighPass };

    Biquad(Kind kind, double cornerHz, double q, double rate)
    {
        const double w0 = 2 * std::numbers::pi * cornerHz / rate;
        const double cosW = std::cos(w0);
        const double alpha = std::sin(w0) / (2 * q);
        const double a0 = 1 + alpha;
        const double edge = kind == Kind::LowPass ? (1 - cosW) / 2 : (1 + cosW) / 2;
        m_b0 = edge / a0;
        m_b1 = (kind == Kind::LowPass ? 2 : -2) * edge / a0;
        m_b2 = edge / a0;
        m_a1 = -2 * cosW / a0;
        m_a2 = (1 - alpha) / a0;
    }

    double step(double x)
    {
        const double y = m_b0 * x + m_z1;
        m_z1 = m_b1 * x - m_a1 * y + m_z2;
        m_z2 = m_b2 * x - m_a2 * y;
        return y;
    }

private:
    double m_b0 = 0, m_b1 = 0, m_b2 = 0, m_a1 = 0, m_a2 = 0;
    double m_z1 = 0, m_z2 = 0;
};

// Fourth-order Butterworth sections: the two Q values of its pole pairs.
constexpr std::array<double, 2> ButterworthQ = {0.54119610, 1.30656296};

void addButterworth(std::vector<Biquad> &chain, Biquad::Kind kind, double cornerHz, double rate)
{
    for (double q : ButterworthQ)
        chain.emplace_back(kind, cornerHz, q, rate);
}

std::vector<Biquad> receiverChain(double rate, ReceiverFilter filter, double toneHz)
{
    std::vector<Biquad> chain;
    const double topHz = 0.45 * rate;
    if (filter == ReceiverFilter::Ssb2500) {
        addButterworth(chain, Biquad::Kind::HighPass, 300, rate);
        addButterworth(chain, Biquad::Kind::LowPass, std::min(2800.0, topHz), rate);
    } else if (filter == ReceiverFilter::Cw500) {
        addButterworth(chain, Biquad::Kind::HighPass, std::max(20.0, toneHz - 250), rate);
        addButterworth(chain, Biquad::Kind::LowPass, std::min(toneHz + 250, topHz), rate);
    }
    return chain;
}

// ---- Level --------------------------------------------------------------

long long scaleAndClamp(std::vector<float> &samples, double scale)
{
    long long clipped = 0;
    for (float &s : samples) {
        const double v = s * scale;
        if (v > 1 || v < -1)
            ++clipped;
        s = static_cast<float>(std::clamp(v, -1.0, 1.0));
    }
    return clipped;
}

double peakOf(const std::vector<float> &samples)
{
    float peak = 0;
    for (float s : samples)
        peak = std::max(peak, std::fabs(s));
    return peak;
}

std::vector<SentFrame> sentFrames(const BeaconWords &words, const Keying &keying)
{
    std::vector<SentFrame> frames;
    for (std::size_t f = 0; f < words.frameWord.size(); ++f) {
        SentFrame frame;
        frame.digits = words.frameDigits[f];
        frame.frameLine = "HIHI" + frame.digits;
        frame.seconds = keying.wordStarts[words.frameWord[f]];
        frames.push_back(frame);
    }
    return frames;
}

// ---- Files --------------------------------------------------------------

int sndfileFormat(Format fmt)
{
    switch (fmt) {
    case Format::Wav8:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_U8;
    case Format::Wav16:
        return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    case Format::WavFloat:
        return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    case Format::Flac16:
        return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case Format::OggVorbis:
        return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case Format::Mp3:
        return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    }
    return 0;
}

bool isLossy(Format fmt)
{
    return fmt == Format::OggVorbis || fmt == Format::Mp3;
}

// Stereo copies only: a mono recording is written from the caller's samples.
std::vector<float> interleaved(const std::vector<float> &samples, Channels channels)
{
    if (channels == Channels::Mono)
        return {};
    std::vector<float> out(2 * samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        out[2 * i] = samples[i];
        out[2 * i + 1] = channels == Channels::Both ? samples[i] : 0.0f;
    }
    return out;
}

bool fail(std::string *error, const std::string &reason)
{
    if (error)
        *error = reason;
    return false;
}

// Lossy encoders take their settings before the first sample is written.
bool setCompression(SNDFILE *file, Format fmt, double compression)
{
    if (!isLossy(fmt) || compression < 0)
        return true;
    if (fmt == Format::Mp3) {
        // A constant rate, so the level names the bit rate. libsndfile 1.2.0
        // answers 0 here even when it takes the mode, so the answer says nothing.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    double level = std::clamp(compression, 0.0, 1.0);
    return sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

// libsndfile 1.2.0's Vorbis writer falls over on one call with a whole
// recording in it; blocks of the size players write are safe everywhere.
sf_count_t writeInBlocks(SNDFILE *file, const float *data, int channels, sf_count_t frames)
{
    constexpr sf_count_t Block = 4096;
    sf_count_t written = 0;
    while (written < frames) {
        const sf_count_t count = std::min(Block, frames - written);
        const sf_count_t done = sf_writef_float(file, data + written * channels, count);
        written += done;
        if (done != count)
            break;
    }
    return written;
}

} // namespace

const char *MorseCode(char c)
{
    static constexpr std::array<const char *, 26> letters
            = {".-",   "-...", "-.-.", "-..",  ".",   "..-.", "--.",  "....", "..",
               ".---", "-.-",  ".-..", "--",   "-.",  "---",  ".--.", "--.-", ".-.",
               "...",  "-",    "..-",  "...-", ".--", "-..-", "-.--", "--.."};
    static constexpr std::array<const char *, 10> digits
            = {"-----", ".----", "..---", "...--", "....-", ".....", "-....", "--...", "---..", "----."};
    if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z')
        return letters[c - 'A'];
    if (c >= '0' && c <= '9')
        return digits[c - '0'];
    return nullptr;
}

double NoiseVariance(double sampleRate, double toneAmplitude, double snrDb)
{
    const double tonePower = toneAmplitude * toneAmplitude / 2;
    const double noiseIn2500 = tonePower / std::pow(10.0, snrDb / 10);
    // White noise spreads its variance evenly over 0..fs/2.
    return noiseIn2500 * (sampleRate / 2) / NoiseBandHz;
}

void AddNoise(std::vector<float> &samples, double sampleRate, double toneAmplitude, double snrDb,
              std::uint64_t seed)
{
    Random random(seed, Stream::Noise);
    const double sigma = std::sqrt(NoiseVariance(sampleRate, toneAmplitude, snrDb));
    for (float &s : samples)
        s = static_cast<float>(s + sigma * random.gaussian());
}

void ApplyReceiverFilter(std::vector<float> &samples, double sampleRate, ReceiverFilter filter, double toneHz)
{
    std::vector<Biquad> chain = receiverChain(sampleRate, filter, toneHz);
    if (chain.empty())
        return;
    for (float &s : samples) {
        double v = s;
        for (Biquad &section : chain)
            v = section.step(v);
        s = static_cast<float>(v);
    }
}

Pass GeneratePass(const PassSettings &settings)
{
    Pass pass;
    pass.sampleRate = settings.sampleRate;
    pass.wpm = settings.wpm * (1 + settings.speedError);
    const double dotS = dotSeconds(pass.wpm);

    const BeaconWords words = beaconWords(settings);
    const Keying keying = keyWords(words.words, dotS, settings.leadInS, settings.keyer);
    pass.text = joined(words.words);
    pass.frames = sentFrames(words, keying);

    const double lengthS = keying.end + EdgeSeconds + settings.leadOutS;
    pass.samples.assign(static_cast<std::size_t>(std::ceil(lengthS * settings.sampleRate)), 0.0f);

    // Everything is built at a tone amplitude of 1 and scaled at the end.
    renderKeying(pass.samples, settings.sampleRate, keying, ourTone(settings, lengthS), dotS);
    if (settings.interferer)
        addInterferer(pass.samples, settings.sampleRate, settings);
    if (settings.snrDb)
        AddNoise(pass.samples, settings.sampleRate, 1.0, *settings.snrDb, settings.seed);
    addHum(pass.samples, settings);
    addClicks(pass.samples, settings);
    ApplyReceiverFilter(pass.samples, settings.sampleRate, settings.filter, settings.toneHz);

    const double peak = peakOf(pass.samples);
    const double scale = settings.amplitude > 0 ? settings.amplitude : (peak > 0 ? AutoPeak / peak : 1);
    pass.clippedSamples = scaleAndClamp(pass.samples, scale);
    pass.toneAmplitude = scale;
    return pass;
}

bool WriteRecording(const std::string &path, const std::vector<float> &samples, double rate, Format fmt,
                    std::string *error, const WriteOptions &options)
{
    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(rate));
    info.channels = options.channels == Channels::Mono ? 1 : 2;
    info.format = sndfileFormat(fmt);
    if (!sf_format_check(&info))
        return fail(error,
                    "libsndfile cannot write this format at " + std::to_string(info.samplerate) + " Hz with "
                            + std::to_string(info.channels) + " channel(s)");
    SNDFILE *file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return fail(error, path + ": " + sf_strerror(nullptr));
    if (!setCompression(file, fmt, options.compression)) {
        const std::string reason = sf_strerror(file);
        sf_close(file);
        return fail(error, path + ": the encoder refused its compression level: " + reason);
    }
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    const std::vector<float> stereo = interleaved(samples, options.channels);
    const float *data = stereo.empty() ? samples.data() : stereo.data();
    const auto frames = static_cast<sf_count_t>(samples.size());
    const sf_count_t written = writeInBlocks(file, data, info.channels, frames);
    const std::string reason = sf_strerror(file);
    const int closed = sf_close(file);
    if (written != frames)
        return fail(error, path + ": " + reason);
    if (closed != 0)
        return fail(error, path + ": " + sf_error_number(closed));
    return true;
}

bool ReadRecording(const std::string &path, std::vector<float> &samples, double &rate, std::string *error)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file)
        return fail(error, path + ": " + sf_strerror(nullptr));
    rate = info.samplerate;
    samples.clear();
    std::vector<float> block(4096 * static_cast<std::size_t>(info.channels));
    sf_count_t got = 0;
    while ((got = sf_readf_float(file, block.data(), 4096)) > 0) {
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < info.channels; ++c)
                sum += block[i * info.channels + c];
            samples.push_back(sum / static_cast<float>(info.channels));
        }
    }
    const int status = sf_error(file);
    sf_close(file);
    if (status != SF_ERR_NO_ERROR)
        return fail(error, path + ": " + sf_error_number(status));
    return true;
}

std::optional<Format> FormatFromName(const std::string &name)
{
    static const std::array<std::pair<const char *, Format>, 6> names = {{
            {"wav8", Format::Wav8},
            {"wav16", Format::Wav16},
            {"wavf", Format::WavFloat},
            {"flac", Format::Flac16},
            {"ogg", Format::OggVorbis},
            {"mp3", Format::Mp3},
    }};
    for (const auto &[text, fmt] : names) {
        if (name == text)
            return fmt;
    }
    return std::nullopt;
}

std::string TruthText(const Pass &pass)
{
    std::string out;
    for (const SentFrame &frame : pass.frames) {
        // A point, whatever the locale: the truth file is read by programs.
        char seconds[32];
        const auto end = std::to_chars(seconds, seconds + sizeof seconds, frame.seconds,
                                       std::chars_format::fixed, 3);
        out.append(seconds, end.ptr);
        out += ' ';
        out += frame.frameLine;
        out += '\n';
    }
    return out;
}

} // namespace vornak::gen
