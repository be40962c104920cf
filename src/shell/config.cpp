// SPDX-License-Identifier: GPL-3.0-or-later
#include "config.h"

#include "decoding/logtext.h"
#include "decoding/regularfile.h"
#include "decoding/windows1252.h"

#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Only the blank is trimmed; a tab next to the "=" makes the key unknown.
QStringView trimBlanks(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.sliced(1);
    while (text.endsWith(u' '))
        text.chop(1);
    return text;
}

// "NO" turns the archive off, "YES" or nothing keeps its default place, and
// anything else is the archive's path, in its own letter case.
void applyArchive(QStringView value, Config &config)
{
    const QString word = value.toString().toUpper();
    config.archiveOn = word != u"NO";
    config.archivePath = word == u"NO" || word == u"YES" ? QString() : value.toString();
}

void applyLine(const QString &line, Config &config)
{
    if (line.isEmpty() || line.startsWith(u'#'))
        return;
    const qsizetype equals = line.indexOf(u'=');
    if (equals < 0)
        return;
    const QString key = trimBlanks(QStringView(line).first(equals)).toString().toUpper();
    const QStringView value = trimBlanks(QStringView(line).sliced(equals + 1));
    if (key == u"IMAGE_PATH") {
        // The value keeps its letter case: file systems here tell cases apart.
        config.imagePath = value.toString();
    } else if (key == u"SCREENSHOT") {
        config.screenshotShown = value.toString().toUpper() == u"YES";
    } else if (key == u"SCAN") {
        config.scanText = value.toString().toUpper() == u"YES";
    } else if (key == u"ARCHIVE") {
        applyArchive(value, config);
    }
}

} // namespace

QString ImagePathFor(const QString &programDirectory, const QString &picturesDirectory)
{
    if (picturesDirectory.isEmpty() || QFileInfo(programDirectory).isWritable())
        return programDirectory + u'/';
    return picturesDirectory + u'/';
}

QString ConfigPathFor(const QString &programDirectory, const QString &userConfigDirectory)
{
    const QString besideProgram = programDirectory + u"/conf.ini"_s;
    if (userConfigDirectory.isEmpty() || QFileInfo::exists(besideProgram))
        return besideProgram;
    return userConfigDirectory + u"/conf.ini"_s;
}

void ApplyConfig(QByteArrayView contents, Config &config)
{
    // Lines end at CR LF, at a lone CR, and at a lone LF for files written on
    // Linux. A byte-order mark at the start of a line is dropped, as the log
    // reader drops it: editors that save one (Notepad) hid the first key.
    qsizetype start = 0;
    for (qsizetype i = 0; i <= contents.size(); ++i) {
        const bool end = i == contents.size();
        if (!end && contents[i] != '\r' && contents[i] != '\n')
            continue;
        applyLine(DecodeLineBytes(contents.sliced(start, i - start)), config);
        if (!end && contents[i] == '\r' && i + 1 < contents.size() && contents[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
}

void LoadConfig(const QString &configPath, Config &config)
{
    QFile file;
    if (!OpenRegularFile(file, configPath, nullptr))
        return;
    // Two settings fit in a few lines; anything much larger is no conf.ini
    // of ours and would only cost start-up time and memory.
    const QByteArray contents = file.read(MaxConfigBytes + 1);
    if (contents.size() > MaxConfigBytes)
        return;
    // Saved as "Unicode" by Notepad, every key was lost among NUL bytes.
    ApplyConfig(TextFileBytes(contents), config);
}

} // namespace vornak
