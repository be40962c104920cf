// SPDX-License-Identifier: GPL-3.0-or-later
// Measures generated recordings the way a listener with an analyser would,
// from the samples read back from the file alone: the SNR in 2.5 kHz by FFT,
// the depth of the fading, the drift of the tone, the keying speed and where
// the frames start. Prints each figure beside what was asked and exits 1
// when one is off by more than its tolerance.
// Usage: beacongen_check [DIR]   (files are written there, default /tmp)

#include "beacongen.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace vornak::gen;

int g_failures = 0;

void report(const char *what, double asked, double measured, double tolerance)
{
    const bool ok = std::fabs(measured - asked) <= tolerance;
    if (!ok)
        ++g_failures;
    std::printf("%-44s asked %9.3f  measured %9.3f  %s\n", what, asked, measured, ok ? "ok" : "OFF");
}

// What the file holds, not what the generator kept in memory.
std::vector<float> roundTrip(const Pass &pass, const std::string &path, Format fmt)
{
    std::string error;
    std::vector<float> samples;
    double rate = 0;
    if (!WriteRecording(path, pass.samples, pass.sampleRate, fmt, &error)
        || !ReadRecording(path, samples, rate, &error)) {
        std::printf("%s\n", error.c_str());
        ++g_failures;
    }
    return samples;
}

// ---- Power by frequency -------------------------------------------------

void fft(std::vector<std::complex<double>> &a)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const double angle = -2 * std::numbers::pi / static_cast<double>(len);
        const std::complex<double> step(std::cos(angle), std::sin(angle));
        for (std::size_t i = 0; i < n; i += len) {
            std::complex<double> w(1);
            for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
                const auto u = a[i + k];
                const auto v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
}

// Welch: one-sided power per bin of Hann-windowed blocks, scaled so that the
// bins of a band sum to the power of the signal in that band.
std::vector<double> powerPerBin(const std::vector<float> &x, std::size_t from, std::size_t to)
{
    constexpr std::size_t N = 4096;
    std::vector<double> window(N);
    double windowPower = 0;
    for (std::size_t i = 0; i < N; ++i) {
        window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / N);
        windowPower += window[i] * window[i];
    }
    std::vector<double> sum(N / 2 + 1, 0.0);
    int blocks = 0;
    for (std::size_t start = from; start + N <= to; start += N / 2, ++blocks) {
        std::vector<std::complex<double>> a(N);
        for (std::size_t i = 0; i < N; ++i)
            a[i] = x[start + i] * window[i];
        fft(a);
        for (std::size_t k = 0; k <= N / 2; ++k)
            sum[k] += std::norm(a[k]) * (k == 0 || k == N / 2 ? 1 : 2) / (windowPower * N);
    }
    for (double &s : sum)
        s /= std::max(blocks, 1);
    return sum;
}

double bandPower(const std::vector<double> &bins, double rate, double lowHz, double highHz)
{
    const double binHz = rate / (2.0 * static_cast<double>(bins.size() - 1));
    double power = 0;
    for (std::size_t k = 0; k < bins.size(); ++k) {
        const double hz = static_cast<double>(k) * binHz;
        if (hz >= lowHz && hz < highHz)
            power += bins[k];
    }
    return power;
}

// ---- Keying read back from a noiseless recording -------------------------

struct Run {
    std::size_t first = 0;
    std::size_t last = 0; // inclusive
};

// Key-up is digital silence when there is no noise, so elements are the runs
// of samples that are not; a zero crossing inside one is a single sample.
std::vector<Run> keyedRuns(const std::vector<float> &x)
{
    std::vector<Run> runs;
    std::size_t quiet = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] == 0.0f) {
            ++quiet;
            continue;
        }
        if (runs.empty() || quiet > 8)
            runs.push_back({i, i});
        runs.back().last = i;
        quiet = 0;
    }
    return runs;
}

// Dot-unit count of keyed time in a text, by International Morse; the
// measured duty is compared with this.
double keyDownDots(const std::string &text)
{
    double dots = 0;
    for (char c : text) {
        for (const char *e = MorseCode(c); e && *e; ++e)
            dots += *e == '-' ? 3 : 1;
    }
    return dots;
}

// ---- Checks -------------------------------------------------------------

void checkSnr(double rate, double snrDb, const std::string &dir)
{
    PassSettings settings;
    settings.seed = 11;
    settings.sampleRate = rate;
    settings.frames = 1;
    settings.snrDb = snrDb;
    settings.leadInS = 20;
    settings.toneHz = 1000;
    const Pass pass = GeneratePass(settings);
    const std::vector<float> x = roundTrip(pass, dir + "/check-snr.wav", Format::WavFloat);
    const auto leadEnd = static_cast<std::size_t>(18 * rate);
    const auto keyedStart = static_cast<std::size_t>(20 * rate);
    const auto keyedEnd = static_cast<std::size_t>((pass.frames[0].seconds + 40) * rate);

    const auto noiseBins = powerPerBin(x, 0, leadEnd);
    const double noise2500 = bandPower(noiseBins, rate, 300, 2800);
    const auto keyedBins = powerPerBin(x, keyedStart, keyedEnd);
    const double noiseAroundTone = bandPower(noiseBins, rate, 600, 1400);
    const double toneMean = bandPower(keyedBins, rate, 600, 1400) - noiseAroundTone;

    // The keyed stretch, 20 s to frame + 40 s, in dots of the sent text.
    const PassSettings clean = [&] {
        auto s = settings;
        s.snrDb.reset();
        return s;
    }();
    const Pass twin = GeneratePass(clean);
    const std::vector<Run> runs = keyedRuns(twin.samples);
    double keyed = 0;
    double inside = 0;
    for (const Run &r : runs) {
        if (r.first >= keyedStart && r.last < keyedEnd) {
            keyed += static_cast<double>(r.last - r.first + 1);
            inside += 1;
        }
    }
    // A run is the element and its fall; each raised-cosine edge carries 3/8
    // of its length in power, so a run is worth its length less 1.25 edges.
    const double edge = 0.005 * rate;
    const double keyedEquivalent = keyed - inside * 1.25 * edge;
    const double duty = keyedEquivalent / static_cast<double>(keyedEnd - keyedStart);
    const double tonePower = toneMean / duty;

    char what[80];
    std::snprintf(what, sizeof what, "SNR in 2.5 kHz, dB, at %.0f Hz", rate);
    report(what, snrDb, 10 * std::log10(tonePower / noise2500), 0.3);
    std::snprintf(what, sizeof what, "tone amplitude from FFT, at %.0f Hz", rate);
    report(what, pass.toneAmplitude, std::sqrt(2 * tonePower), 0.03 * pass.toneAmplitude);
}

// Each keyed element's mean power as a tone's amplitude squared (twice the
// mean of the squared samples), its raised-cosine edges left out.
std::vector<double> elementPowers(const Pass &pass)
{
    const auto edge = static_cast<std::size_t>(0.007 * pass.sampleRate);
    std::vector<double> powers;
    for (const Run &r : keyedRuns(pass.samples)) {
        if (r.last - r.first < 3 * edge)
            continue;
        double power = 0;
        for (std::size_t i = r.first + edge; i <= r.last - edge; ++i)
            power += double(pass.samples[i]) * pass.samples[i];
        powers.push_back(2 * power / double(r.last - r.first + 1 - 2 * edge));
    }
    return powers;
}

void checkFading(double depthDb, double periodS)
{
    PassSettings settings;
    settings.seed = 12;
    settings.sampleRate = 8000;
    settings.frames = 1;
    settings.fadeDepthDb = depthDb;
    settings.fadePeriodS = periodS;
    const Pass pass = GeneratePass(settings);
    double high = 0;
    double low = 1e9;
    for (const double power : elementPowers(pass)) {
        high = std::max(high, std::sqrt(power));
        low = std::min(low, std::sqrt(power));
    }
    char what[80];
    std::snprintf(what, sizeof what, "fade depth, dB, period %.1f s", periodS);
    report(what, depthDb, 20 * std::log10(high / low), 0.05 * depthDb + 0.3);
    report("unfaded tone amplitude", pass.toneAmplitude, high, 0.02 * pass.toneAmplitude);
}

// Random fading: the elements' power is exponential (a Rayleigh amplitude)
// about the tone's mean power; a tenth of it or less 9.5% of the time.
void checkRayleigh(double spreadHz)
{
    PassSettings settings;
    settings.seed = 13;
    settings.sampleRate = 8000;
    settings.frames = 3;
    settings.rayleighSpreadHz = spreadHz;
    const Pass pass = GeneratePass(settings);
    const std::vector<double> powers = elementPowers(pass);
    double mean = 0;
    for (const double p : powers)
        mean += p;
    mean /= double(powers.size());
    const double toneMean = pass.toneAmplitude * pass.toneAmplitude;
    const auto deep = std::count_if(powers.begin(), powers.end(),
                                    [toneMean](double p) { return p < 0.1 * toneMean; });
    char what[80];
    std::snprintf(what, sizeof what, "Rayleigh %.1f Hz: mean power / tone's", spreadHz);
    report(what, 1, mean / toneMean, 0.2);
    std::snprintf(what, sizeof what, "Rayleigh %.1f Hz: share 10 dB under", spreadHz);
    report(what, 1 - std::exp(-0.1), double(deep) / double(powers.size()), 0.05);
}

// Frequency of each element from its zero crossings, fitted by a line over
// time: the fit's rise over the recording is the drift.
void checkDrift(double driftHz)
{
    PassSettings settings;
    settings.seed = 13;
    settings.sampleRate = 16000;
    settings.frames = 2;
    settings.toneHz = 1200;
    settings.driftHz = driftHz;
    const Pass pass = GeneratePass(settings);
    const double rate = settings.sampleRate;
    double n = 0, st = 0, sf = 0, stt = 0, stf = 0;
    for (const Run &r : keyedRuns(pass.samples)) {
        const std::size_t from = r.first + static_cast<std::size_t>(0.006 * rate);
        const std::size_t to = r.last - static_cast<std::size_t>(0.006 * rate);
        if (to <= from + static_cast<std::size_t>(0.05 * rate))
            continue;
        std::vector<double> crossings;
        for (std::size_t i = from; i < to; ++i) {
            const double a = pass.samples[i], b = pass.samples[i + 1];
            if (a < 0 && b >= 0)
                crossings.push_back(static_cast<double>(i) + a / (a - b));
        }
        if (crossings.size() < 3)
            continue;
        const double hz = (crossings.size() - 1) * rate / (crossings.back() - crossings.front());
        const double t = (crossings.front() + crossings.back()) / (2 * rate);
        n += 1, st += t, sf += hz, stt += t * t, stf += t * hz;
    }
    const double slope = (n * stf - st * sf) / (n * stt - st * st);
    const double start = (sf - slope * st) / n;
    const double lengthS = static_cast<double>(pass.samples.size()) / rate;
    report("drift over the recording, Hz", driftHz, slope * lengthS, 1.0);
    report("tone at the start, Hz", settings.toneHz, start, 1.0);
}

// Key-up between runs is 1, 3 or 7 dots less the fall, give or take the
// samples where the edges fall; there is one word gap fewer than words.
void checkGaps(const std::vector<Run> &runs, const Pass &pass, double wpm, double rate, double edgeS)
{
    const double dotS = 1.2 / wpm;
    int odd = 0;
    int wordGaps = 0;
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const double gapDots = (static_cast<double>(runs[i].first - runs[i - 1].last) / rate + edgeS) / dotS;
        const double nearest = gapDots < 2 ? 1 : (gapDots < 5 ? 3 : 7);
        if (std::fabs(gapDots - nearest) * dotS > 3 / rate)
            ++odd;
        wordGaps += nearest == 7 ? 1 : 0;
    }
    const auto words = std::count(pass.text.begin(), pass.text.end(), ' ') + 1;
    report("gaps not 1, 3 or 7 dots", 0, odd, 0);
    report("word gaps", static_cast<double>(words - 1), wordGaps, 0);
}

// The first element of every frame stands where the truth says, and a dot
// lasts 1.2 s / WPM (plus one edge, which the element's fall adds).
void checkTiming(double wpm, double rate)
{
    PassSettings settings;
    settings.seed = 14;
    settings.sampleRate = rate;
    settings.wpm = wpm;
    settings.frames = 3;
    const Pass pass = GeneratePass(settings);
    const std::vector<Run> runs = keyedRuns(pass.samples);
    double worst = 0;
    for (const SentFrame &frame : pass.frames) {
        double nearest = 1e9;
        for (const Run &r : runs)
            nearest = std::min(nearest, std::fabs(static_cast<double>(r.first) / rate - frame.seconds));
        worst = std::max(worst, nearest);
    }
    report("frame start vs truth, worst, ms", 0, 1000 * worst, 1000 / rate + 1e-9);
    std::size_t shortest = runs.front().last - runs.front().first + 1;
    for (const Run &r : runs)
        shortest = std::min(shortest, r.last - r.first + 1);
    const double edgeS = std::min(0.005, 1.2 / wpm / 4);
    char what[80];
    std::snprintf(what, sizeof what, "dot length at %.0f WPM, ms", wpm);
    report(what, 1200 / wpm, 1000 * (static_cast<double>(shortest) / rate - edgeS), 2000 / rate);
    // Keyed dots of the whole text against the sum of the runs.
    double keyed = 0;
    for (const Run &r : runs)
        keyed += static_cast<double>(r.last - r.first + 1) / rate - edgeS;
    report("keyed time of the text, dots", keyDownDots(pass.text), keyed / (1.2 / wpm), 0.5);
    checkGaps(runs, pass, wpm, rate, edgeS);
}

void checkSameSeed()
{
    PassSettings settings;
    settings.seed = 15;
    settings.frames = 1;
    settings.snrDb = 0;
    settings.sampleRate = 8000;
    const Pass a = GeneratePass(settings);
    const Pass b = GeneratePass(settings);
    settings.seed = 16;
    const Pass c = GeneratePass(settings);
    report("same seed, samples that differ", 0, a.samples != b.samples, 0);
    report("other seed, frame lines equal", 0, a.frames[0].frameLine == c.frames[0].frameLine, 0);
}

void checkNoClipping()
{
    PassSettings settings;
    settings.seed = 17;
    settings.frames = 1;
    settings.snrDb = -15;
    settings.interferer = Interferer{150, 0, 22};
    const Pass pass = GeneratePass(settings);
    float peak = 0;
    for (float s : pass.samples)
        peak = std::max(peak, std::fabs(s));
    report("peak of an automatic level at -15 dB", 0.9, peak, 1e-6);
    report("clipped samples", 0, static_cast<double>(pass.clippedSamples), 0);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    for (double rate : {8000.0, 48000.0})
        for (double snr : {10.0, 0.0, -10.0})
            checkSnr(rate, snr, dir);
    checkFading(10, 2);
    checkFading(20, 10);
    checkFading(6, 0.5);
    checkRayleigh(0.5);
    checkRayleigh(2);
    checkDrift(200);
    checkDrift(-120);
    checkTiming(20, 48000);
    checkTiming(13, 11025);
    checkSameSeed();
    checkNoClipping();
    std::printf("%d figure(s) off\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}
