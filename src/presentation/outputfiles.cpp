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
    appendLine(out,
               QLatin1StringView(ReportTitleStart) + QLatin1StringView(VornakVersion::Short)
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
    appendLine(out, QString(FrameTextRuleLength, u'-'));
    for (int i = 0; i < ChannelCount; ++i)
        appendLine(out, texts.names[i] + u": "_s + texts.values[i] + u' ' + texts.units[i]);
    return out;
}

QByteArray ChannelCsv(const ChannelStrings &names, const FrameStore &store, const NumberFormat &format)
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

QString OutputKindName(OutputKind kind)
{
    switch (kind) {
    case OutputKind::Report:
        return u"not a frame report"_s;
    case OutputKind::Csv:
        return u"not a channel CSV"_s;
    case OutputKind::Bitmap:
        return u"not a bitmap"_s;
    case OutputKind::Png:
        return u"not a PNG image"_s;
    case OutputKind::ChosenByUser:
        break;
    }
    return {};
}

namespace {

QByteArrayView firstLine(QByteArrayView bytes)
{
    const qsizetype end = std::min(bytes.indexOf('\n') < 0 ? bytes.size() : bytes.indexOf('\n'),
                                   bytes.indexOf('\r') < 0 ? bytes.size() : bytes.indexOf('\r'));
    return bytes.first(end);
}

QByteArrayView afterFirstLine(QByteArrayView bytes)
{
    const qsizetype lf = bytes.indexOf('\n');
    return lf < 0 ? QByteArrayView() : bytes.sliced(lf + 1);
}

} // namespace

bool IsOwnOutput(OutputKind kind, QByteArrayView head)
{
    if (head.isEmpty())
        return true;
    switch (kind) {
    case OutputKind::Report: {
        // The title block a run starts with, or a frame report: the frame's
        // text over a rule of dashes.
        static const QByteArray rule(FrameTextRuleLength, '-');
        return head.startsWith(ReportTitleStart) || firstLine(afterFirstLine(head)) == rule;
    }
    case OutputKind::Csv: {
        static const QByteArray header
                = firstLine(ChannelCsv(ChannelNames(), FrameStore(), NumberFormat())).toByteArray();
        return firstLine(head) == header;
    }
    case OutputKind::Bitmap:
        return head.startsWith("BM");
    case OutputKind::Png:
        return head.startsWith("\x89PNG\r\n\x1a\n");
    case OutputKind::ChosenByUser:
        return true;
    }
    return false;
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

QByteArray folderOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : name.first(slash);
}

// The folder of a file name as the system resolves it, links and ".." gone;
// empty when it cannot be resolved.
QString canonicalFolderOf(const QByteArray &name)
{
    char resolved[PATH_MAX];
    return ::realpath(folderOf(name).constData(), resolved) ? DecodeFileName(resolved) : QString();
}

// A log named /dev/stdin or /dev/fd/3 may be a regular file behind the name,
// but its outputs would land among the device names.
QString refuseSystemFolder(const QByteArray &name)
{
    const QString outputFolder = canonicalFolderOf(name);
    for (const QString &system : {u"/dev"_s, u"/proc"_s, u"/sys"_s}) {
        if (outputFolder == system || outputFolder.startsWith(system + u'/'))
            return u"its folder %1 holds devices, not files"_s.arg(outputFolder);
    }
    return {};
}

// Replacing a link, a device or a FIFO would destroy what it stands for;
// writing through a link would write wherever it points.
QString refuseFileType(mode_t mode)
{
    if (S_ISDIR(mode))
        return u"it is a folder"_s;
    if (S_ISLNK(mode))
        return u"it is a symbolic link, not a regular file"_s;
    if (!S_ISREG(mode))
        return u"it is not a regular file"_s;
    return {};
}

// The file at an output path, kept open while the new content is made, for
// the case that it may be written but not replaced.
class ExistingFile
{
public:
    ~ExistingFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool exists() const { return m_exists; }
    const struct stat &status() const { return m_status; }
    int release() { return std::exchange(m_fd, -1); }

    // Empty when the file may be replaced, or when there is none.
    QString inspect(const QByteArray &name, OutputKind kind, const QString &sourcePath)
    {
        m_exists = ::lstat(name.constData(), &m_status) == 0;
        if (!m_exists)
            return errno == ENOENT ? QString() : systemReason(errno);
        if (QString refused = refuseFileType(m_status.st_mode); !refused.isEmpty())
            return refused;
        if (isSource(sourcePath))
            return u"it is the telemetry log being decoded"_s;
        // Renaming over a file needs only the folder's permission, so the
        // file's own protection is tested by opening it: a write-protected
        // file is left alone, as an editor would leave it. It is read too,
        // to tell whether this program wrote it.
        const int access = kind == OutputKind::ChosenByUser ? O_WRONLY : O_RDWR;
        m_fd = ::open(name.constData(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (m_fd < 0)
            return systemReason(errno);
        if (::fstat(m_fd, &m_status) != 0)
            return systemReason(errno);
        if (!S_ISREG(m_status.st_mode))
            return u"it is not a regular file"_s;
        return kind == OutputKind::ChosenByUser ? QString() : refuseForeign(kind);
    }

private:
    // A log named like an output (beacon.csv), or linked to one, would be
    // overwritten by its own decode.
    bool isSource(const QString &sourcePath) const
    {
        struct stat source {};
        return !sourcePath.isEmpty() && ::stat(EncodeFileName(sourcePath).constData(), &source) == 0
                && source.st_dev == m_status.st_dev && source.st_ino == m_status.st_ino;
    }

    QString refuseForeign(OutputKind kind) const
    {
        QByteArray head(4096, Qt::Uninitialized);
        const ssize_t n = ::pread(m_fd, head.data(), size_t(head.size()), 0);
        if (n < 0)
            return systemReason(errno);
        head.truncate(n);
        if (IsOwnOutput(kind, head))
            return {};
        return u"it holds something this program did not write (%1), so it is left as it is"_s.arg(
                OutputKindName(kind));
    }

    struct stat m_status {};
    bool m_exists = false;
    int m_fd = -1;
};

// The new content's file beside the target. A short name of its own, so it
// fits wherever the output's own name fits, however long that is.
class TemporaryFile
{
public:
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_kept && !m_name.isEmpty())
            ::unlink(m_name.constData());
    }

    int fd() const { return m_fd; }
    const QByteArray &name() const { return m_name; }

    // 0, or the errno of the failure.
    int create(const QByteArray &folder)
    {
        static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        const QByteArray prefix = (folder == "/" ? QByteArray() : folder) + "/.vornak-";
        for (int attempt = 0; attempt < 100; ++attempt) {
            QByteArray name = prefix;
            for (int i = 0; i < 8; ++i)
                name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
            // Created with 0666 so that the kernel applies the umask, as for
            // any file the user's programs make.
            m_fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd >= 0) {
                m_name = name;
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    }

    bool close() { return closeChecked(std::exchange(m_fd, -1)); }
    void keep() { m_kept = true; }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_kept = false;
};

// For a file we may write but not replace: its owner, its links and the
// folder's sticky bit all stay as they are. Space is taken first, so a full
// disk leaves the earlier content whole.
QString writeInPlace(int fd, QByteArrayView bytes)
{
#ifdef Q_OS_LINUX
    // Not posix_fallocate: its fallback for file systems without the call
    // writes into the file.
    if (!bytes.isEmpty() && ::fallocate(fd, 0, 0, off_t(bytes.size())) != 0 && errno != EOPNOTSUPP
        && errno != ENOSYS) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
#endif
    if (::lseek(fd, 0, SEEK_SET) < 0 || !writeAll(fd, bytes) || ::ftruncate(fd, off_t(bytes.size())) != 0) {
        const int error = errno;
        ::close(fd);
        return systemReason(error);
    }
    if (!closeChecked(fd))
        return systemReason(errno);
    return {};
}

// The replaced file keeps its owner and permission bits. false when the
// owner cannot be given to the new file: the old one is then written in
// place rather than handed over to this user.
bool giveOwner(int fd, const struct stat &old)
{
    struct stat made {};
    if (::fstat(fd, &made) == 0 && made.st_uid == old.st_uid && made.st_gid == old.st_gid)
        return true;
    return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

} // namespace

QString ReplaceOutputFile(const QString &path, OutputKind kind, QByteArrayView bytes,
                          const QString &sourcePath)
{
    const QByteArray name = EncodeFileName(path);
    if (name.isEmpty())
        return u"no file name"_s;
    if (QString refused = refuseSystemFolder(name); !refused.isEmpty())
        return refused;
    ExistingFile existing;
    if (QString refused = existing.inspect(name, kind, sourcePath); !refused.isEmpty())
        return refused;

    // The new content goes to a file beside the target, which is then renamed
    // over it: a failed or interrupted write leaves the earlier complete file.
    // Unlike QSaveFile this does not sync to disk, which on every keystroke and
    // every step of the scroll bar would make the window lag on slow disks.
    TemporaryFile temp;
    if (const int error = temp.create(folderOf(name)); error != 0)
        return existing.exists() ? writeInPlace(existing.release(), bytes) : systemReason(error);
    if (!writeAll(temp.fd(), bytes))
        return systemReason(errno);
    if (existing.exists()) {
        if (!giveOwner(temp.fd(), existing.status()))
            return writeInPlace(existing.release(), bytes);
        if (::fchmod(temp.fd(), existing.status().st_mode & 07777) != 0)
            return systemReason(errno);
    }
    if (!temp.close())
        return systemReason(errno);

    if (::rename(temp.name().constData(), name.constData()) != 0) {
        const int error = errno;
        // A sticky folder, a file that is a mount point of its own: the
        // file may still be written where it is.
        const bool inPlace = error == EPERM || error == EACCES || error == EBUSY || error == EXDEV;
        if (existing.exists() && inPlace)
            return writeInPlace(existing.release(), bytes);
        return systemReason(error);
    }
    temp.keep();
    return {};
}

#else

QString ReplaceOutputFile(const QString &path, OutputKind kind, QByteArrayView bytes,
                          const QString &sourcePath)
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
    if (info.exists() && kind != OutputKind::ChosenByUser) {
        QFile old(path);
        if (!old.open(QIODevice::ReadOnly))
            return old.errorString();
        if (!IsOwnOutput(kind, old.read(4096)))
            return u"it holds something this program did not write (%1), so it is left as it is"_s.arg(
                    OutputKindName(kind));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    if (file.write(bytes.data(), bytes.size()) != bytes.size() || !file.flush() || !file.commit())
        return file.errorString();
    return {};
}

#endif

bool WriteOutputFile(const QString &path, OutputKind kind, const QByteArray &bytes, QString *error,
                     const QString &sourcePath)
{
    const QString reason = ReplaceOutputFile(path, kind, bytes, sourcePath);
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot write %1: %2"_s.arg(path, reason);
    return false;
}

} // namespace vornak
