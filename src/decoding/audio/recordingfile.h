// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacondecoder.h"

#include <QByteArrayView>
#include <QString>

struct sf_private_tag;

namespace vornak {

// Whether a file's first bytes are those of a recording (WAV, FLAC, OGG,
// MP3, AIFF, AU, CAF, W64) rather than a log: known by content, never by
// name, so that a log called pass.wav stays a log.
bool LooksLikeRecording(QByteArrayView head);
inline constexpr int RecordingHeadBytes = 16;
inline constexpr int LowestSampleRate = 4000;
inline constexpr int HighestSampleRate = 384000;

// A recording read through libsndfile, its channels averaged into one.
class RecordingFile final : public SampleSource
{
public:
    RecordingFile() = default;
    ~RecordingFile() override;
    RecordingFile(const RecordingFile &) = delete;
    RecordingFile &operator=(const RecordingFile &) = delete;

    // Reads from an open descriptor, which stays the caller's. On failure
    // reason holds the library's word for it.
    bool open(int descriptor, QString *reason);

    double sampleRate() const override { return m_rate; }
    long long totalSamples() const override { return m_frames; }
    long long read(float *buffer, long long maxSamples) override;
    bool rewind() override;

    // Why the latest read failed.
    QString errorString() const;

private:
    sf_private_tag *m_file = nullptr;
    double m_rate = 0;
    long long m_frames = -1;
    int m_channels = 1;
    std::vector<float> m_interleaved;
};

} // namespace vornak
