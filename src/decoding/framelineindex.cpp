// SPDX-License-Identifier: GPL-3.0-or-later
#include "framelineindex.h"

namespace vornak {

void FrameLineIndex::replaceLines(qsizetype first, qsizetype removed, qsizetype added,
                                  const LineText &lineText)
{
    Q_ASSERT(first >= 0 && removed >= 0 && added >= 0 && first + removed <= lineCount());
    const auto begin = m_lines.begin() + first;
    for (auto it = begin; it != begin + removed; ++it)
        m_frameLineCount -= it->frameLines;

    // The slots of the lines removed take the first lines added, so the
    // lines after them move once.
    if (added > removed)
        m_lines.insert(begin + removed, size_t(added - removed), Line());
    else
        m_lines.erase(begin + added, begin + removed);

    for (qsizetype n = first; n < first + added; ++n) {
        const qsizetype count = CountFrameLines(lineText(n));
        m_lines[size_t(n)].frameLines = qint32(count);
        m_frameLineCount += count;
    }
    // The line after the change may end a frame that the changed lines begin
    // or no longer begin; the line before may have become the last, whose
    // end is read differently.
    forgetScans(first - 1, first + added);
}

void FrameLineIndex::forgetScans(qsizetype first, qsizetype last)
{
    for (qsizetype n = qMax<qsizetype>(first, 0); n <= last && n < lineCount(); ++n)
        m_lines[size_t(n)].found = Line::Unknown;
}

RunSummary FrameLineIndex::decode(FrameStore &store, const LineText &lineText) const
{
    DecodeRun run(store);
    qsizetype read = 0;
    for (qsizetype n = 0; n < lineCount() && run.summary().frames < FrameStore::Capacity; ++n) {
        const qsizetype frameLines = m_lines[size_t(n)].frameLines;
        if (frameLines == 0)
            continue;
        run.addText(lineText(n));
        read += frameLines;
    }
    run.skipFrameLines(m_frameLineCount - read);
    return run.summary();
}

// Each stretch of unknown lines from from on is read as a run over the whole
// text reads it, after the line before it, which alone decides whether a
// frame goes on into the stretch. The frames go to a store of no use, to be
// counted.
void FrameLineIndex::scanUnknownLines(qsizetype from, const LineText &lineText) const
{
    std::unique_ptr<FrameStore> counted;
    const qsizetype count = lineCount();
    for (qsizetype n = from; n < count; ++n) {
        if (m_lines[size_t(n)].scanned())
            continue;
        if (!counted)
            counted = std::make_unique<FrameStore>();
        TextPiecesRun run(*counted);
        qint64 textLine = 1;
        if (n > 0)
            textLine += run.addPiece(lineText(n - 1), textLine, false);
        for (; n < count && !m_lines[size_t(n)].scanned(); ++n)
            textLine += scanLine(run, n, textLine, lineText);
    }
}

qint64 FrameLineIndex::scanLine(TextPiecesRun &run, qsizetype n, qint64 textLine,
                                const LineText &lineText) const
{
    Line &line = m_lines[size_t(n)];
    const qint64 framesBefore = run.framesMet();
    const qint64 insideBefore = run.foundInside();
    line.textLines = qint32(run.addPiece(lineText(n), textLine, n == lineCount() - 1));
    line.found = qint32(run.framesMet() - framesBefore);
    line.foundInside = qint32(run.foundInside() - insideBefore);
    return line.textLines;
}

// The lines that fill the store are read in order, unknown ones among them
// too, which so become known without a second read; after that unknown lines
// are only counted, and known ones are added up.
RunSummary FrameLineIndex::decodeScanning(FrameStore &store, const LineText &lineText) const
{
    TextPiecesRun run(store);
    const qsizetype count = lineCount();
    qint64 textLine = 1;
    qsizetype lastRead = -1;
    qsizetype n = 0;
    for (; n < count && run.framesMet() < FrameStore::Capacity; ++n) {
        const Line &line = m_lines[size_t(n)];
        if (line.found == 0) {
            textLine += line.textLines;
            continue;
        }
        // A frame that the line before begins may end here; the run learns
        // that from the line before, which was passed by for meeting nothing.
        if (n > 0 && lastRead != n - 1)
            run.addPiece(lineText(n - 1), textLine - m_lines[size_t(n - 1)].textLines, false);
        textLine += scanLine(run, n, textLine, lineText);
        lastRead = n;
    }
    scanUnknownLines(n, lineText);
    qint64 moreFrames = 0;
    qint64 moreInside = 0;
    for (; n < count; ++n) {
        moreFrames += m_lines[size_t(n)].found;
        moreInside += m_lines[size_t(n)].foundInside;
    }
    return run.finish(moreFrames, moreInside);
}

} // namespace vornak
