// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framescanner.h"
#include "framestore.h"
#include "recordingsummary.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

class QIODevice;

namespace vornak {

struct RunSummary {
    int frames = 0; // kept in the store, at most FrameStore::Capacity
    int skipped = 0; // frame lines that came after the store was full
    int foundByScan = 0; // of the kept frames, those found inside longer lines
    // Frames inside lines the line rule does not take, counted whether or not
    // the run scanned for them.
    qint64 insideLongerLines = 0;
    ScanMode mode = ScanMode::Off;
    // Set when the source was a recording rather than a log.
    std::shared_ptr<const RecordingSummary> recording{};
};

struct RecordingOptions {
    // Frames the recording decoder is unsure of go into the store as well.
    bool takeUncertain = false;
};

// The per-line work of a decode run and the only writer of a FrameStore.
// Starting a run sets the count to 0; each frame line then fills the next slot.
class DecodeRun
{
public:
    explicit DecodeRun(FrameStore &store);

    // Whether the line rule took the line, as a kept frame or a skipped one.
    bool addLine(QStringView rawLine);

    // Text of several lines, split as a text run splits it.
    void addText(QStringView text);

    // Frame lines that are known to come after every line added so far,
    // counted without being read.
    void skipFrameLines(qsizetype count);

    // A line as bytes of a log file with its blanks already taken out:
    // UTF-8 when it is valid UTF-8, else Windows-1252.
    // Whether the line rule took the line, as addLine() says.
    bool addLineBytes(QByteArrayView bytes);

    // Whether every frame line from now on is only counted.
    bool storeFull() const { return m_store.m_frameCount >= FrameStore::Capacity; }

    // A frame that a scan found inside a line the line rule did not take.
    void addFoundFrame(FoundFrame &&frame);

    // A frame the recording decoder heard.
    void addRecordedFrame(const RecordedFrame &frame);

    RunSummary summary() const
    {
        RunSummary summary;
        summary.frames = m_store.m_frameCount;
        summary.skipped = m_skipped;
        summary.foundByScan = m_foundByScan;
        return summary;
    }

private:
    bool addNormalized(const QString &line);

    FrameStore &m_store;
    int m_skipped = 0;
    int m_foundByScan = 0;
};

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

// Told the bytes read so far after each block; answering false stops the
// read, which then fails as a read error would, with no reason.
using ReadProgress = std::function<bool(qint64 bytesRead)>;

// Reads the device as a stream, whatever its size; a line ends at CR, LF,
// CR LF or a run of NUL bytes. UTF-16 and UTF-32 logs are read as text; a
// device whose first bytes hold NULs otherwise is no text ("it is not a text
// file"). On a read error the store is left as it was and error says why.
std::optional<RunSummary> DecodeTelemetryDevice(QIODevice &device, FrameStore &store, QString *error,
                                                ScanMode mode = ScanMode::Off,
                                                const ReadProgress &progress = {});

// error names the path and the reason. A recording (known by its first
// bytes) is decoded as audio; scan mode does not apply to it.
std::optional<RunSummary> DecodeTelemetryFile(const QString &path, FrameStore &store, QString *error,
                                              ScanMode mode = ScanMode::Off,
                                              const ReadProgress &progress = {},
                                              const RecordingOptions &recording = {});

} // namespace vornak
