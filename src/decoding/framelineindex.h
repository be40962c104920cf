// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"

#include <QString>

#include <functional>
#include <vector>

namespace vornak {

// Which lines of an edited text hold frame lines, kept up to date change by
// change. A key in a text of a million lines then reads the lines it touched
// and the few that fill the store, not the whole text again.
//
// A line here is one line of the editor; it may still hold several lines of
// a text run (a line separator inside it), and each counts.
class FrameLineIndex
{
public:
    // The text of line n of the edited text, as it stands now.
    using LineText = std::function<QString(qsizetype n)>;

    // Lines first to first + removed - 1 gave way to added lines, which
    // lineText reads.
    void replaceLines(qsizetype first, qsizetype removed, qsizetype added, const LineText &lineText);

    qsizetype lineCount() const { return qsizetype(m_lines.size()); }
    qsizetype frameLineCount() const { return m_frameLineCount; }

    // A text run over the lines indexed: the same store and summary as
    // DecodeTelemetryText over the whole text, reading only the lines that
    // end up in the store.
    RunSummary decode(FrameStore &store, const LineText &lineText) const;

    // The same with scan mode on: the same store and summary as
    // DecodeTelemetryText over the whole text with ScanMode::On. It reads the
    // lines that fill the store and the lines changed since the last such
    // run, each with the line before it unless that was read already.
    RunSummary decodeScanning(FrameStore &store, const LineText &lineText) const;

private:
    // 16 bytes a line: a paste of a million lines keeps a million of them.
    struct Line {
        qint32 frameLines = 0;
        // What a scanning run meets while it reads the line: the frames it
        // keeps or skips there, a frame that the line before began included,
        // and the lines of the text the line holds. found is Unknown until a
        // scanning run has read the line; a change makes it unknown for its
        // own lines and their neighbours, since a frame may go on over a
        // line end.
        qint32 found = Unknown;
        qint32 foundInside = 0;
        qint32 textLines = 0;

        static constexpr qint32 Unknown = -1;
        bool scanned() const { return found != Unknown; }
    };

    void forgetScans(qsizetype first, qsizetype last);
    void scanUnknownLines(qsizetype from, const LineText &lineText) const;
    qint64 scanLine(TextPiecesRun &run, qsizetype n, qint64 textLine, const LineText &lineText) const;

    // Filled only when a scanning run asks, so that a box never scanned
    // pays nothing for it; decoding leaves the index itself as it was.
    mutable std::vector<Line> m_lines;
    qsizetype m_frameLineCount = 0;
};

} // namespace vornak
