// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

#include <vector>

struct sf_private_tag;

namespace vornak {

// Everything a listening run hears, kept as a recording, so that a pass
// decoded live can be decoded again later, by this program or another:
// FLAC (16-bit, mono) at the source's rate, or WAV for a rate FLAC cannot
// hold (above 655,350 Hz). The rate is rounded to a whole hertz, which a
// recording needs; half a hertz is nothing to the decoder.
class HeardAudioRecorder
{
public:
    HeardAudioRecorder() = default;
    ~HeardAudioRecorder();
    HeardAudioRecorder(const HeardAudioRecorder &) = delete;
    HeardAudioRecorder &operator=(const HeardAudioRecorder &) = delete;

    // "listen-20261214T004012Z.flac" (or .wav) in folder, which is made when
    // missing; false, and why, when the file cannot be made. An existing file
    // of that name is never overwritten.
    bool open(const QString &folder, const QDateTime &startUtc, double rate, QString *why);
    // false once a write has failed (a full disk); why says it the first
    // time only, and everything later is left out, so a caller says it once
    // and goes on listening.
    bool write(const float *samples, long long count, QString *why);
    // Finishes the file, so that it can be read to its end; what was written
    // before a failure stays readable.
    void close();

    bool isOpen() const { return m_file != nullptr; }
    bool failed() const { return m_failed; }
    QString path() const { return m_path; }

    // The name a run that began at startUtc gives its recording.
    static QString fileName(const QDateTime &startUtc, bool flac);

private:
    sf_private_tag *m_file = nullptr;
    QString m_path;
    bool m_failed = false;
    std::vector<float> m_clipped;
};

} // namespace vornak
