// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfiles.h"

#include "decoding/filename.h"
#include "decoding/windows1252.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

constexpr char LineEnd[] = "\r\n";

void appendLine(QByteArray &out, QStringView line)
{
    out += ToWindows1252(line);
    out += LineEnd;
}

} // namespace

qsizetype FileNameStart(const QString &path)
{
    qsizetype slash = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    slash = std::max(slash, path.lastIndexOf(u'\\'));
#endif
    return slash + 1;
}

ChannelStrings ChannelNames()
{
    ChannelStrings names;
    for (int i = 0; i < ChannelCount; ++i)
        names[i] = ChannelTable[i].Name;
    return names;
}

ReportTexts ReportTextsFor(const FrameRecord &record, const NumberFormat &format)
{
    ReportTexts texts;
    texts.frameText = record.FrameText;
    texts.values = DisplayStrings(record, format);
    texts.names = ChannelNames();
    for (int i = 0; i < ChannelCount; ++i)
        texts.units[i] = ChannelTable[i].Unit;
    return texts;
}

QString OutputPrefix(const QString &telemetryPath)
{
    const qsizetype nameStart = FileNameStart(telemetryPath);
    const qsizetype dot = telemetryPath.indexOf(u'.', nameStart + 1);
    return dot < 0 ? telemetryPath : telemetryPath.first(dot);
}

QString ReportPathFor(const QString &telemetryPath)
{
    return OutputPrefix(telemetryPath) + u".info"_s;
}

QString CsvPathFor(const QString &telemetryPath)
{
    return OutputPrefix(telemetryPath) + u".csv"_s;
}

QByteArray TitleBlock()
{
    QByteArray out;
    appendLine(out, u"VORNAK CW Telemetry Decoder, Version "_s + QLatin1StringView(VornakVersion::Short)
                            + u": frame report file"_s);
    appendLine(out, QString(61, u'='));
    appendLine(out, u"");
    return out;
}

QByteArray FrameReport(const ReportTexts &texts)
{
    QByteArray out;
    out.reserve(2048);
    appendLine(out, texts.frameText);
    appendLine(out, QString(46, u'-'));
    for (int i = 0; i < ChannelCount; ++i)
        appendLine(out, texts.names[i] + u": "_s + texts.values[i] + u' ' + texts.units[i]);
    return out;
}

QByteArray ChannelCsv(const ChannelStrings &names, const FrameStore &store,
                      const NumberFormat &format)
{
    QByteArray out;
    const int frames = store.FrameCount();
    out.reserve(400 + frames * 16 * 12);

    QString line;
    for (int i = FirstAnalogChannel; i < ChannelCount; ++i)
        line += names[i] + u';';
    appendLine(out, line);

    for (int j = 1; j <= frames; ++j) {
        const FrameRecord &record = store.Frames(j);
        line.clear();
        for (int i = FirstAnalogChannel; i < ChannelCount; ++i)
            line += format.fixed(record.Values[i], 2) + u';';
        appendLine(out, line);
    }
    return out;
}

#ifdef Q_OS_UNIX

namespace {

QString systemReason(int error)
{
    return qt_error_string(error);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char *p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

// Closes fd in any case; false with errno set when the close reported a
// failure (a late write error shows only there on some file systems).
bool closeChecked(int fd)
{
    if (::close(fd) == 0 || errno == EINTR)
        return true;
    return false;
}

// A short name of its own, so the temporary file fits wherever the output's
// own name fits, however long that is.
QByteArray temporaryName(const QByteArray &folder)
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name = folder + "/.vornak-";
    for (int i = 0; i < 8; ++i)
        name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
    return name;
}

// The folder of a file name as the system resolves it, links and ".." gone;
// empty when it cannot be resolved.
QString canonicalFolderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.first(slash);
    char resolved[PATH_MAX];
    return ::realpath(folder.constData(), resolved) ? DecodeFileName(resolved) : QString();
}

// For a file we may write but not replace: its owner, its links and the
// folder's sticky bit all stay as they are. Space is taken first, so a full
// disk leaves the earlier content whole.
QString writeInPlace(int fd, QByteArrayView bytes)
{
#ifdef Q_OS_LINUX
    // Not posix_fallocate: its fallback for file systems without the call
    // writes into the file.
    if (!bytes.isEmpty() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0
        && errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
#endif
    if (::lseek(fd, 0, SEEK_SET) < 0 || !writeAll(fd, bytes)
        || ::ftruncate(fd, off_t(bytes.size())) != 0) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    if (!closeChecked(fd))
        return systemReason(errno);
    return {};
}

} // namespace

QString ReplaceOutputFile(const QString &path, QByteArrayView bytes, const QString &sourcePath)
{
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty())
        return u"no file name"_s;

    struct stat old {};
    const bool exists = ::lstat(name.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return systemReason(errno);
    // A log named /dev/stdin or /dev/fd/3 may be a regular file behind the
    // name, but its outputs would land among the device names.
    const QString outputFolder = canonicalFolderOf(name);
    for (const QString &system : {u"/dev"_s, u"/proc"_s, u"/sys"_s}) {
        if (outputFolder == system || outputFolder.startsWith(system + u'/'))
            return u"its folder %1 holds devices, not files"_s.arg(outputFolder);
    }

    // Kept open while the new content is made, for the case that the file
    // may be written but not replaced.
    int existing = -1;
    auto closeExisting = qScopeGuard([&] {
        if (existing >= 0)
            ::close(existing);
    });
    if (exists) {
        // Replacing a link, a device or a FIFO would destroy what it stands
        // for; writing through a link would write wherever it points.
        if (S_ISDIR(old.st_mode))
            return u"it is a folder"_s;
        if (S_ISLNK(old.st_mode))
            return u"it is a symbolic link, not a regular file"_s;
        if (!S_ISREG(old.st_mode))
            return u"it is not a regular file"_s;
        // A log named like an output (beacon.csv), or linked to one, would
        // be overwritten by its own decode.
        struct stat source {};
        if (!sourcePath.isEmpty() && ::stat(EncodeFileName(sourcePath).constData(), &source) == 0
            && source.st_dev == old.st_dev && source.st_ino == old.st_ino) {
            return u"it is the telemetry log being decoded"_s;
        }
        // Renaming over a file needs only the folder's permission, so the
        // file's own protection is tested by opening it: a write-protected
        // file is left alone, as an editor would leave it.
        existing = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (existing < 0)
            return systemReason(errno);
        struct stat opened {};
        if (::fstat(existing, &opened) != 0)
            return systemReason(errno);
        if (!S_ISREG(opened.st_mode))
            return u"it is not a regular file"_s;
        old = opened;
    }

    // The new content goes to a file beside the target, which is then renamed
    // over it: a failed or interrupted write leaves the earlier complete file.
    // Unlike QSaveFile this does not sync to disk, which on every keystroke and
    // every step of the scroll bar would make the window lag on slow disks.
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.first(slash);
    QByteArray tempName;
    int temp = -1;
    for (int attempt = 0; attempt < 100 && temp < 0; ++attempt) {
        tempName = temporaryName(folder == "/" ? QByteArray() : folder);
        // Created with 0666 so that the kernel applies the umask, as for any
        // file the user's programs make.
        temp = ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temp < 0 && errno != EEXIST)
            break;
    }
    if (temp < 0) {
        const int error = errno;
        if (existing >= 0)
            return writeInPlace(std::exchange(existing, -1), bytes);
        return systemReason(error);
    }
    auto removeTemp = qScopeGuard([&] { ::unlink(tempName.constData()); });

    if (!writeAll(temp, bytes)) {
        const int error = errno;
        ::close(temp);
        return systemReason(error);
    }
    if (exists) {
        // The replaced file keeps its owner and permission bits. Where the
        // owner cannot be given to the new file, the old one is written in
        // place rather than handed over to this user.
        struct stat made {};
        bool sameOwner = ::fstat(temp, &made) == 0 && made.st_uid == old.st_uid
                         && made.st_gid == old.st_gid;
        if (!sameOwner)
            sameOwner = ::fchown(temp, old.st_uid, old.st_gid) == 0;
        if (!sameOwner) {
            ::close(temp);
            return writeInPlace(std::exchange(existing, -1), bytes);
        }
        if (::fchmod(temp, old.st_mode & 07777) != 0) {
            const int error = errno;
            ::close(temp);
            return systemReason(error);
        }
    }
    if (!closeChecked(temp))
        return systemReason(errno);

    if (::rename(tempName.constData(), name.constData()) != 0) {
        const int error = errno;
        // A sticky folder, a file that is a mount point of its own: the
        // file may still be written where it is.
        if (existing >= 0 && (error == EPERM || error == EACCES || error == EBUSY || error == EXDEV))
            return writeInPlace(std::exchange(existing, -1), bytes);
        return systemReason(error);
    }
    removeTemp.dismiss();
    return {};
}

#else

QString ReplaceOutputFile(const QString &path, QByteArrayView bytes, const QString &sourcePath)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return u"it is a symbolic link, not a regular file"_s;
    if (info.isDir())
        return u"it is a folder"_s;
    if (info.exists() && !info.isFile())
        return u"it is not a regular file"_s;
    if (info.exists() && !sourcePath.isEmpty()
        && QFileInfo(sourcePath).canonicalFilePath() == info.canonicalFilePath())
        return u"it is the telemetry log being decoded"_s;
    if (info.exists() && !info.isWritable())
        return qt_error_string(EACCES);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush() || !file.commit())
        return file.errorString();
    return {};
}

#endif

bool WriteOutputFile(const QString &path, const QByteArray &bytes, QString *error,
                     const QString &sourcePath)
{
    const QString reason = ReplaceOutputFile(path, bytes, sourcePath);
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot write %1: %2"_s.arg(path, reason);
    return false;
}

} // namespace vornak
