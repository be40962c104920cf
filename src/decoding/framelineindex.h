// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"
#include "textrun.h"

#include <QList>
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

    // The same for a change inside line n, where it stays one line: from
    // character at of the line as lineText reads it, removed characters gave
    // way to added ones. A scanning run then reads a long line again only
    // around the change, where a change of lines has it read whole.
    void replaceInLine(qsizetype n, qsizetype at, qsizetype removed, qsizetype added,
                       const LineText &lineText);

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

    // Where a scanning run would take line n up again after a change, as
    // the last run left it: no place for a line it reads whole.
    QList<qint64> restPlaces(qsizetype n) const;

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

    // A long line that holds no line end and that the line rule does not
    // take, as a scanning run last read it: the places where the scanner was
    // at rest, some RestSpacing characters apart, and the frames it had found
    // in the line before each. A change keeps them, with the stretch of the
    // line it touched, so that a run reads from the last place before the
    // stretch until the scanner is at rest again at one of the places after
    // it; from there on the line reads as before.
    struct RestPoint {
        qint64 at = 0;
        qint64 found = 0;
    };
    struct LongLine {
        qsizetype line = 0;
        qint64 length = 0;
        qint64 found = 0;
        std::vector<RestPoint> points;
        // Since that read the text differs only from editFrom to editTo (as
        // it is now), and its length by delta. A change of the line before
        // leaves an empty stretch at the start: the text is the same, but a
        // frame may now go on into it.
        bool edited = false;
        qint64 editFrom = 0;
        qint64 editTo = 0;
        qint64 delta = 0;
    };
    static constexpr qsizetype RestSpacing = 4096;
    static constexpr qsizetype LongLineLength = 4 * RestSpacing;

    void forget(qsizetype n);
    void forgetStart(qsizetype n) const;
    void moveLongLines(qsizetype first, qsizetype removed, qsizetype added);
    void dropLongLine(qsizetype n) const;
    LongLine *longLine(qsizetype n) const;
    bool isLongLine(qsizetype n, QStringView text) const;
    static void addEdit(LongLine &line, qint64 at, qint64 removed, qint64 added);

    void scanUnknownLines(qsizetype from, const LineText &lineText) const;
    qint64 scanLine(TextPiecesRun &run, qsizetype n, qint64 textLine, const LineText &lineText) const;
    void scanLongLine(TextPiecesRun &run, qsizetype n, qint64 textLine, QStringView text) const;
    qint64 readLineBefore(TextPiecesRun &run, qsizetype n, qint64 textLine, const LineText &lineText) const;
    qint64 storeFromLongLine(TextPiecesRun &run, const LongLine &line, qint64 textLine,
                             QStringView text) const;
    void scanEditedLines(const LineText &lineText) const;
    bool rescanEdit(LongLine &line, const LineText &lineText) const;
    struct Resumed;
    using PointIt = std::vector<RestPoint>::const_iterator;
    bool rescanFrom(LongLine &line, const Resumed &from, QStringView text, std::vector<RestPoint> points,
                    PointIt old) const;
    void keepRescan(LongLine &line, qint64 length, qint64 found, std::vector<RestPoint> points) const;

    // Filled only when a scanning run asks, so that a box never scanned
    // pays nothing for it; decoding leaves the index itself as it was.
    mutable std::vector<Line> m_lines;
    qsizetype m_frameLineCount = 0;
    mutable std::vector<LongLine> m_longLines; // in the order of their lines
};

} // namespace vornak
