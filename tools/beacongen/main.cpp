// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-beacongen: writes a seeded recording of a beacon pass and, beside
// it, <out>.truth with the start time and frame line of every frame sent.

#include "beacongen.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

namespace {

using namespace vornak::gen;

// Turns the command line into pass settings and write options, generates the pass, writes the
// audio file, then writes FILE.truth beside it and prints a summary. parse walks argv in order and
// hands each flag and its value to applyFlag, which looks the flag up in one of two static tables:
// one takes numbers and one takes names. The first unknown flag or bad value stops parsing with a
// reason. Help also returns no options, but with an empty reason, and main uses that to tell help
// from an error. The interferer is built only after every flag has been read, so the three qrm
// flags may come in any order.
const char *const Usage = R"(Usage: vornak-beacongen -o FILE [options]
  -o, --out FILE         audio file to write; FILE.truth gets the frames
  --format NAME          wav8 | wav16 | wavf | flac | ogg | mp3   [wav16]
  --channels NAME        mono | both | left                      [mono]
  --compression X        lossy formats: 0 best .. 1 lowest bit rate
  --seed N               [1]
  --rate HZ              sample rate                              [48000]
  --wpm N                [20]
  --speed-error X        sent at wpm * (1 + X)                    [0]
  --tone HZ              [700]
  --frames N             [4]
  --snr DB               tone power over noise in 2.5 kHz; no noise if absent
  --fade-depth DB        spin fading depth                        [0]
  --fade-period S        spin fading period                       [0]
  --rayleigh HZ          random fading, this Doppler spread       [0]
  --drift HZ             tone moves by this much over the recording [0]
  --doppler-swing HZ     a pass overhead: tone falls by this much,
                         centred on --tone, fastest mid-recording  [0]
  --doppler-peak HZ      its rate there, in Hz a second           [15]
  --qrm-offset HZ        a second CW signal this far from the tone
  --qrm-level DB         its level relative to ours               [-6]
  --qrm-wpm N            its speed                                [our wpm]
  --hum HZ               mains hum: HZ and its harmonics to 3 kHz
  --hum-level DB         its power over the noise in 2.5 kHz      [0]
  --filter NAME          none | 2500 | 500                        [none]
  --lead-in S            noise only before the pass               [2]
  --lead-out S           noise only after it                      [2]
  --amplitude A          tone amplitude, samples clamped to [-1,1];
                         0 scales the loudest sample to 0.9       [0]
  --no-closing-filler    end on the last frame's digits
)";

// Keeps the qrm flags outside settings because an Interferer is made only when an offset was
// given; qrmWpm 0 stands for the pass's own speed.
struct Options {
    PassSettings settings;
    std::string out;
    Format format = Format::Wav16;
    WriteOptions write;
    double qrmLevelDb = -6;
    double qrmWpm = 0;
    std::optional<double> qrmOffsetHz;
};

// True only when from_chars used up the whole text, so "20x", " 20" and an empty string fail,
// while "1e3" gives 1000.
bool toNumber(const std::string &text, double &value)
{
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end;
}

std::optional<ReceiverFilter> filterFromName(const std::string &name)
{
    if (name == "none")
        return ReceiverFilter::None;
    if (name == "2500")
        return ReceiverFilter::Ssb2500;
    if (name == "500")
        return ReceiverFilter::Cw500;
    return std::nullopt;
}

std::optional<Channels> channelsFromName(const std::string &name)
{
    if (name == "mono")
        return Channels::Mono;
    if (name == "both")
        return Channels::Both;
    if (name == "left")
        return Channels::LeftOnly;
    return std::nullopt;
}

using NumberSetter = std::function<void(Options &, double)>;
using NameSetter = std::function<bool(Options &, const std::string &)>;

// Each setter stores the already-parsed double into one field with no range check; the map is
// built once, on the first call, and shared by later calls.
const std::map<std::string, NumberSetter> &numberFlags()
{
    static const std::map<std::string, NumberSetter> flags = {
            {"--compression",
             [](Options &o, double v) {
                 o.write.compression = v;
             }},
            {"--rate",
             [](Options &o, double v) {
                 o.settings.sampleRate = v;
             }},
            {"--wpm",
             [](Options &o, double v) {
                 o.settings.wpm = v;
             }},
            {"--speed-error",
             [](Options &o, double v) {
                 o.settings.speedError = v;
             }},
            {"--tone",
             [](Options &o, double v) {
                 o.settings.toneHz = v;
             }},
            {"--frames",
             [](Options &o, double v) {
                 // The cast truncates toward zero, so --frames 2.9 sends 2 frames.
                 o.settings.frames = static_cast<int>(v);
             }},
            {"--snr",
             [](Options &o, double v) {
                 // Any --snr, even 0, engages the optional and so adds noise; leaving the flag out
                 // is the only way to get a noiseless recording.
                 o.settings.snrDb = v;
             }},
            {"--fade-depth",
             [](Options &o, double v) {
                 o.settings.fadeDepthDb = v;
             }},
            {"--fade-period",
             [](Options &o, double v) {
                 o.settings.fadePeriodS = v;
             }},
            {"--rayleigh",
             [](Options &o, double v) {
                 o.settings.rayleighSpreadHz = v;
             }},
            {"--drift",
             [](Options &o, double v) {
                 o.settings.driftHz = v;
             }},
            {"--doppler-swing",
             [](Options &o, double v) {
                 o.settings.dopplerSwingHz = v;
             }},
            {"--doppler-peak",
             [](Options &o, double v) {
                 o.settings.dopplerPeakHzPerS = v;
             }},
            {"--qrm-offset",
             [](Options &o, double v) {
                 // An engaged offset, even 0, is what makes parse build an interferer.
                 o.qrmOffsetHz = v;
             }},
            {"--qrm-level",
             [](Options &o, double v) {
                 o.qrmLevelDb = v;
             }},
            {"--qrm-wpm",
             [](Options &o, double v) {
                 o.qrmWpm = v;
             }},
            {"--hum",
             [](Options &o, double v) {
                 o.settings.humHz = v;
             }},
            {"--hum-level",
             [](Options &o, double v) {
                 o.settings.humDb = v;
             }},
            {"--lead-in",
             [](Options &o, double v) {
                 o.settings.leadInS = v;
             }},
            {"--lead-out",
             [](Options &o, double v) {
                 o.settings.leadOutS = v;
             }},
            {"--amplitude",
             [](Options &o, double v) {
                 o.settings.amplitude = v;
             }},
    };
    return flags;
}

// Each setter returns false for a value it does not know, and value_or keeps the earlier choice in
// that case; applyFlag turns the false into a reason.
const std::map<std::string, NameSetter> &nameFlags()
{
    static const std::map<std::string, NameSetter> flags = {
            {"--out",
             [](Options &o, const std::string &v) {
                 o.out = v;
                 // An empty value is rejected here, with the flag named, rather than later as a
                 // missing output file.
                 return !v.empty();
             }},
            {"--format",
             [](Options &o, const std::string &v) {
                 const auto fmt = FormatFromName(v);
                 o.format = fmt.value_or(o.format);
                 return fmt.has_value();
             }},
            {"--channels",
             [](Options &o, const std::string &v) {
                 const auto channels = channelsFromName(v);
                 o.write.channels = channels.value_or(o.write.channels);
                 return channels.has_value();
             }},
            {"--filter",
             [](Options &o, const std::string &v) {
                 const auto filter = filterFromName(v);
                 o.settings.filter = filter.value_or(o.settings.filter);
                 return filter.has_value();
             }},
    };
    return flags;
}

// A flag and its value; false with a reason on anything we do not know.
bool applyFlag(Options &options, const std::string &flag, const std::string &value, std::string &reason)
{
    // -o is the only short alias; mapping it to --out keeps the tables to long names, while
    // messages still quote the flag as typed.
    const std::string name = flag == "-o" ? "--out" : flag;
    // Success is read from reason being empty, so reason must be empty on entry; parse's callers
    // keep it so, because parsing stops at the first failure.
    if (name == "--seed") {
        // All 64 bits; a double would round seeds past 2^53.
        const char *end = value.data() + value.size();
        const auto result = std::from_chars(value.data(), end, options.settings.seed);
        if (result.ec != std::errc() || result.ptr != end)
            reason = "not a seed: " + value;
        return reason.empty();
    }
    if (const auto it = nameFlags().find(name); it != nameFlags().end()) {
        if (!it->second(options, value))
            reason = "bad value for " + flag + ": " + value;
        return reason.empty();
    }
    if (const auto it = numberFlags().find(name); it != numberFlags().end()) {
        double number = 0;
        // A bad number returns before the setter runs, so the option keeps its earlier value.
        if (!toNumber(value, number)) {
            reason = "not a number for " + flag + ": " + value;
            return false;
        }
        it->second(options, number);
        return true;
    }
    reason = "unknown option " + flag;
    return false;
}

std::optional<Options> parse(int argc, char **argv, std::string &reason)
{
    Options options;
    // Flags are applied left to right, so when a flag repeats, its last value wins; -h is reached
    // only if no earlier flag failed.
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "-h" || flag == "--help") {
            reason.clear();
            return std::nullopt;
        }
        if (flag == "--no-closing-filler") {
            options.settings.closingFiller = false;
            continue;
        }
        // Every flag except help and --no-closing-filler takes the next argument as its value,
        // even one starting with a dash, so "--snr -10" gives -10.
        if (i + 1 >= argc) {
            reason = flag + " wants a value";
            return std::nullopt;
        }
        if (!applyFlag(options, flag, argv[++i], reason))
            return std::nullopt;
    }
    // Checked after the loop so -o may appear anywhere on the line.
    if (options.out.empty()) {
        reason = "no output file (-o)";
        return std::nullopt;
    }
    if (options.qrmOffsetHz) {
        // A qrm speed of zero or less falls back to --wpm, which does not include --speed-error;
        // for example, --qrm-wpm 0 with --wpm 18 keys the interferer at 18.
        const double wpm = options.qrmWpm > 0 ? options.qrmWpm : options.settings.wpm;
        options.settings.interferer = Interferer{*options.qrmOffsetHz, options.qrmLevelDb, wpm};
    }
    return options;
}

bool writeTruth(const std::string &path, const Pass &pass)
{
    // Binary mode keeps TruthText's line endings as they are on every platform.
    std::ofstream file(path, std::ios::binary);
    file << TruthText(pass);
    file.close();
    // After close, the stream's state reports a failure to open, write or flush the file.
    return static_cast<bool>(file);
}

} // namespace

int main(int argc, char **argv)
{
    std::string reason;
    const std::optional<Options> options = parse(argc, argv, reason);
    // Help prints usage to stdout and exits 0; a parse error goes to stderr with usage and exits
    // 2; a failed write exits 1.
    if (!options && reason.empty()) {
        std::cout << Usage;
        return 0;
    }
    if (!options) {
        std::cerr << "vornak-beacongen: " << reason << "\n\n" << Usage;
        return 2;
    }
    const Pass pass = GeneratePass(options->settings);
    // The audio is written first, so if the truth file then fails, the audio file is left on disk.
    if (!WriteRecording(options->out, pass.samples, pass.sampleRate, options->format, &reason,
                        options->write)) {
        std::cerr << "vornak-beacongen: " << reason << '\n';
        return 1;
    }
    // The truth path is the audio path with ".truth" appended, for example out.wav.truth.
    if (!writeTruth(options->out + ".truth", pass)) {
        std::cerr << "vornak-beacongen: cannot write " << options->out << ".truth\n";
        return 1;
    }
    // The duration is the sample count over the rate; for example, 480000 samples at 48000 Hz
    // prints 10 s.
    std::cout << pass.frames.size() << " frames, "
              << static_cast<double>(pass.samples.size()) / pass.sampleRate << " s at " << pass.wpm
              << " WPM, tone amplitude " << pass.toneAmplitude << ", " << pass.clippedSamples
              << " samples clipped\n"
              << pass.text << '\n';
    return 0;
}
