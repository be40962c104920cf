// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingfile.h"

#include <QStringList>

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include <cstring>
#include <optional>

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

bool NamedLikeRecording(const QString &path)
{
    static const QStringList suffixes{QStringLiteral(".wav"),  QStringLiteral(".flac"),
                                      QStringLiteral(".ogg"),  QStringLiteral(".oga"),
                                      QStringLiteral(".opus"), QStringLiteral(".mp3")};
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&path](const QString &suffix) { return path.endsWith(suffix, Qt::CaseInsensitive); });
}

RecordingFile::~RecordingFile()
{
    if (m_file)
        sf_close(m_file);
}

namespace {

// At most this many interleaved samples are held, whatever the channel
// count a header claims.
constexpr long long InterleavedLimit = 1 << 16;

quint32 littleEndian32(const unsigned char *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

struct WavData {
    long long start = 0; // after the header of its "data" chunk
    long long declared = 0; // the bytes its header gives
    long long present = 0; // the bytes the file holds from start on
};

// A WAV's "data" chunk; nothing when the chunks do not lead there within
// the file.
std::optional<WavData> wavData(int descriptor)
{
    struct stat st {};
    if (::fstat(descriptor, &st) != 0)
        return std::nullopt;
    long long at = 12;
    for (int chunk = 0; chunk < 64 && at + 8 <= st.st_size; ++chunk) {
        unsigned char header[8];
        if (::pread(descriptor, header, sizeof header, off_t(at)) != sizeof header)
            return std::nullopt;
        const quint32 size = littleEndian32(header + 4);
        if (std::memcmp(header, "data", 4) == 0)
            return WavData{at + 8, size, st.st_size - (at + 8)};
        at += 8 + (long long)size + (size & 1);
    }
    return std::nullopt;
}

std::atomic<bool> librariesSilenced = false;

// Standard error goes to /dev/null while a library call runs.
class LibraryCall
{
public:
    LibraryCall()
    {
        if (!librariesSilenced)
            return;
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (m_saved >= 0 && sink >= 0)
            ::dup2(sink, STDERR_FILENO);
        if (sink >= 0)
            ::close(sink);
    }
    ~LibraryCall()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
    }
    LibraryCall(const LibraryCall &) = delete;
    LibraryCall &operator=(const LibraryCall &) = delete;

private:
    int m_saved = -1;
};

QString timeText(double seconds)
{
    const long long whole = (long long)seconds;
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

void SilenceLibraryMessages(bool silence)
{
    librariesSilenced = silence;
}

bool RecordingFile::open(int descriptor, QString *reason)
{
    // The caller may have read ahead on the descriptor to look at its head.
    if (::lseek(descriptor, 0, SEEK_SET) != 0) {
        if (reason)
            *reason = QStringLiteral("cannot seek in the file");
        return false;
    }
    m_descriptor = descriptor;
    const LibraryCall call;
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
    if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV)
        checkWavSizes(descriptor, info);
    // Some containers (MP3 among them) cannot say their length for sure.
    m_frames = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    m_lengthExact = (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG;
    return true;
}

void RecordingFile::checkWavSizes(int descriptor, SF_INFO &info)
{
    const std::optional<WavData> data = wavData(descriptor);
    if (!data)
        return;
    // A recorder killed before it closed the file leaves its sizes at 0; the
    // samples run to the end of the file.
    if (info.frames == 0 && data->present > 0) {
        reopenAsRaw(descriptor, info);
        return;
    }
    // libsndfile takes what a cut file holds for the whole of it.
    if (data->declared > data->present && data->present > 0 && info.frames > 0)
        m_declaredFrames = (long long)(double(info.frames) * double(data->declared) / double(data->present));
}

bool RecordingFile::reopenAsRaw(int descriptor, SF_INFO &info)
{
    const std::optional<WavData> data = wavData(descriptor);
    if (!data || ::lseek(descriptor, 0, SEEK_SET) != 0)
        return false;
    SF_INFO raw{};
    raw.samplerate = info.samplerate;
    raw.channels = info.channels;
    raw.format = SF_FORMAT_RAW | (info.format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    SNDFILE *file = sf_open_fd(descriptor, SFM_READ, &raw, SF_FALSE);
    if (!file)
        return false;
    sf_count_t offset = data->start;
    if (sf_command(file, SFC_SET_RAW_START_OFFSET, &offset, sizeof offset) != 0) {
        sf_close(file);
        return false;
    }
    SF_INFO measured{};
    sf_command(file, SFC_GET_CURRENT_SF_INFO, &measured, sizeof measured);
    if (m_file)
        sf_close(m_file);
    m_file = file;
    m_raw = true;
    info.frames = measured.frames;
    return true;
}

long long RecordingFile::readFrames(float *buffer, long long maxSamples)
{
    if (m_channels == 1)
        return sf_readf_float(m_file, buffer, maxSamples);
    const long long perRead = std::max(1LL, InterleavedLimit / m_channels);
    m_interleaved.resize(size_t(perRead) * size_t(m_channels));
    long long done = 0;
    while (done < maxSamples) {
        const sf_count_t got
                = sf_readf_float(m_file, m_interleaved.data(), std::min(perRead, maxSamples - done));
        // A channel left silent by the recorder only halves the level, which
        // the decoder sets for itself.
        for (sf_count_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < m_channels; ++c)
                sum += m_interleaved[size_t(i) * m_channels + c];
            buffer[done + i] = sum / float(m_channels);
        }
        done += got;
        if (got == 0 || sf_error(m_file) != SF_ERR_NO_ERROR)
            break;
    }
    return done;
}

long long RecordingFile::read(float *buffer, long long maxSamples)
{
    if (!m_file)
        return -1;
    if (m_failedAt >= 0 && m_position >= m_failedAt)
        return 0;
    const LibraryCall call;
    long long got = readFrames(buffer, maxSamples);
    if (sf_error(m_file) != SF_ERR_NO_ERROR) {
        // What came before the damage is kept; the recording ends there.
        if (m_failedAt < 0) {
            m_failedAt = m_position + got;
            m_failure = errorString();
        }
        got = std::min(got, m_failedAt - m_position);
    }
    m_position += got;
    m_furthest = std::max(m_furthest, m_position);
    return got;
}

bool RecordingFile::rewind()
{
    if (!m_file)
        return false;
    const LibraryCall call;
    // A decoder that lost its way in damage may not seek back; opened
    // afresh, it reads from the start again.
    if (sf_seek(m_file, 0, SEEK_SET) != 0 && !reopen())
        return false;
    m_position = 0;
    return true;
}

bool RecordingFile::reopen()
{
    sf_close(m_file);
    m_file = nullptr;
    if (::lseek(m_descriptor, 0, SEEK_SET) != 0)
        return false;
    SF_INFO info{};
    m_file = sf_open_fd(m_descriptor, SFM_READ, &info, SF_FALSE);
    if (m_file && m_raw)
        return reopenAsRaw(m_descriptor, info);
    return m_file != nullptr;
}

QString RecordingFile::errorString() const
{
    return QString::fromLocal8Bit(sf_strerror(m_file));
}

QString RecordingFile::damage() const
{
    if (m_failedAt >= 0) {
        return QStringLiteral("the recording is damaged at %1 (%2); what comes before it was decoded")
                .arg(timeText(double(m_failedAt) / m_rate), m_failure.trimmed());
    }
    // A lossy codec's padding is a few milliseconds.
    const long long declared = m_declaredFrames > 0 ? m_declaredFrames : m_frames;
    const long long missing = declared - m_furthest;
    if (m_lengthExact && declared > 0 && missing > (long long)(0.5 * m_rate)) {
        return QStringLiteral("the recording ends at %1, before the %2 its header gives")
                .arg(timeText(double(m_furthest) / m_rate), timeText(double(declared) / m_rate));
    }
    return {};
}

} // namespace vornak
