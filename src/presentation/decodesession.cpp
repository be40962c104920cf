// SPDX-License-Identifier: GPL-3.0-or-later
#include "decodesession.h"

#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"
#include "presentation/runtexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// A Broadcast WAV header comes before the samples, within the first bytes.
constexpr qint64 RecordingHeadBytes = 64 * 1024;

QList<FrameTime> unknownTimes(const FrameStore &store)
{
    return QList<FrameTime>(store.FrameCount());
}

QString wholeText(const FrameLineIndex &lines, const FrameLineIndex::LineText &lineText, qsizetype textSize)
{
    QString text;
    text.reserve(textSize);
    for (qsizetype n = 0; n < lines.lineCount(); ++n) {
        if (n > 0)
            text += u'\n';
        text += lineText(n);
    }
    return text;
}

QList<FrameTime> fileFrameTimes(const QString &path, const RunSummary &summary, const FrameStore &store,
                                const std::optional<QDateTime> &given)
{
    QFile file(path);
    const QFileInfo info(path);
    if (summary.recording) {
        RecordingFacts facts;
        facts.fileName = info.fileName();
        if (file.open(QIODevice::ReadOnly))
            facts.head = file.read(RecordingHeadBytes);
        facts.given = given;
        facts.modified = info.lastModified();
        facts.seconds = summary.recording->seconds;
        return RecordingFrameTimes(store, StartOfRecording(facts));
    }
    if (!file.open(QIODevice::ReadOnly))
        return unknownTimes(store);
    return DeviceFrameTimes(file, store).value_or(unknownTimes(store));
}

} // namespace

DecodeSession::DecodeSession(const NumberFormat &format)
    : m_format(format)
{}

void DecodeSession::setStartPaths(const QString &imagePath, const QString &configPath)
{
    m_imagePath = imagePath;
    m_configPath = configPath;
}

RunAnswer DecodeSession::fileChosen(const QString &path, const ReadProgress &progress)
{
    RunAnswer answer;
    const RunResult summary
            = DecodeTelemetryFile(path, m_store, &answer.error, m_scanMode, progress, m_recordingOptions);
    answer.cancelled = summary.state() == RunResult::State::Cancelled;
    if (!summary) {
        // The store, the view, the chart and the files of the earlier run stay.
        answer.frames = m_store.FrameCount();
        return answer;
    }
    m_telemetryPath = path;
    m_sourcePath = path;
    m_fileRun = summary;
    m_reportPath = ReportPathFor(path);
    m_textRun = false;
    m_recordingText = summary->recording ? summary->recording->text : QString();
    m_uncertainFrames = summary->recording ? UncertainFramesLines(*summary->recording) : QStringList();
    m_message = path;
    m_messagePath = path;
    m_runNote = runNote(*summary);
    m_runNoteOnText = false;
    m_writeError.clear();
    answer = finishRun(*summary);
    answer.status = statusAnyway();
    return answer;
}

StatusChange DecodeSession::dialogCancelled()
{
    m_telemetryPath.clear();
    m_message.clear();
    m_messagePath.clear();
    m_runNote.clear();
    m_writeError.clear();
    return statusAnyway();
}

QList<ArchiveFrame> DecodeSession::archiveFrames() const
{
    if (!m_fileRun || m_sourcePath.isEmpty())
        return {};
    return ArchiveFramesOf(m_store, fileFrameTimes(m_sourcePath, *m_fileRun, m_store, m_recordingStart),
                           QDir::cleanPath(QFileInfo(m_sourcePath).absoluteFilePath()),
                           m_fileRun->recording ? SourceKind::Recording : SourceKind::Log);
}

QList<ArchiveFrame> DecodeSession::archiveFramesOfText(QStringView text) const
{
    return ArchiveFramesOf(m_store, TextFrameTimes(text, m_store), InputBoxSource.toString(),
                           SourceKind::Typed);
}

QList<ArchiveFrame> DecodeSession::archiveFramesOfBox(const FrameLineIndex &lines,
                                                      const FrameLineIndex::LineText &lineText,
                                                      qsizetype textSize) const
{
    if (textSize <= ScanHintTextLimit)
        return archiveFramesOfText(wholeText(lines, lineText, textSize));
    // Reading every line of a big paste for its dates would hold the window
    // up; its frames are kept by their order instead, time unknown.
    QList<FrameTime> times = unknownTimes(m_store);
    for (qsizetype i = 0; i < times.size(); ++i)
        times[i].place = i + 1;
    return ArchiveFramesOf(m_store, times, InputBoxSource.toString(), SourceKind::Typed);
}

RunAnswer DecodeSession::textTyped(QStringView text)
{
    return textRun([&] { return DecodeTelemetryText(text, m_store, m_scanMode); }, text.isEmpty());
}

RunAnswer DecodeSession::textEdited(const FrameLineIndex &lines, const FrameLineIndex::LineText &lineText,
                                    qsizetype textSize)
{
    // A scan reads again only the lines changed since the last one and the
    // lines that fill the store. A run up to the limit decodes the whole
    // text, where that one run also gives what a scan would add; above it
    // the index reads only the frame lines and the count is left out.
    if (m_scanMode == ScanMode::On)
        return textRun([&] { return lines.decodeScanning(m_store, lineText); }, textSize == 0);
    if (textSize <= ScanHintTextLimit) {
        const QString text = wholeText(lines, lineText, textSize);
        return textTyped(text);
    }
    return textRun([&] { return lines.decode(m_store, lineText); }, textSize == 0);
}

DecodeSession::LatestRun DecodeSession::latestRun() const
{
    // A cancelled File/Open keeps the frames of the file read before it.
    if (!m_sourcePath.isEmpty())
        return LatestRun::File;
    return m_textRun ? LatestRun::Text : LatestRun::None;
}

StatusChange DecodeSession::pasteShortened(const QString &note)
{
    m_message = note;
    m_messagePath.clear();
    return statusAnyway();
}

template<typename Decode> RunAnswer DecodeSession::textRun(Decode decode, bool emptyText)
{
    m_reportPath = u"temp.info"_s;
    m_telemetryPath = u"temp.txt"_s;
    m_sourcePath.clear();
    m_textRun = true;
    m_recordingText.clear();
    m_uncertainFrames.clear();
    m_fileRun.reset();
    const RunSummary summary = decode();
    RunAnswer answer = finishRun(summary);

    // A text run runs on every key, so it only adds or takes back its own
    // note, and leaves the line alone when that stays as it was.
    m_runNote = runNote(summary, emptyText);
    m_runNoteOnText = true;
    answer.status = statusIfChanged();
    return answer;
}

RunAnswer DecodeSession::finishRun(const RunSummary &summary)
{
    m_csvBytes.clear();
    RunAnswer answer;
    answer.decoded = true;
    answer.frames = summary.frames;
    answer.summary = summary;
    return answer;
}

QString DecodeSession::saveRecordingText(const QString &path) const
{
    // A log is read back by this program and by editors on any system; UTF-8
    // with the line ends of the platform's text files is what both expect.
    QByteArray bytes = m_recordingText.toUtf8();
#ifdef Q_OS_WIN
    bytes.replace("\n", "\r\n");
#endif
    return ReplaceOutputFile(path, OutputKind::ChosenByUser, bytes, m_sourcePath);
}

QString DecodeSession::runNote(const RunSummary &summary, bool emptyText)
{
    // A run that finds nothing blanks the view; without a word that looks
    // like a fault of the window. A hint that a scan would find frames says
    // it already, and an empty box has nothing to find.
    const QString scanHint = ScanHintText(summary);
    const QString nothingFound
            = summary.frames == 0 && scanHint.isEmpty() && !emptyText ? u"no frame found"_s : QString();
    QString recordingNote;
    if (summary.recording && !summary.recording->uncertain.isEmpty()) {
        const qsizetype n = summary.recording->uncertain.size();
        recordingNote = summary.recording->uncertainTaken
                ? u"%1 uncertain %2 taken"_s.arg(n).arg(n == 1 ? u"frame"_s : u"frames"_s)
                : UncertainFramesNote(*summary.recording);
    }
    const QString damage = summary.recording ? summary.recording->damage : QString();
    QStringList notes{damage, nothingFound, SkippedFramesText(summary), scanHint, recordingNote};
    notes.removeAll(QString());
    return notes.join(u"; "_s);
}

QString DecodeSession::readout(int position) const
{
    return readoutText(position, m_store.FrameCount());
}

QString DecodeSession::readoutText(int position, int count)
{
    return u"#%1 / %2"_s.arg(position).arg(count);
}

FrameView DecodeSession::frameView(int n) const
{
    const FrameRecord &record = m_store.Frames(n);
    return {ShownFrameText(record), DisplayStrings(record, m_format), FrameSourceText(record),
            TakenUncertain(record)};
}

StatusChange DecodeSession::frameShown(int n)
{
    return writeOutputs(FrameReport(ReportTextsFor(m_store.Frames(n), m_format)));
}

StatusChange DecodeSession::noFrameShown()
{
    // The report keeps the title block the run starts it with.
    return writeOutputs(TitleBlock());
}

StatusChange DecodeSession::writeOutputs(const QByteArray &report)
{
    // The report's prefix is the one the run took from the telemetry path.
    // That path may have changed since: a cancelled File/Open empties it and
    // a screenshot then names it after the date. The CSV of a frame goes
    // where its report goes.
    m_csvPath = CsvPathFor(m_reportPath);

    // The CSV holds every frame of the run and does not change with the
    // frame on view, so its bytes are made once a run and only written again.
    if (m_csvBytes.isEmpty())
        m_csvBytes = ChannelCsv(ChannelNames(), m_store, m_format);

    m_outputsWritten.clear();
    m_outputErrors.clear();
    const struct {
        const QString &path;
        OutputKind kind;
        const QByteArray &bytes;
    } outputs[] = {{m_reportPath, OutputKind::Report, report}, {m_csvPath, OutputKind::Csv, m_csvBytes}};
    for (const auto &[path, kind, bytes] : outputs) {
        QString error;
        if (WriteOutputFile(path, kind, bytes, &error, m_sourcePath))
            m_outputsWritten << path;
        else
            m_outputErrors << error;
    }

    // Said in the status line, not in a message box on every keystroke.
    m_writeError = m_outputErrors.join(u"; "_s);
    return statusIfChanged();
}

ChartData DecodeSession::chart(int channel) const
{
    ChartData data;
    data.title = ChannelTable[channel].Name;
    const int count = m_store.FrameCount();
    data.load = count > 0;
    data.points.reserve(count);
    for (int i = 1; i <= count; ++i) {
        const FrameRecord &record = m_store.Frames(i);
        data.points.append(QPointF(i, record.Values[channel]));
        if (TakenUncertain(record))
            data.uncertain.append(i - 1);
    }
    return data;
}

QString DecodeSession::screenshotSource(const QString &dateName)
{
    if (m_telemetryPath.isEmpty())
        m_telemetryPath = dateName;
    return m_telemetryPath;
}

StatusChange DecodeSession::bitmapSaved(const QString &bitmapPath)
{
    return fileSaved(bitmapPath);
}

StatusChange DecodeSession::fileSaved(const QString &path)
{
    m_message = path + u" saved"_s;
    m_messagePath = path;
    m_writeError.clear();
    return statusAnyway();
}

StatusChange DecodeSession::pngConverted(const QString &pngPath)
{
    m_message = pngPath + u" converted and saved"_s;
    m_messagePath = pngPath;
    return statusAnyway();
}

StatusChange DecodeSession::screenshotFailed(const QString &error)
{
    m_message = error;
    m_messagePath.clear();
    return statusAnyway();
}

QString DecodeSession::statusText() const
{
    if (!m_writeError.isEmpty())
        return m_writeError;
    if (m_runNote.isEmpty())
        return m_message;
    // A note about the input box is labelled as such, so that it cannot be
    // read as a fact about the file named before it.
    if (m_runNoteOnText) {
        const QString note = InputBoxNote.toString() + m_runNote;
        return m_message.isEmpty() ? note : m_message + u"; "_s + note;
    }
    if (m_message.isEmpty())
        return m_runNote;
    return m_message + u"  ("_s + m_runNote + u')';
}

QString DecodeSession::statusPath() const
{
    return m_writeError.isEmpty() ? m_messagePath : QString();
}

StatusChange DecodeSession::statusIfChanged()
{
    const QString text = statusText();
    if (text == m_statusShown)
        return std::nullopt;
    m_statusShown = text;
    return text;
}

// File/Open and the screenshot always write the line, also over what the
// user typed into it.
StatusChange DecodeSession::statusAnyway()
{
    m_statusShown = statusText();
    return m_statusShown;
}

} // namespace vornak
