// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingfile.h"

#include <sndfile.h>

#include <unistd.h>

#include <algorithm>

namespace vornak {

namespace {

bool startsWith(QByteArrayView head, QByteArrayView magic, qsizetype at = 0)
{
    return head.size() >= at + magic.size() && head.sliced(at, magic.size()) == magic;
}

// An MPEG audio frame header: eleven set sync bits, a valid version, layer
// II or III, a valid bit rate and sample rate. Layer I is left out: its
// header without a check sum begins FF FE, which is how a UTF-16 log begins.
bool mpegFrameHeader(QByteArrayView head)
{
    if (head.size() < 3)
        return false;
    const auto b0 = static_cast<unsigned char>(head[0]);
    const auto b1 = static_cast<unsigned char>(head[1]);
    const auto b2 = static_cast<unsigned char>(head[2]);
    const int layer = (b1 >> 1) & 0x3; // 1: III, 2: II, 3: I
    return b0 == 0xFF && (b1 & 0xE0) == 0xE0 && (b1 & 0x18) != 0x08 && (layer == 1 || layer == 2)
            && (b2 >> 4) != 0xF && ((b2 >> 2) & 0x3) != 0x3;
}

} // namespace

bool LooksLikeRecording(QByteArrayView head)
{
    return (startsWith(head, "RIFF") && startsWith(head, "WAVE", 8)) || startsWith(head, "RF64")
            || startsWith(head, "fLaC") || startsWith(head, "OggS") || startsWith(head, "ID3")
            || (startsWith(head, "FORM") && (startsWith(head, "AIFF", 8) || startsWith(head, "AIFC", 8)))
            || startsWith(head, ".snd") || startsWith(head, "caff") || startsWith(head, "riff")
            || mpegFrameHeader(head);
}

RecordingFile::~RecordingFile()
{
    if (m_file)
        sf_close(m_file);
}

bool RecordingFile::open(int descriptor, QString *reason)
{
    // The caller may have read ahead on the descriptor to look at its head.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        if (reason)
            *reason = QStringLiteral("cannot seek in the file");
        return false;
    }
    SF_INFO info{};
    m_file = sf_open_fd(descriptor, SFM_READ, &info, SF_FALSE);
    if (!m_file) {
        if (reason)
            *reason = QString::fromLocal8Bit(sf_strerror(nullptr));
        return false;
    }
    if (info.channels <= 0) {
        if (reason)
            *reason = QStringLiteral("the recording has no channels");
        return false;
    }
    // The decoder's transforms grow with the rate; a header claiming a rate
    // no sound card records must not make it ask for gigabytes.
    if (info.samplerate < LowestSampleRate || info.samplerate > HighestSampleRate) {
        if (reason) {
            *reason = QStringLiteral("a sample rate of %1 Hz is not supported (%2 to %3 Hz are)")
                              .arg(info.samplerate)
                              .arg(LowestSampleRate)
                              .arg(HighestSampleRate);
        }
        return false;
    }
    m_rate = info.samplerate;
    m_channels = info.channels;
    // Some containers (MP3 among them) cannot say their length for sure.
    m_frames = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    return true;
}

long long RecordingFile::read(float *buffer, long long maxSamples)
{
    if (!m_file)
        return -1;
    if (m_channels == 1) {
        const sf_count_t got = sf_readf_float(m_file, buffer, maxSamples);
        return sf_error(m_file) != SF_ERR_NO_ERROR ? -1 : got;
    }
    m_interleaved.resize(size_t(maxSamples) * size_t(m_channels));
    const sf_count_t got = sf_readf_float(m_file, m_interleaved.data(), maxSamples);
    if (sf_error(m_file) != SF_ERR_NO_ERROR)
        return -1;
    // A channel left silent by the recorder only halves the level, which the
    // decoder sets for itself.
    for (sf_count_t i = 0; i < got; ++i) {
        float sum = 0;
        for (int c = 0; c < m_channels; ++c)
            sum += m_interleaved[size_t(i) * m_channels + c];
        buffer[i] = sum / float(m_channels);
    }
    return got;
}

bool RecordingFile::rewind()
{
    return m_file && sf_seek(m_file, 0, SEEK_SET) == 0;
}

QString RecordingFile::errorString() const
{
    return QString::fromLocal8Bit(sf_strerror(m_file));
}

} // namespace vornak
