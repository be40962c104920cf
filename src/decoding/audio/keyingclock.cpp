// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyingclock.h"

#include "fft.h"
#include "keyingactivity.h"

#include <algorithm>
#include <cmath>

namespace vornak::dsp {

namespace {

constexpr int EdgeSmoothing = 4; // steps summed on each side of an edge
constexpr size_t LowPassSteps = 4; // each of the two boxes of the triangle
constexpr double LevelSeconds = 0.5; // fades are levelled over this much
constexpr int MaxTransform = 1 << 18; // about 9 minutes of steps

// Noise power per step: most steps of any text are key-up, and the lowest
// of them hold noise alone (an exponential's 30th percentile). Only where
// the beacon keys: a silence before it is not its noise. NaN without keying.
double keyedNoisePower(const std::vector<float> &power, size_t begin, const KeyingActivity &activity)
{
    std::vector<float> keyed;
    keyed.reserve(power.size());
    for (size_t i = 0; i < power.size(); ++i) {
        if (activity.keyedAt(begin + i))
            keyed.push_back(power[i]);
    }
    if (keyed.empty())
        return std::nan("");
    std::nth_element(keyed.begin(), keyed.begin() + ptrdiff_t(keyed.size() * 3 / 10), keyed.end());
    return keyed[keyed.size() * 3 / 10] / -std::log(0.7);
}

// How sharply the power changes at each step, levelled so that a fade does
// not weigh less than the keying at full strength. The square of the change
// less what noise alone adds to it at the level around the step: without
// that, noise that is louder while the key is down would follow the keying's
// own rhythm, and runs of dots would make half the dot rate look like the speed.
std::vector<float> edgeStrength(const std::vector<std::complex<float>> &baseband, size_t begin, size_t end,
                                double rate, const KeyingActivity &activity)
{
    const size_t n = end - begin;
    // The steps' power after a triangular low-pass of the steps themselves:
    // a station or hum a hundred hertz and more from the tone keys on a
    // clock of its own, and would pull the comb off ours.
    std::vector<std::complex<float>> box(n);
    std::complex<float> sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += baseband[begin + i];
        if (i >= LowPassSteps)
            sum -= baseband[begin + i - LowPassSteps];
        box[i] = sum;
    }
    std::vector<double> prefix(n + 1, 0.0);
    std::vector<float> power(n);
    // The second box looks ahead as the first looks back, so the edges stay
    // where they are.
    for (size_t i = 0; i < n; ++i) {
        std::complex<float> triangle = 0;
        const size_t last = std::min(n - 1, i + LowPassSteps - 1);
        for (size_t j = i; j <= last; ++j)
            triangle += box[j];
        power[i] = std::norm(triangle) / float(LowPassSteps * LowPassSteps);
        prefix[i + 1] = prefix[i] + power[i];
    }
    const double noise = keyedNoisePower(power, begin, activity);
    if (!(noise >= 0))
        return std::vector<float>(n, 0.0f);

    const auto sumOver = [&prefix, n](long long from, long long to) {
        from = std::clamp<long long>(from, 0, (long long)n);
        to = std::clamp<long long>(to, 0, (long long)n);
        return prefix[to] - prefix[from];
    };
    const long long level = std::max<long long>(1, std::llround(LevelSeconds * rate));
    std::vector<float> edges(n, 0.0f);
    for (long long i = EdgeSmoothing; i + EdgeSmoothing <= (long long)n; ++i) {
        // Levelled, noise alone would weigh as much as the keying.
        if (!activity.keyedAt(begin + size_t(i)))
            continue;
        const double after = sumOver(i, i + EdgeSmoothing);
        const double before = sumOver(i - EdgeSmoothing, i);
        const double noiseShare = 2 * noise * (after + before) - 2 * EdgeSmoothing * noise * noise;
        const double change = (after - before) * (after - before) - noiseShare;
        const double local = sumOver(i - level, i + level) / double(2 * level) * EdgeSmoothing;
        edges[i] = float(local > 0 ? change / (local * local) : 0.0);
    }
    return edges;
}

double peakOffset(double a, double b, double c)
{
    const double denominator = a - 2 * b + c;
    return denominator < 0 ? std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5) : 0.0;
}

} // namespace

namespace {

struct EdgeSpectrum {
    std::vector<float> magnitude;
    double binHz = 0;
};

EdgeSpectrum edgeSpectrum(const std::vector<std::complex<float>> &baseband, size_t begin, size_t end,
                          double rate, const KeyingActivity &activity)
{
    const std::vector<float> edges = edgeStrength(baseband, begin, end, rate, activity);
    double mean = 0;
    size_t keyed = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        if (activity.keyedAt(begin + i)) {
            mean += edges[i];
            ++keyed;
        }
    }
    mean /= double(std::max<size_t>(keyed, 1));

    // Zero-padded to at least four times the length, so the comb's teeth fall
    // between bins no more than a quarter bin from one.
    const int size = std::min(MaxTransform * 4, nextPowerOfTwo((long long)edges.size() * 4));
    Fft fft(size);
    float *input = fft.input();
    for (size_t i = 0; i < edges.size(); ++i)
        input[i] = activity.keyedAt(begin + i) ? float(edges[i] - mean) : 0.0f;
    const std::complex<float> *spectrum = fft.forwardReal();
    EdgeSpectrum result;
    result.magnitude.resize(size / 2);
    for (int i = 0; i < size / 2; ++i)
        result.magnitude[i] = std::abs(spectrum[i]);
    result.binHz = rate / size;
    return result;
}

// The dot rate and its second harmonic together; neither half nor double the
// rate has both.
float comb(const EdgeSpectrum &spectrum, int bin)
{
    return spectrum.magnitude[bin] + spectrum.magnitude[2 * bin];
}

double dotStepsAtBin(const EdgeSpectrum &spectrum, int bin, double rate)
{
    const std::vector<float> &m = spectrum.magnitude;
    const double refined = bin + peakOffset(m[bin - 1], m[bin], m[bin + 1]);
    return rate / (refined * spectrum.binHz);
}

bool longEnough(size_t begin, size_t end, double rate)
{
    return double(end - begin) >= 20 * dotSecondsAt(SlowestWpm) * rate;
}

// The keyed part of the stretch, at most as long as a transform takes, around
// its middle: too short to measure when the stretch holds too little keying.
void centre(size_t &begin, size_t &end, const KeyingActivity &activity)
{
    begin = std::max(begin, activity.firstKeyed());
    end = std::max(begin, std::min(end, activity.endKeyed()));
    if (end > begin + MaxTransform) {
        const size_t middle = (begin + end) / 2;
        begin = middle - MaxTransform / 2;
        end = begin + MaxTransform;
    }
}

int binOf(const EdgeSpectrum &spectrum, double dotSteps, double rate)
{
    return int(std::lround(rate / dotSteps / spectrum.binHz));
}

} // namespace

double KeyingClockStrength(const std::vector<std::complex<float>> &baseband, double rate,
                           const KeyingActivity &activity)
{
    size_t begin = 0;
    size_t end = baseband.size();
    centre(begin, end, activity);
    if (!longEnough(begin, end, rate))
        return 0;
    const EdgeSpectrum spectrum = edgeSpectrum(baseband, begin, end, rate, activity);
    const int size = int(spectrum.magnitude.size()) * 2;
    const int low = std::max(1, binOf(spectrum, dotSecondsAt(SlowestWpm) * rate, rate));
    const int high = std::min(size / 4 - 2, binOf(spectrum, dotSecondsAt(FastestWpm) * rate, rate));
    if (high <= low)
        return 0;
    std::vector<float> combs;
    combs.reserve(size_t(high - low + 1));
    for (int bin = low; bin <= high; ++bin)
        combs.push_back(comb(spectrum, bin));
    const float strongest = *std::max_element(combs.begin(), combs.end());
    const auto middle = combs.begin() + ptrdiff_t(combs.size() / 2);
    std::nth_element(combs.begin(), middle, combs.end());
    return *middle > 0 ? double(strongest / *middle) : 0;
}

std::vector<double> dotStepCandidates(const std::vector<std::complex<float>> &baseband, size_t begin,
                                      size_t end, double rate, int count, const KeyingActivity &activity)
{
    centre(begin, end, activity);
    if (!longEnough(begin, end, rate))
        return {};
    const EdgeSpectrum spectrum = edgeSpectrum(baseband, begin, end, rate, activity);
    const int size = int(spectrum.magnitude.size()) * 2;
    const int low = binOf(spectrum, dotSecondsAt(SlowestWpm) * rate, rate);
    const int high = std::min(size / 4 - 2, binOf(spectrum, dotSecondsAt(FastestWpm) * rate, rate));
    std::vector<int> peaks;
    for (int bin = std::max(low, 1); bin <= high; ++bin) {
        if (comb(spectrum, bin) >= comb(spectrum, bin - 1) && comb(spectrum, bin) > comb(spectrum, bin + 1))
            peaks.push_back(bin);
    }
    std::sort(peaks.begin(), peaks.end(),
              [&spectrum](int a, int b) { return comb(spectrum, a) > comb(spectrum, b); });
    std::vector<double> dots;
    for (const int bin : peaks) {
        const double dot = dotStepsAtBin(spectrum, bin, rate);
        const bool distinct = std::none_of(dots.begin(), dots.end(),
                                           [dot](double d) { return std::abs(d - dot) < 0.05 * d; });
        if (distinct)
            dots.push_back(dot);
        if (int(dots.size()) == count)
            break;
    }
    return dots;
}

double estimateDotStepsNear(const std::vector<std::complex<float>> &baseband, size_t begin, size_t end,
                            double rate, double near, double tolerance, const KeyingActivity &activity)
{
    centre(begin, end, activity);
    if (!longEnough(begin, end, rate))
        return 0;
    const EdgeSpectrum spectrum = edgeSpectrum(baseband, begin, end, rate, activity);
    const int size = int(spectrum.magnitude.size()) * 2;
    const int low = std::max(1, binOf(spectrum, near * (1 + tolerance), rate));
    const int high = std::min(size / 4 - 2, binOf(spectrum, near * (1 - tolerance), rate));
    int best = low;
    for (int bin = low; bin <= high; ++bin) {
        if (comb(spectrum, bin) > comb(spectrum, best))
            best = bin;
    }
    return dotStepsAtBin(spectrum, best, rate);
}

} // namespace vornak::dsp
