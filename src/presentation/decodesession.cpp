// SPDX-License-Identifier: GPL-3.0-or-later
#include "decodesession.h"

#include "presentation/runtexts.h"

using namespace Qt::StringLiterals;

namespace vornak {

DecodeSession::DecodeSession(const NumberFormat &format)
    : m_format(format)
{
}

void DecodeSession::setStartPaths(const QString &imagePath, const QString &configPath)
{
    m_imagePath = imagePath;
    m_configPath = configPath;
}

RunAnswer DecodeSession::fileChosen(const QString &path, const ReadProgress &progress)
{
    RunAnswer answer;
    auto watched = [&](qint64 bytesRead) {
        if (progress && !progress(bytesRead)) {
            answer.cancelled = true;
            return false;
        }
        return true;
    };
    const std::optional<RunSummary> summary =
            DecodeTelemetryFile(path, m_store, &answer.error, m_scanMode, watched, m_recordingOptions);
    if (!summary) {
        // The store, the view, the chart and the files of the earlier run stay.
        answer.frames = m_store.FrameCount();
        return answer;
    }
    m_telemetryPath = path;
    m_sourcePath = path;
    m_reportPath = ReportPathFor(path);
    m_textRun = false;
    m_recordingText = summary->recording ? summary->recording->text : QString();
    m_message = path;
    m_runNote = runNote(*summary);
    m_writeError.clear();
    answer = finishRun(*summary);
    answer.status = statusAnyway();
    return answer;
}

StatusChange DecodeSession::dialogCancelled()
{
    m_telemetryPath.clear();
    m_message.clear();
    m_runNote.clear();
    m_writeError.clear();
    return statusAnyway();
}

RunAnswer DecodeSession::textTyped(QStringView text)
{
    return textRun([&] { return DecodeTelemetryText(text, m_store, m_scanMode); });
}

RunAnswer DecodeSession::textEdited(const FrameLineIndex &lines,
                                    const FrameLineIndex::LineText &lineText, qsizetype textSize)
{
    auto wholeText = [&] {
        QString text;
        text.reserve(textSize);
        for (qsizetype n = 0; n < lines.lineCount(); ++n) {
            if (n > 0)
                text += u'\n';
            text += lineText(n);
        }
        return text;
    };
    // A scan reads every line, so it decodes the whole text. So does a run
    // up to the limit, where that one run also gives what a scan would add;
    // above it the index reads only the frame lines and the count is left out.
    if (m_scanMode == ScanMode::On || textSize <= ScanHintTextLimit) {
        const QString text = wholeText();
        return textTyped(text);
    }
    return textRun([&] { return lines.decode(m_store, lineText); });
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
    return statusAnyway();
}

template<typename Decode>
RunAnswer DecodeSession::textRun(Decode decode)
{
    m_reportPath = u"temp.info"_s;
    m_telemetryPath = u"temp.txt"_s;
    m_sourcePath.clear();
    m_textRun = true;
    m_recordingText.clear();
    const RunSummary summary = decode();
    RunAnswer answer = finishRun(summary);

    // A text run runs on every key, so it only adds or takes back its own
    // note, and leaves the line alone when that stays as it was.
    m_runNote = runNote(summary);
    answer.status = statusIfChanged();
    return answer;
}

RunAnswer DecodeSession::finishRun(const RunSummary &summary)
{
    m_csvBytes.clear();
    RunAnswer answer;
    answer.decoded = true;
    answer.frames = summary.frames;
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
    return ReplaceOutputFile(path, bytes, m_sourcePath);
}

QString DecodeSession::runNote(const RunSummary &summary)
{
    QString recordingNote;
    if (summary.recording && !summary.recording->uncertain.isEmpty()) {
        const qsizetype n = summary.recording->uncertain.size();
        recordingNote = summary.recording->uncertainTaken
                ? u"%1 uncertain %2 taken"_s.arg(n).arg(n == 1 ? u"frame"_s : u"frames"_s)
                : UncertainFramesText(*summary.recording);
    }
    QStringList notes{SkippedFramesText(summary), ScanHintText(summary), recordingNote};
    notes.removeAll(QString());
    return notes.join(u"; "_s);
}

QString DecodeSession::readout(int position) const
{
    return u"#%1 / %2"_s.arg(position).arg(m_store.FrameCount());
}

FrameView DecodeSession::frameView(int n) const
{
    const FrameRecord &record = m_store.Frames(n);
    return {record.FrameText, DisplayStrings(record, m_format), FrameSourceText(record)};
}

StatusChange DecodeSession::frameShown(const ReportTexts &shown)
{
    return writeOutputs(FrameReport(shown), shown.names);
}

StatusChange DecodeSession::noFrameShown(const ChannelStrings &names)
{
    // The report keeps the title block the run starts it with.
    return writeOutputs(TitleBlock(), names);
}

StatusChange DecodeSession::writeOutputs(const QByteArray &report, const ChannelStrings &names)
{
    // The report's prefix is the one the run took from the telemetry path.
    // That path may have changed since: a cancelled File/Open empties it and
    // a screenshot then names it after the date. The CSV of a frame goes
    // where its report goes.
    m_csvPath = CsvPathFor(m_reportPath);

    // The CSV holds every frame of the run and does not change with the
    // frame on view, so its bytes are made once a run and only written again.
    if (m_csvBytes.isEmpty())
        m_csvBytes = ChannelCsv(names, m_store, m_format);

    QStringList errors;
    QString error;
    if (!WriteOutputFile(m_reportPath, report, &error, m_sourcePath))
        errors << error;
    if (!WriteOutputFile(m_csvPath, m_csvBytes, &error, m_sourcePath))
        errors << error;

    // Said in the status line, not in a message box on every keystroke.
    m_writeError = errors.join(u"; "_s);
    return statusIfChanged();
}

ChartData DecodeSession::chart(int channel) const
{
    ChartData data;
    data.title = ChannelTable[channel].Name;
    const int count = m_store.FrameCount();
    data.load = count > 0;
    for (int i = 1; i <= count; ++i) {
        data.values << m_format.general(m_store.Frames(i).Values[channel]);
        data.labels << QString::number(i);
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
    m_message = bitmapPath + u" saved"_s;
    m_writeError.clear();
    return statusAnyway();
}

StatusChange DecodeSession::pngConverted(const QString &pngPath)
{
    m_message = pngPath + u" converted and saved"_s;
    return statusAnyway();
}

QString DecodeSession::statusText() const
{
    if (!m_writeError.isEmpty())
        return m_writeError;
    if (m_message.isEmpty() || m_runNote.isEmpty())
        return m_message + m_runNote;
    return m_message + u"  ("_s + m_runNote + u')';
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
