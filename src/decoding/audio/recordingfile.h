// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "beacondecoder.h"

#include <QByteArrayView>
#include <QString>

struct sf_private_tag;
struct SF_INFO;

namespace vornak {

// Whether a file's first bytes are those of a recording (WAV, FLAC, OGG,
// MP3, AIFF, AU, CAF, W64) rather than a log: known by content, never by
// name, so that a log called pass.wav stays a log.
bool LooksLikeRecording(QByteArrayView head);
inline constexpr int RecordingHeadBytes = 16;

// Whether a file's name ends as recordings' names do (.wav, .flac, .ogg,
// .oga, .opus, .mp3, in any case). Only for what to say about a file that
// turned out to be no recording: the content decides how it is read.
bool NamedLikeRecording(const QString &path);
inline constexpr int LowestSampleRate = 4000;
inline constexpr int HighestSampleRate = 384000;

// The decoding libraries under libsndfile print their own warnings on
// standard error (libmpg123: "Warning: Xing stream size off ..."). A
// command-line program, whose standard error is the user's, turns them off;
// it is process-wide, so a program with other threads writing there leaves
// them on.
void SilenceLibraryMessages(bool silence);

// A recording read through libsndfile, its channels averaged into one. A
// read that fails half-way ends the recording there, so the frames before
// the damage are kept; damage() says where it was.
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

    // Empty while the recording read well; else what went wrong and where,
    // or how much shorter it is than its header says.
    QString damage() const;

private:
    void checkWavSizes(int descriptor, SF_INFO &info);
    bool reopenAsRaw(int descriptor, SF_INFO &info);
    long long readFrames(float *buffer, long long maxSamples);
    bool reopen();

    sf_private_tag *m_file = nullptr;
    int m_descriptor = -1;
    bool m_raw = false; // a WAV whose header sizes were left at 0
    double m_rate = 0;
    long long m_frames = -1;
    long long m_declaredFrames = -1; // a cut WAV's length as its header gives it
    bool m_lengthExact = false; // an MP3's length is the encoder's estimate
    int m_channels = 1;
    std::vector<float> m_interleaved;
    long long m_position = 0;
    long long m_furthest = 0; // the most samples any pass delivered
    long long m_failedAt = -1;
    QString m_failure;
};

} // namespace vornak
