// SPDX-License-Identifier: GPL-3.0-or-later
#include "tonetrack.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vornak::dsp {

namespace {

// Bins of about 2 to 3 Hz: narrow enough to lift a keyed carrier well out of
// the noise, wide enough that the drift within one block stays in a bin or two.
constexpr double BinHz = 2.5;
constexpr double BlockSeconds = 4.0;
// Receiver drift moves the tone by a few Hz a second; uncorrected Doppler at
// 435 MHz by up to 30 Hz a second in the middle of a pass.
constexpr double MaxDriftHzPerSecond = 30.0;
// A tone moving this many bins from block to block is found by the centre of
// its power rather than by its peak.
constexpr double MovingToneBins = 3;
constexpr int CentreRounds = 4;
constexpr float StepPenalty = 0.02f; // per bin moved between blocks
constexpr int BandsPerSpectrum = 24; // for the local noise floor
// Candidate tones: each is the strongest path left when the bins this close
// to the ones before are taken out, and is kept while it is at least this
// share of the strongest; a stronger station beside the beacon is the first.
constexpr double CandidateSeparationHz = 30;
constexpr double LeastCandidateShare = 0.35;
constexpr float LeastCandidatePower = 0.01f; // 20 dB under the strongest
// A carrier whose power over a block of transforms varies less than this
// (its variance over its squared mean) is never keyed: noise alone gives 1.
// Only bins on the hum's harmonics are judged by it, so fast keying that
// looks steady in transforms of 0.4 s loses nothing elsewhere.
constexpr float SteadyVariation = 0.05f;
// Mains frequencies searched for hum, and how many of their harmonics in the
// band must stand steady for the recording to carry it.
constexpr double MainsFrequencies[] = {50, 60};
constexpr double MainsTolerance = 0.01; // a share of the frequency
constexpr int LeastHumHarmonics = 6;
// A bin steady in at least this share of the blocks holds a steady line.
constexpr double SteadyShare = 0.5;
// Bins this far from a harmonic of the hum are the hum's, when steady.
constexpr double HumWidthHz = 3;
constexpr double HumWidthBins = 3;

// How far above the local noise floor each bin stands, in nepers of power,
// so that a receiver's filter shape does not count as signal.
std::vector<float> scoresOf(const std::vector<float> &power)
{
    const int n = int(power.size());
    std::vector<float> floorAt(n);
    const int bandWidth = std::max(8, n / BandsPerSpectrum);
    std::vector<float> band;
    std::vector<float> bandFloor;
    std::vector<int> bandMiddle;
    for (int start = 0; start < n; start += bandWidth) {
        const int end = std::min(n, start + bandWidth);
        band.assign(power.begin() + start, power.begin() + end);
        std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
        bandFloor.push_back(band[band.size() / 2]);
        bandMiddle.push_back((start + end) / 2);
    }
    for (int i = 0; i < n; ++i) {
        const auto next = std::upper_bound(bandMiddle.begin(), bandMiddle.end(), i);
        const int b = int(next - bandMiddle.begin());
        if (b == 0 || b == int(bandMiddle.size())) {
            floorAt[i] = bandFloor[std::clamp(b - 1, 0, int(bandFloor.size()) - 1)];
            continue;
        }
        const float t = float(i - bandMiddle[b - 1]) / float(bandMiddle[b] - bandMiddle[b - 1]);
        floorAt[i] = bandFloor[b - 1] + t * (bandFloor[b] - bandFloor[b - 1]);
    }
    std::vector<float> scores(n);
    const float tiny = std::numeric_limits<float>::min() * 1e6f;
    for (int i = 0; i < n; ++i)
        scores[i] = std::clamp(std::log((power[i] + tiny) / (floorAt[i] + tiny)), -1.0f, 12.0f);
    return scores;
}

// The peak between bins, from a parabola through the log powers.
double refinedBin(const std::vector<float> &power, int bin)
{
    if (bin <= 0 || bin + 1 >= int(power.size()))
        return bin;
    const double a = std::log(power[bin - 1] + 1e-30);
    const double b = std::log(power[bin] + 1e-30);
    const double c = std::log(power[bin + 1] + 1e-30);
    const double denominator = a - 2 * b + c;
    if (denominator >= 0)
        return bin;
    return bin + std::clamp(0.5 * (a - c) / denominator, -0.5, 0.5);
}

// Where the tone in block k lay at the block's middle. A tone that moves
// several bins in a block (uncorrected Doppler) spreads over a plateau whose
// highest bin falls anywhere on it; its middle is the centre of the power
// over the plateau. How far the path moves per block tells how wide it is.
double movingToneBin(const std::vector<float> &power, const std::vector<int> &path, size_t k)
{
    const size_t before = k > 0 ? k - 1 : k;
    const size_t after = k + 1 < path.size() ? k + 1 : k;
    if (after == before)
        return refinedBin(power, path[k]);
    const double binsPerBlock = double(path[after] - path[before]) / double(after - before);
    if (std::abs(binsPerBlock) < MovingToneBins)
        return refinedBin(power, path[k]);
    const int bins = int(power.size());
    const double spread = std::abs(binsPerBlock);
    // The floor: the median over a band around the plateau, four times as wide.
    const auto wide = int(std::ceil(2 * spread)) + 4;
    std::vector<float> band(power.begin() + std::clamp(path[k] - wide, 0, bins),
                            power.begin() + std::clamp(path[k] + wide + 1, 0, bins));
    std::nth_element(band.begin(), band.begin() + ptrdiff_t(band.size() / 2), band.end());
    const double floor = band[band.size() / 2];
    // The centre of the power over the plateau, found from a window on the
    // highest bin and moved onto the centre it finds until it stays.
    double middle = path[k];
    double half = spread;
    for (int round = 0; round < CentreRounds; ++round) {
        double sum = 0;
        double weighted = 0;
        for (int b = std::max(0, int(std::floor(middle - half)));
             b <= std::min(bins - 1, int(std::ceil(middle + half))); ++b) {
            const double over = std::max(0.0, power[b] - floor);
            sum += over;
            weighted += over * b;
        }
        if (!(sum > 0))
            return refinedBin(power, path[k]);
        middle = weighted / sum;
        half = spread / 2 + 2;
    }
    return middle;
}

// The path through the blocks' scores that is strongest overall with small
// steps only; its total score.
double strongestPath(const std::vector<std::vector<float>> &scores, int maxStep, std::vector<int> &path)
{
    const size_t blocks = scores.size();
    const int bins = int(scores.front().size());
    std::vector<float> best = scores.front();
    std::vector<std::vector<int>> from(blocks, std::vector<int>(bins, 0));
    std::vector<float> next(bins);
    for (size_t k = 1; k < blocks; ++k) {
        for (int b = 0; b < bins; ++b) {
            float top = -std::numeric_limits<float>::infinity();
            int arg = b;
            for (int d = -maxStep; d <= maxStep; ++d) {
                const int p = b + d;
                if (p < 0 || p >= bins)
                    continue;
                const float candidate = best[p] - StepPenalty * float(std::abs(d));
                if (candidate > top) {
                    top = candidate;
                    arg = p;
                }
            }
            next[b] = top + scores[k][b];
            from[k][b] = arg;
        }
        best.swap(next);
    }
    int bin = int(std::max_element(best.begin(), best.end()) - best.begin());
    const double total = best[bin];
    path.assign(blocks, 0);
    for (size_t k = blocks; k-- > 0;) {
        path[k] = bin;
        bin = from[k][bin];
    }
    return total;
}

} // namespace

double ToneTrack::at(double seconds) const
{
    if (hz.empty())
        return 0;
    const double position = seconds / blockSeconds - 0.5;
    if (position <= 0)
        return hz.front();
    const auto index = size_t(position);
    if (index + 1 >= hz.size())
        return hz.back();
    const double t = position - double(index);
    return hz[index] + t * (hz[index + 1] - hz[index]);
}

ToneSearch::ToneSearch(double sampleRate)
    : m_rate(sampleRate)
    , m_fft(nextPowerOfTwo((long long)(sampleRate / BinHz)))
{
    const int n = m_fft.size();
    m_window.resize(n);
    for (int i = 0; i < n; ++i)
        m_window[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / n));
    const double binHz = m_rate / n;
    m_firstBin = int(std::floor(LowestHz / binHz));
    m_lastBin = std::min(n / 2 - 1, int(std::ceil(HighestHz / binHz)));
    const double hopSeconds = (n / 2) / m_rate;
    m_transformsPerBlock = std::max(1, int(std::lround(BlockSeconds / hopSeconds)));
    m_blockPower.assign(m_lastBin - m_firstBin + 1, 0.0f);
    m_blockSquares.assign(m_blockPower.size(), 0.0f);
    m_pending.reserve(n * 2);
}

void ToneSearch::feed(const float *samples, long long count)
{
    const int n = m_fft.size();
    m_pending.insert(m_pending.end(), samples, samples + count);
    size_t start = 0;
    while (m_pending.size() - start >= size_t(n)) {
        float *input = m_fft.input();
        for (int i = 0; i < n; ++i)
            input[i] = m_pending[start + i] * m_window[i];
        transform();
        start += n / 2;
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + start);
}

void ToneSearch::transform()
{
    const std::complex<float> *bins = m_fft.forwardReal();
    for (int b = m_firstBin; b <= m_lastBin; ++b) {
        const float power = std::norm(bins[b]);
        m_blockPower[b - m_firstBin] += power;
        m_blockSquares[b - m_firstBin] += power * power;
    }
    if (++m_transformsInBlock == m_transformsPerBlock)
        closeBlock();
}

void ToneSearch::closeBlock()
{
    std::vector<bool> steady(m_blockPower.size());
    const auto n = float(std::max(1, m_transformsInBlock));
    for (size_t b = 0; b < steady.size(); ++b) {
        const float mean = m_blockPower[b] / n;
        const float variance = m_blockSquares[b] / n - mean * mean;
        steady[b] = mean > 0 && m_transformsInBlock >= 4 && variance < SteadyVariation * mean * mean;
    }
    m_steady.push_back(std::move(steady));
    m_blocks.push_back(m_blockPower);
    std::fill(m_blockPower.begin(), m_blockPower.end(), 0.0f);
    std::fill(m_blockSquares.begin(), m_blockSquares.end(), 0.0f);
    m_transformsInBlock = 0;
}

// Mains hum is a comb of steady lines, each of which the strongest path
// would gladly follow: its harmonics are left out where they are steady, in
// a block or over the recording; a beacon keyed on a harmonic is not.
std::vector<std::vector<float>> ToneSearch::scoresWithoutHum(double binHz, ToneTrack &track) const
{
    const int bins = int(m_blockPower.size());
    std::vector<float> meanPower(bins, 0.0f);
    std::vector<float> steadyShare(bins, 0.0f);
    for (size_t k = 0; k < m_blocks.size(); ++k) {
        for (int b = 0; b < bins; ++b) {
            meanPower[b] += m_blocks[k][b] / float(m_blocks.size());
            steadyShare[b] += m_steady[k][b] ? 1.0f / float(m_blocks.size()) : 0.0f;
        }
    }
    track.humHz = FindMainsHum(meanPower, steadyShare, binHz, m_firstBin);
    const std::vector<bool> humBin = humBins(track.humHz, binHz);
    std::vector<std::vector<float>> scores(m_blocks.size());
    for (size_t k = 0; k < m_blocks.size(); ++k) {
        scores[k] = scoresOf(m_blocks[k]);
        for (int b = 0; b < bins; ++b) {
            if (humBin[b] && (m_steady[k][b] || steadyShare[b] >= SteadyShare))
                scores[k][b] = std::min(scores[k][b], 0.0f);
        }
    }
    return scores;
}

// The bins the hum's harmonics fall in; none without hum.
std::vector<bool> ToneSearch::humBins(double hum, double binHz) const
{
    const int bins = int(m_blockPower.size());
    std::vector<bool> humBin(bins, false);
    if (hum <= 0)
        return humBin;
    // A line between two bins leaks into the next ones too.
    const double width = std::max(HumWidthHz, HumWidthBins * binHz);
    for (int h = 1; h * hum <= HighestHz + width; ++h) {
        const int from = int(std::floor((h * hum - width) / binHz)) - m_firstBin;
        const int to = int(std::ceil((h * hum + width) / binHz)) - m_firstBin;
        for (int b = std::max(0, from); b <= std::min(bins - 1, to); ++b)
            humBin[b] = true;
    }
    return humBin;
}

// The tone along path, refined between bins; its bins and those beside it
// are taken out of scores, so that the next candidate is another signal,
// not this one's edge.
ToneTrack ToneSearch::followPath(const std::vector<int> &path, const ToneTrack &shape, double binHz,
                                 std::vector<std::vector<float>> &scores) const
{
    const int bins = int(m_blockPower.size());
    const int exclusion = int(std::ceil(CandidateSeparationHz / binHz));
    ToneTrack candidate = shape;
    candidate.hz.resize(path.size());
    for (size_t k = 0; k < path.size(); ++k) {
        candidate.hz[k] = (movingToneBin(m_blocks[k], path, k) + m_firstBin) * binHz;
        for (int b = std::max(0, path[k] - exclusion); b <= std::min(bins - 1, path[k] + exclusion); ++b)
            scores[k][b] = -1;
    }
    return candidate;
}

std::vector<ToneTrack> ToneSearch::finishCandidates(int count)
{
    // A short recording, or its tail, still counts when it holds a few transforms.
    if (m_transformsInBlock > m_transformsPerBlock / 4 || (m_blocks.empty() && m_transformsInBlock > 0))
        closeBlock();

    ToneTrack track;
    const int n = m_fft.size();
    const double binHz = m_rate / n;
    track.blockSeconds = m_transformsPerBlock * (n / 2) / m_rate;
    if (m_blocks.empty())
        return {track};

    std::vector<std::vector<float>> scores = scoresWithoutHum(binHz, track);
    const int maxStep = std::max(1, int(std::ceil(MaxDriftHzPerSecond * track.blockSeconds / binHz)));
    std::vector<ToneTrack> tracks;
    double strongest = 0;
    std::vector<int> first;
    for (int c = 0; c < count; ++c) {
        std::vector<int> path;
        const double total = strongestPath(scores, maxStep, path);
        if (c == 0) {
            strongest = total;
            first = path;
        } else if (!(total >= LeastCandidateShare * strongest) || !loudEnough(path, first)) {
            break;
        }
        tracks.push_back(followPath(path, track, binHz, scores));
    }
    return tracks;
}

// A candidate is a signal of its own when it is not far under the strongest
// in most blocks: the keying's sidebands and a codec's leftovers are, even
// where a noiseless recording lifts them far over its floor.
bool ToneSearch::loudEnough(const std::vector<int> &path, const std::vector<int> &strongest) const
{
    std::vector<float> ratios(path.size());
    for (size_t k = 0; k < path.size(); ++k)
        ratios[k] = m_blocks[k][path[k]]
                / std::max(m_blocks[k][strongest[k]], std::numeric_limits<float>::min());
    const auto middle = ratios.begin() + ptrdiff_t(ratios.size() / 2);
    std::nth_element(ratios.begin(), middle, ratios.end());
    return *middle >= LeastCandidatePower;
}

ToneTrack ToneSearch::finish()
{
    std::vector<ToneTrack> tracks = finishCandidates(1);
    return tracks.front();
}

double FindMainsHum(const std::vector<float> &power, const std::vector<float> &steadyShare, double binHz,
                    int firstBin)
{
    const int bins = int(power.size());
    if (bins < 3)
        return 0;
    const std::vector<float> scores = scoresOf(power);
    // A harmonic is there when a steady line stands out of the floor within a
    // bin of where it should be.
    const auto harmonicAt = [&](double hz) {
        const int centre = int(std::lround(hz / binHz)) - firstBin;
        for (int b = centre - 1; b <= centre + 1; ++b) {
            if (b >= 0 && b < bins && steadyShare[b] >= SteadyShare && scores[b] > 2)
                return true;
        }
        return false;
    };
    double found = 0;
    int most = 0;
    for (const double mains : MainsFrequencies) {
        const double step = std::max(0.01, binHz / 3000 / 2);
        for (double f = mains * (1 - MainsTolerance); f <= mains * (1 + MainsTolerance); f += step) {
            int count = 0;
            for (int h = int(std::ceil(ToneSearch::LowestHz / f)); h * f <= ToneSearch::HighestHz; ++h)
                count += harmonicAt(h * f) ? 1 : 0;
            if (count > most) {
                most = count;
                found = f;
            }
        }
    }
    if (most < LeastHumHarmonics)
        return 0;
    // Many frequencies find the same harmonics within a bin; the mains is
    // the one whose harmonics fall where the power is, the highest of them
    // telling it to a hundredth of a hertz.
    const auto powerNear = [&](double hz) {
        const double at = hz / binHz - firstBin;
        const auto b = int(std::floor(at));
        if (b < 0 || b + 1 >= bins)
            return 0.0;
        const double t = at - b;
        return (1 - t) * std::log(power[b] + 1e-30) + t * std::log(power[b + 1] + 1e-30);
    };
    double best = -1e300;
    double refined = found;
    const double step = binHz / ToneSearch::HighestHz / 4;
    for (double f = found - binHz / 3; f <= found + binHz / 3; f += step) {
        double sum = 0;
        for (int h = int(std::ceil(ToneSearch::LowestHz / f)); h * f <= ToneSearch::HighestHz; ++h) {
            if (harmonicAt(h * found))
                sum += powerNear(h * f);
        }
        if (sum > best) {
            best = sum;
            refined = f;
        }
    }
    return refined;
}

} // namespace vornak::dsp
