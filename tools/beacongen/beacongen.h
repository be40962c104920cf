// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Seeded recordings of beacon passes, for the bench and for trying the
// recording decoder by ear: the same seed always gives the same samples,
// on any standard library, because every random draw goes through our own
// generator and our own Gaussian rather than the library's distributions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornak::gen {

// What a receiver's IF filter leaves of the audio.
enum class ReceiverFilter {
    None,
    Ssb2500, // 300 to 2800 Hz, as an SSB filter
    Cw500, // 500 Hz wide, centred on the tone
};

// A second station keying random text near our tone.
struct Interferer {
    double offsetHz = 200; // from our tone; negative is below it
    double levelDb = -6; // its amplitude relative to ours
    double wpm = 20; // its own speed
};

// How the keyer times its marks and gaps, in dots of the nominal speed.
// The textbook (PARIS) keyer is the default; real keyers weight their marks,
// lengthen their dashes and widen their gaps (Farnsworth).
struct KeyerTiming {
    double markScale = 1; // every mark this much longer (weighting)
    double gapScale = 1; // every gap this much longer
    double dashDots = 3; // a dash in the keyer's own dots
    double charGapUnits = 3;
    double wordGapUnits = 7;
};

struct PassSettings {
    std::uint64_t seed = 1;
    double sampleRate = 48000;
    double wpm = 20;
    double speedError = 0; // the pass is sent at wpm * (1 + speedError)
    double toneHz = 700;
    int frames = 4;

    // Key-down tone power over the noise power in 2.5 kHz, before the
    // receiver filter; none is a noiseless recording.
    std::optional<double> snrDb;

    // Spin fading: the tone's gain swings between 0 and -fadeDepthDb as a
    // sine in dB, from a start phase drawn from the seed.
    double fadeDepthDb = 0;
    double fadePeriodS = 0;
    // Random (Rayleigh) fading, as scattering gives it: the tone's complex
    // gain the sum of many paths with Doppler shifts up to this spread, in
    // Hz, mean power one (the SNR is the mean's); 0 for none.
    double rayleighSpreadHz = 0;

    // Doppler: the tone moves by this much, linearly, over the recording.
    double driftHz = 0;
    // Uncorrected Doppler of a pass overhead: the tone falls by this swing,
    // from toneHz + swing/2 to toneHz - swing/2, fastest in the middle of
    // the recording, at dopplerPeakHzPerS there; 0 for none.
    double dopplerSwingHz = 0;
    double dopplerPeakHzPerS = 15;

    std::optional<Interferer> interferer;
    KeyerTiming keyer;

    // Mains hum: 50 or 60 Hz and its harmonics up to 3 kHz, this many dB
    // over the noise power in 2.5 kHz (or over the tone when there is no
    // noise); 0 for none.
    double humHz = 0;
    double humDb = 0;
    // Lightning clicks: this many a second on average, each a decaying
    // burst of noise this many dB over the noise power in 2.5 kHz.
    double clicksPerS = 0;
    double clickDb = 20;
    ReceiverFilter filter = ReceiverFilter::None;

    double leadInS = 2; // noise only, before the first element
    double leadOutS = 2; // noise only, after the last

    // The tone's amplitude in the result, samples clamped to [-1, 1]; 0
    // scales the whole recording so its loudest sample is 0.9 and nothing clips.
    double amplitude = 0;

    // Whether the pass ends on a filler, as it does when the beacon goes on
    // after the recording stops, so the last frame is followed by a word gap.
    bool closingFiller = true;
};

struct SentFrame {
    std::string digits; // 46 upper-case hexadecimal digits
    std::string frameLine; // "HIHI" + digits
    double seconds = 0; // where the first element of its "HIHI" is keyed
};

struct Pass {
    std::vector<float> samples;
    double sampleRate = 0;
    std::vector<SentFrame> frames;
    std::string text; // every word keyed, one blank between words
    double toneAmplitude = 0; // our tone's key-down amplitude in samples, unfaded
    double wpm = 0; // as keyed, speed error included
    long long clippedSamples = 0;
};

Pass GeneratePass(const PassSettings &settings);

// White Gaussian noise for a tone of the given amplitude, at the pass's
// definition of SNR: tone power A^2/2 over the noise in 2.5 kHz.
void AddNoise(std::vector<float> &samples, double sampleRate, double toneAmplitude, double snrDb,
              std::uint64_t seed);

// Noise variance over 0..fs/2 that puts a tone of the amplitude at snrDb.
double NoiseVariance(double sampleRate, double toneAmplitude, double snrDb);

// The filter a receiver with that setting applies, run over the samples.
void ApplyReceiverFilter(std::vector<float> &samples, double sampleRate, ReceiverFilter filter,
                         double toneHz);

// International Morse for a letter or a digit, as dots and dashes; null for
// any other character.
const char *MorseCode(char c);

enum class Format { Wav8, Wav16, WavFloat, Flac16, OggVorbis, Mp3 };

enum class Channels {
    Mono,
    Both, // stereo, the signal in both channels
    LeftOnly, // stereo, the right channel silent
};

struct WriteOptions {
    Channels channels = Channels::Mono;
    // For the lossy formats, libsndfile's compression level: 0 is the best
    // quality, 1 the lowest bit rate; below 0 keeps the library's default.
    double compression = -1;
};

bool WriteRecording(const std::string &path, const std::vector<float> &samples, double rate, Format fmt,
                    std::string *error, const WriteOptions &options = {});

// Any file libsndfile reads, its channels averaged to one.
bool ReadRecording(const std::string &path, std::vector<float> &samples, double &rate, std::string *error);

// "wav8", "wav16", "wavf", "flac", "ogg", "mp3".
std::optional<Format> FormatFromName(const std::string &name);

// One line per frame: seconds with three decimals, a blank, the frame line.
std::string TruthText(const Pass &pass);

} // namespace vornak::gen
