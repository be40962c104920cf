// SPDX-License-Identifier: GPL-3.0-or-later
#include "decodesession.h"

using namespace Qt::StringLiterals;

DecodeSession::DecodeSession(const NumberFormat &format)
    : m_format(format)
{
}

void DecodeSession::setStartPaths(const QString &imagePath, const QString &configPath)
{
    m_imagePath = imagePath;
    m_configPath = configPath;
}

RunAnswer DecodeSession::fileChosen(const QString &path)
{
    RunAnswer answer;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, m_store, &answer.error);
    if (!summary) {
        // The store, the view, the chart and the files of the earlier run stay.
        answer.frames = m_store.FrameCount();
        return answer;
    }
    m_telemetryPath = path;
    m_reportPath = ReportPathFor(path);
    const QString skipped = SkippedFramesText(*summary);
    m_statusBase = skipped.isEmpty() ? path : path + u"  ("_s + skipped + u')';
    m_statusShowsError = false;
    answer = finishRun(*summary);
    answer.status = showStatus(m_statusBase);
    return answer;
}

StatusChange DecodeSession::dialogCancelled()
{
    m_telemetryPath.clear();
    return showStatus(QString());
}

RunAnswer DecodeSession::textTyped(QStringView text)
{
    m_reportPath = u"temp.info"_s;
    m_telemetryPath = u"temp.txt"_s;
    const RunSummary summary = DecodeTelemetryText(text, m_store);
    RunAnswer answer = finishRun(summary);

    // A text run leaves the status line alone unless it has something new
    // to say there, or must take back what it said before.
    const QString skipped = SkippedFramesText(summary);
    if (skipped != m_statusBase || m_statusShowsError) {
        m_statusBase = skipped;
        m_statusShowsError = false;
        answer.status = showStatus(skipped);
    }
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

QString DecodeSession::readout(int position) const
{
    return u"#%1 / %2"_s.arg(position).arg(m_store.FrameCount());
}

FrameView DecodeSession::frameView(int n) const
{
    const FrameRecord &record = m_store.Frames(n);
    return {record.FrameText, DisplayStrings(record, m_format)};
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
    // After a cancelled File/Open there is no telemetry path; the CSV then
    // stays beside the report of the latest run instead of going astray.
    if (!m_telemetryPath.isEmpty())
        m_csvPath = CsvPathFor(m_telemetryPath);
    else
        m_csvPath = OutputPrefix(m_reportPath) + u".csv"_s;

    // The CSV holds every frame of the run and does not change with the
    // frame on view, so its bytes are made once a run and only written again.
    if (m_csvBytes.isEmpty())
        m_csvBytes = ChannelCsv(names, m_store, m_format);

    QStringList errors;
    QString error;
    if (!WriteOutputFile(m_reportPath, report, &error))
        errors << error;
    if (!WriteOutputFile(m_csvPath, m_csvBytes, &error))
        errors << error;

    // Said in the status line, not in a message box on every keystroke.
    if (!errors.isEmpty()) {
        m_statusShowsError = true;
        return showStatus(errors.join(u"; "_s));
    }
    if (m_statusShowsError) {
        m_statusShowsError = false;
        return showStatus(m_statusBase);
    }
    return std::nullopt;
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
    return showStatus(bitmapPath + u" saved"_s);
}

StatusChange DecodeSession::pngConverted(const QString &pngPath)
{
    return showStatus(pngPath + u" converted and saved"_s);
}

StatusChange DecodeSession::showStatus(const QString &text)
{
    return text;
}
