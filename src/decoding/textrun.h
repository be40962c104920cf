// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoderun.h"

#include <QStringView>

#include <memory>

namespace vornak {

// A text run with scan mode on over a text handed over in pieces, each a
// whole number of its lines, in the text's order but not necessarily all of
// them. A piece that begins where the one before ended goes on from it, as a
// frame may begin on one line and end on the next; a piece further on starts
// afresh. So lines may be left out only where they meet no frame, and a line
// read for its frames must come after the line before it, which alone decides
// whether a frame goes on into it.
class TextPiecesRun
{
public:
    explicit TextPiecesRun(FrameStore &store);
    TextPiecesRun(const TextPiecesRun &) = delete;
    TextPiecesRun &operator=(const TextPiecesRun &) = delete;
    ~TextPiecesRun();

    // text holds the lines from firstLine on (counted from 1). Unless it ends
    // the text, a CR at its end is the first half of the CR LF after it.
    // Returns how many lines it held.
    qint64 addPiece(QStringView text, qint64 firstLine, bool endsText);

    // The scanner that reads the line at line next, for a line that holds no
    // line end and that the line rule does not take, which the caller feeds
    // in parts and ends with endLine(false). The run goes on after it. A
    // caller that starts where a scanner was at rest, not at the line's
    // start, asks for a new one (afresh).
    FrameScanner &lineScanner(qint64 line, bool afresh = false);

    // The frames met so far, kept or skipped, and those of them found inside
    // longer lines.
    qint64 framesMet() const;
    qint64 foundInside() const;

    // moreFrames of the text's rest, moreInside of them inside longer lines,
    // counted without being read: they are skipped.
    RunSummary finish(qint64 moreFrames, qint64 moreInside);

private:
    void scanFrom(qint64 line, bool afresh);

    DecodeRun m_run;
    std::unique_ptr<FrameScanner> m_scanner;
    qint64 m_nextLine = 1;
    qint64 m_foundBefore = 0; // by the scanners of pieces before a gap
};

// Lines of typed or pasted text end at CR, LF or CR LF; a byte-order mark at
// the start of a line is dropped, as the file reader drops it.
RunSummary DecodeTelemetryText(QStringView text, FrameStore &store, ScanMode mode = ScanMode::Off);

// How many of the text's lines, split as DecodeTelemetryText splits them, a
// run would take as frame lines, store limit aside.
qsizetype CountFrameLines(QStringView text);

} // namespace vornak
