// SPDX-License-Identifier: GPL-3.0-or-later
#include "regularfile.h"

#include "filename.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;

namespace vornak {

bool OpenRegularFile(QFile &file, const QString &path, QString *reason)
{
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return false;
    };
    // An empty path is refused before any call to the system.
    if (path.isEmpty())
        return fail(u"no file name given"_s);
#ifdef Q_OS_UNIX
    const QByteArray name = EncodeFileName(path);
    // Tested before opening, since opening some devices acts on them.
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file passes, while a link to a folder or
    // a device is refused here.
    if (::stat(name.constData(), &st) != 0)
        return fail(qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        return fail(u"it is a folder"_s);
    if (!S_ISREG(st.st_mode))
        return fail(u"it is not a regular file"_s);
    // Without blocking, and tested again on what was opened, in case the
    // file was swapped for a FIFO in between.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return fail(qt_error_string(errno));
    // The descriptor itself is tested, so whatever now sits at the path, only a regular file gets
    // through.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(u"it is not a regular file"_s);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // On success the QFile owns the descriptor and closes it; only on failure is it closed here.
    // The flag change just before clears O_NONBLOCK, so later reads wait as for any file.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    return true;
#else
    // Here only the type of an existing path is tested; a missing path goes on to open, whose
    // error says why.
    const QFileInfo info(path);
    if (info.isDir())
        return fail(u"it is a folder"_s);
    if (info.exists() && !info.isFile())
        return fail(u"it is not a regular file"_s);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    return true;
#endif
}

} // namespace vornak
