// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfiles.h"

#include "decoding/windows1252.h"
#include "version.h"

#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace Qt::StringLiterals;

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

namespace {

// What a new file gets: read and write for all, less the process's umask.
QFile::Permissions newFilePermissions()
{
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                     | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
#ifdef Q_OS_UNIX
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (mask & S_IWGRP)
        permissions &= ~QFile::WriteGroup;
    if (mask & S_IWOTH)
        permissions &= ~QFile::WriteOther;
    if (mask & S_IRGRP)
        permissions &= ~QFile::ReadGroup;
    if (mask & S_IROTH)
        permissions &= ~QFile::ReadOther;
#endif
    return permissions;
}

} // namespace

bool WriteOutputFile(const QString &path, const QByteArray &bytes, QString *error)
{
    auto fail = [&](const QString &reason) {
        if (error)
            *error = u"Cannot write %1: %2"_s.arg(path, reason);
        return false;
    };

    QFileInfo info(path);
    QString target = path;
    if (info.isSymLink() && !info.symLinkTarget().isEmpty()) {
        target = info.symLinkTarget();
        info = QFileInfo(target);
    }
    if (info.isDir())
        return fail(u"it is a folder"_s);

    // The new content goes to a file beside the target, which is then renamed
    // over it: a failed or interrupted write leaves the earlier complete file.
    // Unlike QSaveFile this does not sync to disk, which on every keystroke and
    // every step of the scroll bar would make the window lag on slow disks.
    QTemporaryFile temp(target + u".XXXXXX"_s);
    if (!temp.open())
        return fail(temp.errorString());
    // The flush is checked too: a full disk often shows only there.
    if (temp.write(bytes) != bytes.size() || !temp.flush())
        return fail(temp.errorString());
    temp.setPermissions(info.exists() ? info.permissions() : newFilePermissions());
    temp.close();

    std::error_code failure;
    // Unlike QFile::rename, this replaces an existing target in one step.
    std::filesystem::rename(std::filesystem::path(temp.fileName().toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), failure);
    if (failure)
        return fail(QString::fromLocal8Bit(failure.message()));
    temp.setAutoRemove(false);
    return true;
}
