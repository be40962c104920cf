// SPDX-License-Identifier: GPL-3.0-or-later
// What listening costs: the streaming decoder fed a long quiet and then a
// pass in 20 ms blocks, as a sound card hands them over, faster than real
// time. It prints the processor time per second of audio (the share of one
// core that listening in real time takes), the longest single block (what
// an analysis adds to a frame's delay at real-time pace), how late each
// frame came in audio time, the audio held, and the memory in use after
// each hour of quiet (a day of it takes --quiet 1440). No assertions.
//
//   bench_listen [--rate HZ] [--quiet MINUTES] [--frames N] [--snr DB]

#include "beacongen.h"
#include "decoding/audio/streamdecoder.h"

#include <QCoreApplication>
#include <QFile>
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

// The memory the process holds now, in MiB.
double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Feeds audio in 20 ms blocks, keeping the figures a listener cares about.
class Feeder
{
public:
    Feeder(StreamDecoder &decoder, double rate)
        : m_decoder(decoder)
        , m_block((long long)(0.02 * rate))
    {}

    void feed(const std::vector<float> &audio)
    {
        for (long long at = 0; at < (long long)audio.size(); at += m_block) {
            const long long n = std::min(m_block, (long long)audio.size() - at);
            const auto start = std::chrono::steady_clock::now();
            m_decoder.feed(audio.data() + at, n);
            longestBlock = std::max(
                    longestBlock,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            mostHeld = std::max(mostHeld, m_decoder.samplesHeld());
        }
    }

    double longestBlock = 0;
    size_t mostHeld = 0;

private:
    StreamDecoder &m_decoder;
    long long m_block;
};

// The quiet, a minute at a time, so that a day of it needs no day of memory.
void feedQuiet(Feeder &feeder, const gen::PassSettings &settings, double toneAmplitude, int minutes)
{
    std::vector<float> minute(size_t(60 * settings.sampleRate));
    for (int m = 0; m < minutes; ++m) {
        std::fill(minute.begin(), minute.end(), 0.0f);
        gen::AddNoise(minute, settings.sampleRate, toneAmplitude, *settings.snrDb, 8 + std::uint64_t(m));
        feeder.feed(minute);
        if ((m + 1) % 60 == 0)
            std::printf("after %d h of quiet: %.0f MiB in use\n", (m + 1) / 60, residentMiB());
    }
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
    const int minutes = int(option(args, "--quiet", 5));
    const double passStart = minutes * 60.0;

    int frames = 0;
    StreamDecoder decoder(settings.sampleRate, [&](const RecordedFrame &frame) {
        const double shownAt = double(decoder.samplesFed()) / settings.sampleRate;
        std::printf("%s frame at %.1f s of audio, heard %.1f s after its start\n",
                    frame.certain ? "certain" : "uncertain", frame.seconds, shownAt - frame.seconds);
        frames += frame.certain ? 1 : 0;
    });
    Feeder feeder(decoder, settings.sampleRate);
    const double cpuFrom = cpuSeconds();
    feedQuiet(feeder, settings, pass.toneAmplitude, minutes);
    feeder.feed(pass.samples);
    decoder.finish();
    const double cpu = cpuSeconds() - cpuFrom;
    const double seconds = passStart + double(pass.samples.size()) / settings.sampleRate;
    std::printf("%.0f Hz, %.0f s of quiet then %d frames at %.0f dB: %d taken\n", double(settings.sampleRate),
                passStart, int(pass.frames.size()), double(*settings.snrDb), frames);
    for (const gen::SentFrame &frame : pass.frames)
        std::printf("sent at %.1f s\n", passStart + frame.seconds);
    std::printf("processor: %.1f s for %.0f s of audio = %.1f%% of one core\n", cpu, seconds,
                100 * cpu / seconds);
    std::printf("longest block: %.2f s; most audio held: %.0f s; %.0f MiB in use at the end\n",
                feeder.longestBlock, double(feeder.mostHeld) / settings.sampleRate, residentMiB());
    return 0;
}
