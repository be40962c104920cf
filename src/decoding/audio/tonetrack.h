// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "fft.h"

#include <vector>

namespace vornak::dsp {

// The beacon's tone over a recording: one frequency per block of a few
// seconds, read between as a straight line.
struct ToneTrack {
    double blockSeconds = 0;
    std::vector<double> hz; // at the middle of each block
    double humHz = 0; // the mains hum the recording carries, 0 for none

    double at(double seconds) const;
};

// Finds the tone between 200 and 3,000 Hz without being told where it is, and
// follows it as the receiver drifts. Each block keeps its averaged spectrum;
// the track is then the path through the blocks that is strongest overall
// with small steps only, so a fade, a gap in the keying or a weaker signal
// beside ours does not pull it away.
class ToneSearch
{
public:
    explicit ToneSearch(double sampleRate);

    void feed(const float *samples, long long count);
    ToneTrack finish();
    // Up to count tracks, strongest first: a carrier beside the beacon, or a
    // stronger station, may take the strongest path, so the caller chooses
    // by what each one decodes. A recording with nothing in it gives one
    // track without blocks.
    std::vector<ToneTrack> finishCandidates(int count);

    static constexpr double LowestHz = 200;
    static constexpr double HighestHz = 3000;

private:
    void transform();
    void closeBlock();
    bool loudEnough(const std::vector<int> &path, const std::vector<int> &strongest) const;
    std::vector<std::vector<float>> scoresWithoutHum(double binHz, ToneTrack &track) const;
    std::vector<bool> humBins(double hum, double binHz) const;
    ToneTrack followPath(const std::vector<int> &path, const ToneTrack &shape, double binHz,
                         std::vector<std::vector<float>> &scores) const;

    double m_rate;
    Fft m_fft;
    std::vector<float> m_window;
    std::vector<float> m_pending; // samples not yet transformed
    int m_firstBin;
    int m_lastBin;
    int m_transformsPerBlock;
    int m_transformsInBlock = 0;
    std::vector<float> m_blockPower;
    std::vector<float> m_blockSquares; // of each transform's power, per bin
    std::vector<std::vector<float>> m_blocks; // power per bin, per block
    std::vector<std::vector<bool>> m_steady; // per bin, per block: a carrier that is never keyed
};

// Mains hum in a recording: the frequency whose harmonics stand as steady
// lines between 200 and 3,000 Hz, near 50 or 60 Hz; 0 when there is none.
// steady[b] says whether bin b (of binHz, from firstBin) held a steady line
// in most of the recording, power[b] its mean power.
double FindMainsHum(const std::vector<float> &power, const std::vector<float> &steadyShare, double binHz,
                    int firstBin);

} // namespace vornak::dsp
