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

    qsizetype lineCount() const { return qsizetype(m_frameLines.size()); }
    qsizetype frameLineCount() const { return m_frameLineCount; }

    // A text run over the lines indexed: the same store and summary as
    // DecodeTelemetryText over the whole text, reading only the lines that
    // end up in the store.
    RunSummary decode(FrameStore &store, const LineText &lineText) const;

private:
    std::vector<qsizetype> m_frameLines; // per line
    qsizetype m_frameLineCount = 0;
};

} // namespace vornak
