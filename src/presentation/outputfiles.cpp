// SPDX-License-Identifier: GPL-3.0-or-later
#include "outputfiles.h"

#include "decoding/windows1252.h"

#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

constexpr char LineEnd[] = "\r\n";

void appendLine(QByteArray &out, QStringView line)
{
    out += ToWindows1252(line);
    out += LineEnd;
}

qsizetype fileNameStart(const QString &path)
{
    qsizetype slash = path.lastIndexOf(u'/');
#ifdef Q_OS_WIN
    slash = std::max(slash, path.lastIndexOf(u'\\'));
#endif
    return slash + 1;
}

} // namespace

ReportTexts ReportTextsFor(const FrameRecord &record, const NumberFormat &format)
{
    ReportTexts texts;
    texts.frameText = record.FrameText;
    texts.values = DisplayStrings(record, format);
    for (int i = 0; i < ChannelCount; ++i) {
        texts.names[i] = ChannelTable[i].Name;
        texts.units[i] = ChannelTable[i].Unit;
    }
    return texts;
}

QString OutputPrefix(const QString &telemetryPath)
{
    const qsizetype nameStart = fileNameStart(telemetryPath);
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
    appendLine(out, u"VORNAK CW Telemetry Decoder, Version 1.4: frame report file");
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

bool WriteOutputFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // QSaveFile buffers the write and, in Qt 6.4, commits even when the
    // buffer's final flush fails (a full disk), putting an empty file in the
    // place of the earlier one. Flushing first catches that failure.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && file.commit())
        return true;
    if (error)
        *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
}
