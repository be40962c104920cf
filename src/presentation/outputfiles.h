// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/displaystrings.h"

#include <QByteArray>
#include <QString>

namespace vornak {

// The frame report is made of the texts the window shows, read back from it,
// so window and file cannot disagree.
struct ReportTexts {
    QString frameText;
    ChannelStrings names;
    ChannelStrings values;
    ChannelStrings units;
};

// What the window shows for record, with the names and units of ChannelTable.
ReportTexts ReportTextsFor(const FrameRecord &record, const NumberFormat &format);

// Where the file name begins in path: after its last folder separator.
qsizetype FileNameStart(const QString &path);

// The names of the channel table, as the labels of the window carry them.
ChannelStrings ChannelNames();

// The common start of the report and CSV paths: the telemetry path up to the
// first "." of its file name. Dots in folder names and a leading dot of the
// name are not counted, so the files always land beside the source.
QString OutputPrefix(const QString &telemetryPath);
QString ReportPathFor(const QString &telemetryPath);
QString CsvPathFor(const QString &telemetryPath);

// How the title block's first line begins, whatever the version.
inline constexpr char ReportTitleStart[] = "VORNAK CW Telemetry Decoder, Version ";

// The rule of dashes under the frame's text in the frame report.
inline constexpr int FrameTextRuleLength = 46;

// The three lines a decode run first writes into the report.
QByteArray TitleBlock();

// The 37-line frame report, Windows-1252 with CR LF line ends.
QByteArray FrameReport(const ReportTexts &texts);

// Header of names 19 to 34, then one row of the analog channels for each
// frame of the latest run.
QByteArray ChannelCsv(const ChannelStrings &names, const FrameStore &store, const NumberFormat &format);

// What an output is, so that only a file this program wrote is replaced.
enum class OutputKind {
    Report, // the frame report beside the log
    Csv, // the channel CSV beside the log
    Bitmap, // the screenshot at its vornak_ name
    Png, // the screenshot's PNG at its vornak_ name
    ChosenByUser, // a path the user picked in a save dialog, which asked first
};

// Whether head, the first bytes of a file, shows a file of that kind as this
// program writes it. An empty file is anyone's.
bool IsOwnOutput(OutputKind kind, QByteArrayView head);

// "not a channel CSV": what a refused file is not.
QString OutputKindName(OutputKind kind);

// Replaces path as a whole or not at all, so a failed or interrupted write
// leaves the earlier complete file. Only a regular file is replaced, never
// through a link, never the file at sourcePath (the log being decoded), never
// a file the user may not write, and, but for a path the user chose, only a
// file this program wrote (see IsOwnOutput); a replaced file keeps its owner
// and permission bits. Returns why it failed, or an empty string.
QString ReplaceOutputFile(const QString &path, OutputKind kind, QByteArrayView bytes,
                          const QString &sourcePath = {});

// The same; error names the path and the reason.
bool WriteOutputFile(const QString &path, OutputKind kind, const QByteArray &bytes, QString *error,
                     const QString &sourcePath = {});

} // namespace vornak
