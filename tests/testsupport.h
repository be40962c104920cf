// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>

#include <cstring>

#ifdef Q_OS_LINUX
#include <sched.h>
#include <sys/mount.h>
#endif

// What several tests share: the fixture folder, copying a fixture and reading
// a file whole, and frame lines that carry a number so the frames of a run
// can be told apart.

inline QString TestData()
{
    return QStringLiteral(VORNAK_TEST_DATA);
}

// An empty array when the file cannot be read.
inline QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QString ReadText(const QString &path)
{
    return QString::fromUtf8(ReadAll(path));
}

// Copies fixture name into folder, as as when given; the copy's path, or an
// empty string when the copy failed, so that the test fails where it uses it.
inline QString CopyFixture(const QString &name, const QString &folder, const QString &as = {})
{
    const QString target = QDir(folder).filePath(as.isEmpty() ? name : as);
    return QFile::copy(TestData() + u'/' + name, target) ? target : QString();
}

// A frame line of zero bytes but for n (mod 256) in byte 9 (attitude status)
// and in byte 8, the high byte of the spin word.
inline QString NumberedFrame(int n)
{
    const QString field = QStringLiteral("%1").arg(n % 256, 2, 16, QChar(u'0')).toUpper();
    QString line = QStringLiteral("HIHI") + QString(46, u'0');
    line.replace(20, 2, field);
    line.replace(18, 2, field);
    return line;
}

inline QString NumberedFrames(int from, int to, const QString &separator = QStringLiteral("\r\n"))
{
    QStringList lines;
    for (int n = from; n <= to; ++n)
        lines << NumberedFrame(n);
    return lines.join(separator);
}

// A line of a gigabyte without the disk it would take (a sparse file reads
// as NULs, which end lines): count copies of one byte, then tail.
class RepeatedByteDevice : public QIODevice
{
public:
    RepeatedByteDevice(char byte, qint64 count, const QByteArray &tail)
        : m_byte(byte)
        , m_count(count)
        , m_tail(tail)
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_done < m_count) {
            const qint64 n = qMin(maxSize, m_count - m_done);
            std::memset(data, m_byte, size_t(n));
            m_done += n;
            return n;
        }
        const qint64 n = qMin(maxSize, m_count + m_tail.size() - m_done);
        std::memcpy(data, m_tail.constData() + (m_done - m_count), size_t(n));
        m_done += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    char m_byte;
    qint64 m_count;
    QByteArray m_tail;
    qint64 m_done = 0;
};

// Puts the test process into a mount namespace of its own, so the mounts a
// case makes (a full disk, a read-only bind mount) touch no other process
// and go away with it. False where that needs privileges we lack.
inline bool EnterPrivateMountNamespace()
{
#ifdef Q_OS_LINUX
    static const bool entered
            = ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    return entered;
#else
    return false;
#endif
}
