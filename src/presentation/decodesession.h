// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/decoderun.h"
#include "decoding/framelineindex.h"
#include "decoding/frametime.h"
#include "presentation/archiveframes.h"
#include "presentation/displaystrings.h"
#include "presentation/numberformat.h"
#include "presentation/outputfiles.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace vornak {

// What the frame view is to show.
struct FrameView {
    QString frameText;
    ChannelStrings values;
    QString source; // where a frame found inside a longer line stood; empty otherwise
    bool uncertain = false; // taken from a recording without certainty
};

// An absent status leaves the status line as it stands, so that a decode run
// does not overwrite what the user typed there without cause.
using StatusChange = std::optional<QString>;

struct RunAnswer {
    bool decoded = false; // false: the file could not be read and nothing changed
    bool cancelled = false; // the user stopped the read; nothing changed
    int frames = 0;
    RunSummary summary; // of the run, when decoded
    QString error; // why the file could not be read
    StatusChange status;
};

// The chart of one channel: a point for each frame, at its frame number.
// load is false when the run left no frame: the chart then keeps the points
// it has.
struct ChartData {
    QString title;
    bool load = false;
    QList<QPointF> points;
    QList<int> uncertain; // the indexes in points of frames taken without certainty
};

// The rules of one session of the window, without a widget: the frame store,
// the paths, the output files and the status line. The window forwards what
// the user did and shows what the answer says; vornak-decode runs the same
// session without a window, so the two cannot write different files.
class DecodeSession
{
public:
    explicit DecodeSession(const NumberFormat &format = NumberFormat());

    const FrameStore &store() const { return m_store; }
    const QString &TelemetryPath() const { return m_telemetryPath; }
    const QString &ReportPath() const { return m_reportPath; }
    const QString &CsvPath() const { return m_csvPath; }
    const QString &ImagePath() const { return m_imagePath; }
    const QString &ConfigPath() const { return m_configPath; }

    // Whether runs also find frames inside longer lines.
    ScanMode scanMode() const { return m_scanMode; }
    void setScanMode(ScanMode mode) { m_scanMode = mode; }

    // Whether runs over a recording also store the frames the decoder is
    // unsure of.
    bool takeUncertain() const { return m_recordingOptions.takeUncertain; }
    void setTakeUncertain(bool take) { m_recordingOptions.takeUncertain = take; }

    // The decoded Morse text of the latest run, when it read a recording;
    // empty otherwise.
    const QString &recordingText() const { return m_recordingText; }
    // The frames the latest run heard in a recording without certainty, one
    // a line with time and confidence, whether taken or not.
    const QStringList &uncertainFrames() const { return m_uncertainFrames; }
    // What the latest run heard in a recording; null after a log or typed text.
    const RecordingSummary *recording() const { return m_fileRun ? m_fileRun->recording.get() : nullptr; }
    // Saves that text as a log at path (never over the recording itself).
    // Returns why it failed, or an empty string.
    QString saveRecordingText(const QString &path) const;

    // When the recordings opened from now on began, as the user gave it;
    // nothing for what their names, headers or file times say.
    void setRecordingStart(const std::optional<QDateTime> &start) { m_recordingStart = start; }

    // The frames of the latest file run with their times, as the archive
    // keeps them; empty after a text run. Found when asked, as they read the
    // file again (a log up to the last line its frames need, a recording's
    // header), which a run without the archive is spared.
    QList<ArchiveFrame> archiveFrames() const;

    // The frames of the latest run, taken from text, the input box's whole
    // text, with the times its lines name.
    QList<ArchiveFrame> archiveFramesOfText(QStringView text) const;
    // The same over the box's lines as the index knows them; in a text over
    // ScanHintTextLimit the dates on its lines are not looked for.
    QList<ArchiveFrame> archiveFramesOfBox(const FrameLineIndex &lines,
                                           const FrameLineIndex::LineText &lineText,
                                           qsizetype textSize) const;

    // Start-up's paths; nothing changes them later.
    void setStartPaths(const QString &imagePath, const QString &configPath);

    // File/Open: a file was chosen, or the dialog was cancelled. A progress
    // that answers false stops the read and leaves everything as it was.
    RunAnswer fileChosen(const QString &path, const ReadProgress &progress = {});
    StatusChange dialogCancelled();

    // The input box's whole text after a change.
    RunAnswer textTyped(QStringView text);

    // The same run, over the box's lines as the index knows them; textSize is
    // the box's length in characters.
    RunAnswer textEdited(const FrameLineIndex &lines, const FrameLineIndex::LineText &lineText,
                         qsizetype textSize);

    // Up to this length a text run with scan mode off also reads the whole
    // text, to say when a scan would find more frames: some 7 ms a key at the
    // limit. Beyond it a key would wait noticeably for that count, so only
    // file runs say it.
    static constexpr qsizetype ScanHintTextLimit = 256 * 1024;

    // What turning scan mode on or off runs again.
    enum class LatestRun { None, File, Text };
    LatestRun latestRun() const;
    // The log of the latest file run.
    const QString &SourcePath() const { return m_sourcePath; }

    // The box took less than was pasted; note says what was left out.
    StatusChange pasteShortened(const QString &note);

    // "#3 / 12": the position and the frame count of the latest run.
    QString readout(int position) const;
    static QString readoutText(int position, int count);

    // Frame n as the view shows it; n is a slot number, 1 to 200.
    FrameView frameView(int n) const;

    // Writes the report of frame n and the CSV once the view shows it.
    StatusChange frameShown(int n);

    // Writes the files after a run that found no frame.
    StatusChange noFrameShown();

    // The outputs the latest frameShown or noFrameShown wrote, and why the
    // others could not be written ("Cannot write <path>: <reason>").
    const QStringList &outputsWritten() const { return m_outputsWritten; }
    const QStringList &outputErrors() const { return m_outputErrors; }

    ChartData chart(int channel) const;

    // The telemetry path a screenshot is named after: without a source it is
    // dateName, which is then kept for later screenshots.
    QString screenshotSource(const QString &dateName);
    StatusChange bitmapSaved(const QString &bitmapPath);
    // "<path> saved", for a file the user saved.
    StatusChange fileSaved(const QString &path);
    StatusChange pngConverted(const QString &pngPath);
    // The screenshot could not be saved: error takes the place of what an
    // earlier screenshot said, which would pass for this one's outcome.
    StatusChange screenshotFailed(const QString &error);

    // The path the status text begins with, which the window may shorten in
    // the middle to keep the notes after it in sight; empty when the text
    // does not begin with a path.
    QString statusPath() const;

    // What stands before a note about the input box.
    static constexpr QStringView InputBoxNote = u"input box: ";

private:
    template<typename Decode> RunAnswer textRun(Decode decode, bool emptyText);
    RunAnswer finishRun(const RunSummary &summary);
    static QString runNote(const RunSummary &summary, bool emptyText = false);
    StatusChange writeOutputs(const QByteArray &report);
    QString statusText() const;
    StatusChange statusIfChanged();
    StatusChange statusAnyway();

    NumberFormat m_format;
    ScanMode m_scanMode = ScanMode::Off;
    RecordingOptions m_recordingOptions;
    std::optional<QDateTime> m_recordingStart;
    std::optional<RunSummary> m_fileRun; // the latest run, when it read a file
    QString m_recordingText;
    QStringList m_uncertainFrames;
    FrameStore m_store;
    QString m_telemetryPath;
    // The log of the latest file run: never an output, also when a cancelled
    // File/Open has left the telemetry path empty.
    QString m_sourcePath;
    bool m_textRun = false; // the latest run decoded the input box
    QString m_reportPath;
    QString m_csvPath;
    QString m_imagePath;
    QString m_configPath;

    QByteArray m_csvBytes; // the channel CSV of the latest run, once made
    QStringList m_outputsWritten;
    QStringList m_outputErrors;

    // The status line is made of what File/Open or the screenshot said, the
    // latest run's notes about skipped frames and frames a scan would find,
    // or instead of both the latest failure to write the outputs.
    QString m_message;
    QString m_messagePath; // the path m_message begins with, if any
    QString m_runNote;
    bool m_runNoteOnText = false; // the note is about the input box, not a file
    QString m_writeError;
    QString m_statusShown; // what the window was last told to show
};

} // namespace vornak
