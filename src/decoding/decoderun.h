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

// How a read of a file or device ended: done with its summary, stopped by
// the user through the progress, or failed with a reason. It reads as the
// summary it may hold (`if (result) result->frames`).
class RunResult
{
public:
    enum class State { Done, Cancelled, Failed };

    RunResult(RunSummary summary) // NOLINT: a done run is its summary
        : m_state(State::Done)
        , m_summary(std::move(summary))
    {}
    static RunResult cancelled() { return RunResult(State::Cancelled, {}); }
    static RunResult failed(const QString &reason) { return RunResult(State::Failed, reason); }

    State state() const { return m_state; }
    // Why it failed; empty unless it failed.
    const QString &reason() const { return m_reason; }

    explicit operator bool() const { return m_state == State::Done; }
    const RunSummary &operator*() const { return *m_summary; }
    const RunSummary *operator->() const { return &*m_summary; }
    operator std::optional<RunSummary>() const { return m_summary; } // NOLINT: reads as the optional

private:
    RunResult(State state, const QString &reason)
        : m_state(state)
        , m_reason(reason)
    {}

    State m_state;
    std::optional<RunSummary> m_summary;
    QString m_reason;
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
    static void forgetSource(FrameRecord &record);

    FrameStore &m_store;
    int m_skipped = 0;
    int m_foundByScan = 0;
};

// The sink a run's scanner hands its frames to: none with scan mode off,
// where the scanner still runs, only counting, so that a run can tell how
// many frames a scan would add.
FrameScanner::Sink ScanSink(DecodeRun &run, ScanMode mode);

// The run's summary with what its scanner found.
RunSummary FinalSummary(const DecodeRun &run, const FrameScanner &scanner, ScanMode mode);

// Told the bytes read so far after each block; answering false stops the
// read, which then ends cancelled (RunResult::State::Cancelled).
using ReadProgress = std::function<bool(qint64 bytesRead)>;

} // namespace vornak
