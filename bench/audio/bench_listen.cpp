// SPDX-License-Identifier: GPL-3.0-or-later
// What listening costs: the streaming decoder fed a long quiet and then a
// pass in 20 ms blocks, as a sound card hands them over, faster than real
// time. It prints the processor time per second of audio (the share of one
// core that listening in real time takes), the longest single block (what
// an analysis adds to a frame's delay at real-time pace), how late each
// frame came in audio time, and the audio held. No assertions.
//
//   bench_listen [--rate HZ] [--quiet MINUTES] [--frames N] [--snr DB]

#include "beacongen.h"
#include "decoding/audio/streamdecoder.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>
#include <ctime>

using namespace vornak;

namespace {

double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double option(const QStringList &args, const char *name, double fallback)
{
    const qsizetype i = args.indexOf(QString::fromLatin1(name));
    return i >= 0 && i + 1 < args.size() ? args[i + 1].toDouble() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    gen::PassSettings settings;
    settings.sampleRate = int(option(args, "--rate", 48000));
    settings.frames = int(option(args, "--frames", 3));
    settings.snrDb = option(args, "--snr", 10);
    settings.seed = 7;
    const gen::Pass pass = gen::GeneratePass(settings);
    std::vector<float> audio(size_t(option(args, "--quiet", 5) * 60 * settings.sampleRate));
    gen::AddNoise(audio, settings.sampleRate, pass.toneAmplitude, *settings.snrDb, 8);
    const double passStart = double(audio.size()) / settings.sampleRate;
    audio.insert(audio.end(), pass.samples.begin(), pass.samples.end());

    long long fed = 0;
    int frames = 0;
    StreamDecoder decoder(settings.sampleRate, [&](const RecordedFrame &frame) {
        const double shownAt = double(fed) / settings.sampleRate;
        std::printf("%s frame at %.1f s of audio, heard %.1f s after its start\n",
                    frame.certain ? "certain" : "uncertain", frame.seconds, shownAt - frame.seconds);
        if (!frame.certain)
            return;
        ++frames;
    });
    const auto block = (long long)(0.02 * settings.sampleRate);
    double longestBlock = 0;
    size_t mostHeld = 0;
    const double cpuFrom = cpuSeconds();
    for (long long at = 0; at < (long long)audio.size(); at += block) {
        const long long n = std::min(block, (long long)audio.size() - at);
        fed = at + n;
        const auto start = std::chrono::steady_clock::now();
        decoder.feed(audio.data() + at, n);
        longestBlock
                = std::max(longestBlock,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        mostHeld = std::max(mostHeld, decoder.samplesHeld());
    }
    decoder.finish();
    const double cpu = cpuSeconds() - cpuFrom;
    const double seconds = double(audio.size()) / settings.sampleRate;
    std::printf("%.0f Hz, %.0f s of quiet then %d frames at %.0f dB: %d taken\n", double(settings.sampleRate),
                passStart, int(pass.frames.size()), double(*settings.snrDb), frames);
    for (const gen::SentFrame &frame : pass.frames)
        std::printf("sent at %.1f s\n", passStart + frame.seconds);
    // What the recording decoder takes from the same audio, for comparison.
    const BeaconDecodeResult whole
            = DecodeBeaconSamples(audio.data(), (long long)audio.size(), settings.sampleRate);
    for (const RecordedFrame &frame : whole.frames)
        std::printf("the recording decoder: %s frame at %.1f s\n", frame.certain ? "certain" : "uncertain",
                    frame.seconds);
    std::printf("processor: %.1f s for %.0f s of audio = %.1f%% of one core\n", cpu, seconds,
                100 * cpu / seconds);
    std::printf("longest block: %.2f s; most audio held: %.0f s\n", longestBlock,
                double(mostHeld) / settings.sampleRate);
    return 0;
}
