// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/audio/heardrecording.h"

#include "decoding/filename.h"

#include <QDir>
#include <QFile>

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// FLAC's own ceiling on the sample rate.
constexpr int HighestFlacRate = 655350;

// Made with O_EXCL, so that two runs started in the same second never write
// into one file; the descriptor goes to libsndfile, which closes it.
int createFile(const QString &path, QString *why)
{
    const int fd = ::open(EncodeFileName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        *why = u"cannot write %1: %2"_s.arg(path, qt_error_string(errno));
    return fd;
}

} // namespace

HeardAudioRecorder::~HeardAudioRecorder()
{
    close();
}

QString HeardAudioRecorder::fileName(const QDateTime &startUtc, bool flac)
{
    return u"listen-"_s + startUtc.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s)
            + (flac ? u".flac"_s : u".wav"_s);
}

bool HeardAudioRecorder::open(const QString &folder, const QDateTime &startUtc, double rate, QString *why)
{
    close();
    m_failed = false;
    if (!QDir().mkpath(folder)) {
        *why = u"cannot make the folder %1"_s.arg(folder);
        return false;
    }
    SF_INFO info{};
    info.samplerate = int(std::lround(rate));
    info.channels = 1;
    const bool flac = info.samplerate <= HighestFlacRate;
    info.format = flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16 : SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const QString path = QDir(folder).filePath(fileName(startUtc, flac));
    const int fd = createFile(path, why);
    if (fd < 0)
        return false;
    m_file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!m_file) {
        *why = u"cannot write %1: %2"_s.arg(path, QString::fromUtf8(sf_strerror(nullptr)));
        ::close(fd);
        QFile::remove(path);
        return false;
    }
    // Without it a float of 1.0 wraps round to -32768 in a 16-bit file.
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    m_path = path;
    return true;
}

bool HeardAudioRecorder::write(const float *samples, long long count, QString *why)
{
    if (!m_file || m_failed)
        return false;
    // A NaN from a broken source would be written as noise: silence instead,
    // as the decoder itself takes it.
    m_clipped.assign(samples, samples + count);
    for (float &s : m_clipped) {
        if (!std::isfinite(s))
            s = 0;
    }
    errno = 0;
    const sf_count_t written = sf_write_float(m_file, m_clipped.data(), sf_count_t(count));
    if (written == sf_count_t(count) && sf_error(m_file) == SF_ERR_NO_ERROR)
        return true;
    m_failed = true;
    const int error = errno;
    *why = u"cannot write %1: %2"_s.arg(
            m_path, error != 0 ? qt_error_string(error) : QString::fromUtf8(sf_strerror(m_file)));
    return false;
}

void HeardAudioRecorder::close()
{
    if (!m_file)
        return;
    sf_close(m_file);
    m_file = nullptr;
}

} // namespace vornak
