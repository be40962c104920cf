// SPDX-License-Identifier: GPL-3.0-or-later
#include "framelineindex.h"

namespace vornak {

void FrameLineIndex::replaceLines(qsizetype first, qsizetype removed, qsizetype added,
                                  const LineText &lineText)
{
    Q_ASSERT(first >= 0 && removed >= 0 && added >= 0 && first + removed <= lineCount());
    const auto begin = m_frameLines.begin() + first;
    for (auto it = begin; it != begin + removed; ++it)
        m_frameLineCount -= *it;

    // The slots of the lines removed take the first lines added, so the
    // lines after them move once.
    if (added > removed)
        m_frameLines.insert(begin + removed, size_t(added - removed), 0);
    else
        m_frameLines.erase(begin + added, begin + removed);

    for (qsizetype n = first; n < first + added; ++n) {
        const qsizetype count = CountFrameLines(lineText(n));
        m_frameLines[size_t(n)] = count;
        m_frameLineCount += count;
    }
}

RunSummary FrameLineIndex::decode(FrameStore &store, const LineText &lineText) const
{
    DecodeRun run(store);
    qsizetype read = 0;
    for (qsizetype n = 0; n < lineCount() && run.summary().frames < FrameStore::Capacity; ++n) {
        if (m_frameLines[size_t(n)] == 0)
            continue;
        run.addText(lineText(n));
        read += m_frameLines[size_t(n)];
    }
    run.skipFrameLines(m_frameLineCount - read);
    return run.summary();
}

} // namespace vornak
