// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyerlearning.h"

#include "keyinglevels.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>
#include <vector>

namespace vornak::dsp {

namespace {

// The key-down level is the quantile of the half-dot sums within a second
// or so; the keying holds marks about half of the time.
constexpr double TimingLevelSeconds = 0.5;
constexpr double KeyDownQuantile = 0.85;
// Runs shorter than this many dots are noise or a click, not keying.
constexpr double ShortestRunDots = 0.3;
// Longer gaps are pauses of the text, not word gaps.
constexpr double LongestGapDots = 24;
constexpr double LongestMarkDots = 6;
// Each kind of mark and gap must be seen this often before its median says
// anything of the keyer.
constexpr std::size_t LeastDots = 20;
constexpr std::size_t LeastDashes = 20;
constexpr std::size_t LeastMarkGaps = 20;
constexpr std::size_t LeastCharGaps = 10;
constexpr std::size_t LeastWordGaps = 5;
// A length this close to a whole number of dots, or within this many of its
// standard errors, is taken as that number: a mark or the gap inside a
// character must be close, as a slot one dot long must lie wholly on it; a
// longer gap only moves the grid a little, which the frame's own grid
// follows. Dot, dash, the three gaps.
// A fast fade cuts the ends of dashes short and lengthens the gaps it ends
// a character or word in, so those are measured off by more in fading; a
// keyer whose dashes and gaps are that little off whole dots is far rarer.
constexpr double WholeDotTolerance[] = {0.05, 0.35, 0.05, 0.3, 0.65};
constexpr double MeasurementErrors = 3;
// Those wide tolerances are for gaps whose lengths the fading or the noise
// spread widely. A gap a keyer holds to a hair is off whole dots by what it
// is off: over the 23 word gaps of a frame, 0.12 dot each moves the last
// digits off their slots. A gap off by more than its own spread, and by
// more than this, is not whole.
constexpr double SteadyGapTolerance = 0.1;
// How much lighter than a whole dot a mark may be keyed and still be read on
// whole dots.
constexpr double LightestWeighting = 0.25;
// Gaps inside a character are under this many dots, the others over it.
constexpr double ShortGapDots = 2;
constexpr double DefaultWordGapSplit = 5;
// Gaps within this ratio of each other count as one length when the most
// common is sought; those under this share of it are not character gaps.
constexpr double CommonGapWidth = 1.1;
constexpr double LeastCharGapShare = 0.75;
// Each length of a keyer varies this little, as a share of it, even in
// noise that blurs its edges.
constexpr double LargestSpread = 0.3;

struct Runs {
    std::vector<double> marks; // in dots
    std::vector<double> gaps;
};

enum class Key { Up, Down, Quiet };
using KeyRun = std::pair<Key, double>; // and its length in steps

// Key-down where the sum over half a dot reaches half the amplitude it has
// on a mark: the window crosses that level when it lies half over the mark,
// so a run measures the mark's own length at any signal level. The full
// level is read off the same sums nearby: they lie wholly on marks often
// enough that a high quantile of them is the key-down level. Where the
// beacon does not key, the same rule would measure runs of noise.
std::vector<KeyRun> keyRuns(const KeyingLevels &levels, std::size_t from, std::size_t to,
                            const KeyingActivity &activity)
{
    std::vector<float> energies(to - from);
    for (std::size_t i = from; i < to; ++i) {
        const double half = levels.dotStepsAt(double(i)) / 2;
        energies[i - from] = levels.energyOver(double(i) - half / 2, half);
    }
    const auto span = std::size_t(std::max(1.0, TimingLevelSeconds * levels.rate()));
    std::vector<float> sample;
    std::vector<KeyRun> runs;
    float threshold = 0;
    for (std::size_t i = 0; i < energies.size(); ++i) {
        if (i % span == 0) {
            const std::size_t first = i > span ? i - span : 0;
            const std::size_t last = std::min(energies.size(), i + 2 * span);
            sample.assign(energies.begin() + std::ptrdiff_t(first), energies.begin() + std::ptrdiff_t(last));
            const auto at = sample.begin() + std::ptrdiff_t(double(sample.size() - 1) * KeyDownQuantile);
            std::nth_element(sample.begin(), at, sample.end());
            // Half the amplitude is a quarter of the energy.
            threshold = *at / 4;
        }
        const Key key = !activity.keyedAt(from + i) ? Key::Quiet
                : energies[i] > threshold           ? Key::Down
                                                    : Key::Up;
        if (runs.empty() || runs.back().first != key)
            runs.emplace_back(key, 0.0);
        runs.back().second += 1;
    }
    return runs;
}

Runs measuredRuns(const KeyingLevels &levels, std::size_t from, std::size_t to,
                  const KeyingActivity &activity)
{
    const std::vector<KeyRun> raw = keyRuns(levels, from, to, activity);
    std::vector<KeyRun> merged;
    const double dot = levels.dotStepsAt(double(from + to) / 2);
    for (const KeyRun &run : raw) {
        if (!merged.empty() && (run.second < ShortestRunDots * dot || merged.back().first == run.first)) {
            merged.back().second += run.second;
            continue;
        }
        merged.push_back(run);
    }
    Runs runs;
    // The first and last runs are cut by the stretch's ends, and those
    // beside a quiet stretch by it.
    for (std::size_t k = 1; k + 1 < merged.size(); ++k) {
        if (merged[k - 1].first == Key::Quiet || merged[k + 1].first == Key::Quiet)
            continue;
        const double dots = merged[k].second / dot;
        if (merged[k].first == Key::Down && dots <= LongestMarkDots)
            runs.marks.push_back(dots);
        else if (merged[k].first == Key::Up && dots <= LongestGapDots)
            runs.gaps.push_back(dots);
    }
    return runs;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

struct Cluster {
    double median = 0; // the middle half's mean
    double spread = 0; // a standard deviation, from the median absolute deviation
    double error = 0; // the standard error of the median
    std::size_t count = 0;
};

// The mean of the middle half: steps are whole, so a median stays on them
// where a mean does not, and a frame adds up hundreds of lengths.
double middleMean(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t from = values.size() / 4;
    const std::size_t to = std::max(from + 1, values.size() - values.size() / 4);
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += values[i];
    return sum / double(to - from);
}

Cluster clusterOf(const std::vector<double> &values)
{
    Cluster cluster;
    cluster.count = values.size();
    cluster.median = middleMean(values);
    std::vector<double> deviations(values.size());
    std::transform(values.begin(), values.end(), deviations.begin(),
                   [&cluster](double v) { return std::abs(v - cluster.median); });
    // The median absolute deviation of a normal law is 0.6745 sigma; the
    // median of n values varies by 1.2533 sigma / sqrt(n).
    const double sigma = median(deviations) / 0.6745;
    cluster.spread = sigma;
    cluster.error = values.empty() ? 1.0 : 1.2533 * sigma / std::sqrt(double(values.size()));
    return cluster;
}

struct CommonGap {
    double length = 0;
    std::size_t count = 0; // of the gaps within a tenth of it
};

// The most common of the sorted gaps, within a tenth of itself.
CommonGap mostCommonGap(const std::vector<double> &sorted)
{
    std::size_t bestFirst = 0;
    std::size_t bestCount = 0;
    std::size_t last = 0;
    for (std::size_t first = 0; first < sorted.size(); ++first) {
        last = std::max(last, first);
        while (last < sorted.size() && sorted[last] < sorted[first] * CommonGapWidth)
            ++last;
        if (last - first > bestCount) {
            bestCount = last - first;
            bestFirst = first;
        }
    }
    return {sorted[bestFirst + bestCount / 2], bestCount};
}

// The character gap among the sorted gaps over the short ones: the most
// common, as the beacon's text has more of those than of any other; but
// fading and noise blur lengths by about as much whatever their length,
// so a tenth of a word gap can hold more of them than a tenth of a
// character gap does. A gap under it nearly as common is the character gap.
double commonCharGap(const std::vector<double> &sorted)
{
    const CommonGap common = mostCommonGap(sorted);
    const std::vector<double> below(
            sorted.begin(),
            std::lower_bound(sorted.begin(), sorted.end(), LeastCharGapShare * common.length));
    if (below.empty())
        return common.length;
    const CommonGap lower = mostCommonGap(below);
    return 2 * lower.count >= common.count ? lower.length : common.length;
}

struct GapSplit {
    double split = DefaultWordGapSplit;
    double common = 0; // the character gap, as commonCharGap() finds it
};

// Where the gaps of a character end and those between characters begin: of
// the gaps that are neither the short ones inside a character nor pauses,
// the split into two groups each as tight as can be, on a scale of ratios
// (Otsu's rule), so that a Farnsworth keyer's wide gaps find their place.
// Noise read as marks in long gaps breaks them into pieces of every length;
// where those outnumber the word gaps they would take the split, so the
// gaps well under the character gap are left out first.
GapSplit charWordSplit(std::vector<double> gaps)
{
    std::erase_if(gaps, [](double g) { return g < ShortGapDots; });
    if (gaps.empty())
        return {};
    std::sort(gaps.begin(), gaps.end());
    const double common = commonCharGap(gaps);
    std::erase_if(gaps, [common](double g) { return g < LeastCharGapShare * common; });
    if (gaps.size() < 2)
        return {DefaultWordGapSplit, common};
    std::vector<double> logs(gaps.size());
    std::transform(gaps.begin(), gaps.end(), logs.begin(), [](double g) { return std::log(g); });
    double total = 0;
    for (const double v : logs)
        total += v;
    double below = 0;
    double best = -1;
    double split = DefaultWordGapSplit;
    const auto n = double(logs.size());
    for (std::size_t i = 0; i + 1 < logs.size(); ++i) {
        below += logs[i];
        const double k = double(i + 1);
        const double between = k * (n - k) * std::pow(below / k - (total - below) / (n - k), 2);
        if (logs[i + 1] > logs[i] && between > best) {
            best = between;
            split = std::sqrt(gaps[i] * gaps[i + 1]);
        }
    }
    return {split, common};
}

// The values below, between and above the thresholds, the thresholds moved
// halfway between the medians until they settle.
std::vector<Cluster> clustersOf(const std::vector<double> &values, std::vector<double> thresholds)
{
    const std::size_t k = thresholds.size() + 1;
    std::vector<Cluster> clusters(k);
    for (int round = 0; round < 8; ++round) {
        std::vector<std::vector<double>> groups(k);
        for (const double v : values) {
            const auto g = std::size_t(std::upper_bound(thresholds.begin(), thresholds.end(), v)
                                       - thresholds.begin());
            groups[g].push_back(v);
        }
        bool empty = false;
        for (std::size_t g = 0; g < k; ++g) {
            clusters[g] = clusterOf(groups[g]);
            empty = empty || groups[g].empty();
        }
        if (empty)
            break;
        for (std::size_t t = 0; t + 1 < k; ++t)
            thresholds[t] = (clusters[t].median + clusters[t + 1].median) / 2;
    }
    return clusters;
}

// The pieces of gaps broken by noise read as marks would pull the character
// and word gaps down: the character gap is measured again without those
// well under it, and the word gap's length is that of the most common word
// gaps, its spread still that of all of them.
void measureAgainWithoutPieces(std::vector<Cluster> &gaps, const std::vector<double> &runs,
                               double commonCharGap)
{
    const double upper = (gaps[1].median + gaps[2].median) / 2;
    std::vector<double> charGaps;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(charGaps),
                 [&](double g) { return g >= LeastCharGapShare * commonCharGap && g < upper; });
    if (charGaps.size() >= LeastCharGaps)
        gaps[1] = clusterOf(charGaps);
    std::vector<double> wordGaps;
    std::copy_if(runs.begin(), runs.end(), std::back_inserter(wordGaps),
                 [upper](double g) { return g >= upper; });
    if (wordGaps.empty())
        return;
    std::sort(wordGaps.begin(), wordGaps.end());
    const double common = mostCommonGap(wordGaps).length;
    std::erase_if(wordGaps,
                  [common](double g) { return std::abs(std::log(g / common)) > std::log(CommonGapWidth); });
    if (wordGaps.size() >= LeastWordGaps) {
        const Cluster near = clusterOf(wordGaps);
        gaps[2].median = near.median;
        gaps[2].error = near.error;
    }
}

// Whether a measured length is the given one, within what measuring it
// leaves uncertain.
bool within(const Cluster &cluster, double length, double tolerance)
{
    return std::abs(cluster.median - length) <= std::max(tolerance, MeasurementErrors * cluster.error);
}

// A gap between characters or words as whole dots: the widening a light
// keyer gives every gap (its marks are that much shorter) taken off first,
// as the lattice's whole marks take it back.
bool wholeGap(const Cluster &cluster, double widening, double tolerance)
{
    Cluster gap = cluster;
    gap.median -= widening;
    const double deviation = std::abs(gap.median - std::round(gap.median));
    return within(gap, std::round(gap.median), tolerance)
            && deviation <= std::max(SteadyGapTolerance, cluster.spread);
}

bool plausible(const KeyingTiming &t)
{
    return t.dot >= 0.6 && t.dot <= 1.5 && t.markGap >= 0.5 && t.markGap <= 1.5 && t.dash >= 2.2 * t.dot
            && t.dash <= 4.5 * t.dot && t.charGap >= 1.8 * t.markGap && t.charGap <= 10
            && t.wordGap >= 1.4 * t.charGap && t.wordGap <= 20;
}

// Lengths near whole dots are made whole; the others need cells of a
// quarter of a dot. A whole length must be close: the lattice adds up
// several hundred of them over a frame without a slip. A keyer that keys
// its marks a little light, each mark shorter and the gap after it that much
// longer, keeps its marks on whole dots: slots of a dot lie wholly in its
// gaps, and nearly wholly on its marks. One that keys heavy does not, as no
// slot of a dot fits in its gaps.
KeyingTiming onCells(KeyingTiming t, const std::vector<Cluster> &c)
{
    const auto period = [](const Cluster &mark, const Cluster &gap) {
        return Cluster{mark.median + gap.median, 0, std::hypot(mark.error, gap.error), 0};
    };
    const Cluster dotPeriod = period(c[0], c[2]);
    const Cluster dashPeriod = period(c[1], c[2]);
    const double gap = std::round(t.markGap);
    const double widening = t.markGap - gap;
    const bool light = t.markGap >= gap - WholeDotTolerance[2]
            && t.dot <= std::round(t.dot) + WholeDotTolerance[0]
            && t.dot >= std::round(t.dot) - LightestWeighting;
    const bool whole = light && within(dotPeriod, std::round(dotPeriod.median), WholeDotTolerance[0])
            && within(dashPeriod, std::round(dashPeriod.median), WholeDotTolerance[1])
            && wholeGap(c[3], widening, WholeDotTolerance[3])
            && wholeGap(c[4], widening, WholeDotTolerance[4]);
    if (whole) {
        t.markGap = gap;
        t.dot = std::round(dotPeriod.median) - gap;
        t.dash = std::round(dashPeriod.median) - gap;
        t.charGap = std::round(t.charGap - widening);
        t.wordGap = std::round(t.wordGap - widening);
        t.cellsPerDot = 1;
    } else {
        t.cellsPerDot = 4;
    }
    return t;
}

} // namespace

KeyingTiming LearnKeyingTiming(const KeyingLevels &levels, std::size_t from, std::size_t to,
                               const KeyingActivity &activity)
{
    to = std::min(to, levels.size());
    if (from >= to)
        return {};
    const Runs runs = measuredRuns(levels, from, to, activity);
    const std::vector<Cluster> marks = clustersOf(runs.marks, {2.0});
    const GapSplit split = charWordSplit(runs.gaps);
    std::vector<Cluster> gaps = clustersOf(runs.gaps, {ShortGapDots, split.split});
    measureAgainWithoutPieces(gaps, runs.gaps, split.common);
    if (marks[0].count < LeastDots || marks[1].count < LeastDashes || gaps[0].count < LeastMarkGaps
        || gaps[1].count < LeastCharGaps || gaps[2].count < LeastWordGaps)
        return {};
    KeyingTiming timing;
    timing.dot = marks[0].median;
    timing.dash = marks[1].median;
    timing.markGap = gaps[0].median;
    timing.charGap = gaps[1].median;
    timing.wordGap = gaps[2].median;
    const std::vector<Cluster> clusters = {marks[0], marks[1], gaps[0], gaps[1], gaps[2]};
    // Keying has lengths; noise has runs of every length.
    const bool tight = std::all_of(clusters.begin(), clusters.end(),
                                   [](const Cluster &c) { return c.spread <= LargestSpread * c.median; });
    if (!tight || !plausible(timing))
        return {};
    const KeyingTiming whole = onCells(timing, clusters);
    // Within what measuring leaves uncertain of the textbook, it is the
    // textbook: a keyer that follows it keeps the lattice it always had.
    return whole == KeyingTiming() ? KeyingTiming() : whole;
}

} // namespace vornak::dsp
