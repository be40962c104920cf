// SPDX-License-Identifier: GPL-3.0-or-later
#include "framelineindex.h"

#include <algorithm>
#include <memory>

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
    moveLongLines(first, removed, added);
    // The line after the change may end a frame that the changed lines begin
    // or no longer begin; the line before may have become the last, whose
    // end is read differently, but for a CR there, which no long line kept
    // holds.
    if (first > 0 && !longLine(first - 1))
        forget(first - 1);
    for (qsizetype n = first; n < first + added; ++n)
        forget(n);
    forgetStart(first + added);
}

void FrameLineIndex::replaceInLine(qsizetype n, qsizetype at, qsizetype removed, qsizetype added,
                                   const LineText &lineText)
{
    Q_ASSERT(n >= 0 && n < lineCount());
    LongLine *line = longLine(n);
    if (!line || at < 0 || removed < 0 || added < 0 || at + removed > line->length + line->delta) {
        replaceLines(n, 1, 1, lineText);
        return;
    }
    const qsizetype count = CountFrameLines(lineText(n));
    m_frameLineCount += count - m_lines[size_t(n)].frameLines;
    m_lines[size_t(n)].frameLines = qint32(count);
    m_lines[size_t(n)].found = Line::Unknown;
    addEdit(*line, at, removed, added);
}

QList<qint64> FrameLineIndex::restPlaces(qsizetype n) const
{
    QList<qint64> places;
    if (const LongLine *line = longLine(n); line && !line->edited) {
        for (const RestPoint &point : line->points)
            places << point.at;
    }
    return places;
}

void FrameLineIndex::forget(qsizetype n)
{
    if (n >= 0 && n < lineCount())
        m_lines[size_t(n)].found = Line::Unknown;
}

// The line's text is as it was, but the line before may now carry a frame
// into it, or no longer.
void FrameLineIndex::forgetStart(qsizetype n) const
{
    if (n < 0 || n >= lineCount())
        return;
    m_lines[size_t(n)].found = Line::Unknown;
    if (LongLine *line = longLine(n))
        addEdit(*line, 0, 0, 0);
}

void FrameLineIndex::moveLongLines(qsizetype first, qsizetype removed, qsizetype added)
{
    std::erase_if(m_longLines,
                  [&](const LongLine &line) { return line.line >= first && line.line < first + removed; });
    for (LongLine &line : m_longLines) {
        if (line.line >= first + removed)
            line.line += added - removed;
    }
}

FrameLineIndex::LongLine *FrameLineIndex::longLine(qsizetype n) const
{
    const auto it = std::lower_bound(m_longLines.begin(), m_longLines.end(), n,
                                     [](const LongLine &line, qsizetype n) { return line.line < n; });
    return it != m_longLines.end() && it->line == n ? &*it : nullptr;
}

// The stretch that differs from the text last read grows to hold the change,
// the text after it being the same as after the stretch before.
void FrameLineIndex::addEdit(LongLine &line, qint64 at, qint64 removed, qint64 added)
{
    if (!line.edited) {
        line.edited = true;
        line.editFrom = at;
        line.editTo = at + added;
        line.delta = added - removed;
        return;
    }
    qint64 to = line.editTo;
    if (to >= at + removed)
        to += added - removed;
    else if (to > at)
        to = at + added;
    line.editFrom = qMin(line.editFrom, at);
    line.editTo = qMax(to, at + added);
    line.delta += added - removed;
}

void FrameLineIndex::dropLongLine(qsizetype n) const
{
    std::erase_if(m_longLines, [n](const LongLine &line) { return line.line == n; });
}

bool FrameLineIndex::isLongLine(qsizetype n, QStringView text) const
{
    return text.size() >= LongLineLength && m_lines[size_t(n)].frameLines == 0 && !text.contains(u'\n')
            && !text.contains(u'\r');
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
            textLine += readLineBefore(run, n - 1, textLine, lineText);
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
    const QString text = lineText(n);
    if (isLongLine(n, text)) {
        scanLongLine(run, n, textLine, text);
        line.textLines = 1;
    } else {
        dropLongLine(n);
        line.textLines = qint32(run.addPiece(text, textLine, n == lineCount() - 1));
    }
    line.found = qint32(run.framesMet() - framesBefore);
    line.foundInside = qint32(run.foundInside() - insideBefore);
    return line.textLines;
}

namespace {

// A run reads a text line from after a byte-order mark at its start.
qsizetype textStart(QStringView text)
{
    return text.startsWith(u'\uFEFF') ? 1 : 0;
}

// Several steps of a run may read the same long line; it is copied out of
// the box once.
FrameLineIndex::LineText keepingLongLine(const FrameLineIndex::LineText &lineText, qsizetype length)
{
    struct Kept {
        qsizetype n = -1;
        QString text;
    };
    auto kept = std::make_shared<Kept>();
    return [kept, &lineText, length](qsizetype n) {
        if (kept->n == n)
            return kept->text;
        QString text = lineText(n);
        if (text.size() >= length) {
            kept->n = n;
            kept->text = text;
        }
        return text;
    };
}

} // namespace

void FrameLineIndex::scanLongLine(TextPiecesRun &run, qsizetype n, qint64 textLine, QStringView text) const
{
    LongLine *line = longLine(n);
    if (!line) {
        const auto at = std::lower_bound(m_longLines.begin(), m_longLines.end(), n,
                                         [](const LongLine &line, qsizetype n) { return line.line < n; });
        line = &*m_longLines.insert(at, LongLine());
    }
    *line = LongLine();
    line->line = n;
    line->length = text.size();
    FrameScanner &scanner = run.lineScanner(textLine);
    const qint64 base = scanner.foundOrHeld();
    for (qsizetype at = textStart(text); at < text.size();) {
        const qsizetype next = qMin(at + RestSpacing, text.size());
        scanner.feed(text.sliced(at, next - at));
        at = next;
        if (at < text.size() && scanner.atRest())
            line->points.push_back({at, scanner.foundOrHeld() - base});
    }
    scanner.endLine(false);
    line->found = scanner.foundOrHeld() - base;
}

// Line n, read for where it leaves the line after it; a long line kept is
// read from its last place of rest, where a new scanner goes on as one that
// read it whole. Returns the lines of the text it holds.
qint64 FrameLineIndex::readLineBefore(TextPiecesRun &run, qsizetype n, qint64 textLine,
                                      const LineText &lineText) const
{
    const LongLine *line = longLine(n);
    if (!line || line->edited || line->points.empty())
        return run.addPiece(lineText(n), textLine, false);
    FrameScanner &scanner = run.lineScanner(textLine, true);
    scanner.feed(QStringView(lineText(n)).sliced(line->points.back().at));
    scanner.endLine(false);
    return 1;
}

// A long line read in order for the frames that fill the store. Between two
// places of rest that found nothing in between there is nothing to read; once
// the store is full, the line's frames after the place reached are only
// counted. Returns how many those are.
qint64 FrameLineIndex::storeFromLongLine(TextPiecesRun &run, const LongLine &line, qint64 textLine,
                                         QStringView text) const
{
    FrameScanner &scanner = run.lineScanner(textLine);
    const qint64 base = scanner.foundOrHeld();
    qsizetype at = textStart(text);
    const RestPoint *reached = nullptr;
    for (const RestPoint &point : line.points) {
        if (!reached || point.found != reached->found)
            scanner.feed(text.sliced(at, point.at - at));
        at = point.at;
        reached = &point;
        if (run.framesMet() >= FrameStore::Capacity)
            return line.found - (scanner.foundOrHeld() - base);
    }
    if (!reached || line.found != reached->found)
        scanner.feed(text.sliced(at));
    scanner.endLine(false);
    return 0;
}

// Each long line changed inside is read again around its change, as a run
// over the whole text reads it there, by a run of its own that only counts.
void FrameLineIndex::scanEditedLines(const LineText &lineText) const
{
    size_t i = 0;
    while (i < m_longLines.size()) {
        LongLine &line = m_longLines[i];
        const qsizetype n = line.line;
        if (!line.edited || rescanEdit(line, lineText)) {
            ++i;
            continue;
        }
        // Read whole by the run, as any line not known.
        dropLongLine(n);
        forgetStart(n + 1);
    }
}

// Where a scan of a long line changed inside begins: a place of rest before
// the change, or the line's start after the line before it.
struct FrameLineIndex::Resumed {
    FrameScanner *scanner = nullptr;
    qsizetype at = 0;
    qint64 base = 0; // foundOrHeld() at the line's start, as if read from there
};

// From the last place of rest before the change the line is read through it,
// and on until the scanner is at rest at a place after it: the old places and
// counts from there on hold, moved by the change. New places are kept where
// the scanner was at rest in between. False where the line is no longer one
// to keep so.
bool FrameLineIndex::rescanEdit(LongLine &line, const LineText &lineText) const
{
    const qsizetype n = line.line;
    const QString text = lineText(n);
    if (text.size() != line.length + line.delta || m_lines[size_t(n)].frameLines != 0)
        return false;
    const auto counted = std::make_unique<FrameStore>();
    TextPiecesRun run(*counted);
    const auto resume = std::upper_bound(line.points.begin(), line.points.end(), line.editFrom,
                                         [](qint64 at, const RestPoint &point) { return at < point.at; });
    Resumed from;
    if (resume == line.points.begin()) {
        const qint64 textLine = 1 + (n > 0 ? readLineBefore(run, n - 1, 1, lineText) : 0);
        from.scanner = &run.lineScanner(textLine);
        from.at = textStart(text);
        from.base = from.scanner->foundOrHeld();
    } else {
        from = {&run.lineScanner(1, true), qsizetype(resume[-1].at), 0};
        from.base = from.scanner->foundOrHeld() - resume[-1].found;
    }
    std::vector<RestPoint> points(line.points.begin(), resume);
    const qint64 oldEnd = line.editTo - line.delta;
    auto old = std::lower_bound(line.points.cbegin(), line.points.cend(), oldEnd,
                                [](const RestPoint &point, qint64 at) { return point.at < at; });
    return rescanFrom(line, from, text, std::move(points), old);
}

bool FrameLineIndex::rescanFrom(LongLine &line, const Resumed &from, QStringView text,
                                std::vector<RestPoint> points, PointIt old) const
{
    FrameScanner &scanner = *from.scanner;
    for (qsizetype at = from.at; at < text.size();) {
        // Through the change a place every RestSpacing characters, after it
        // the old places.
        const bool oldPlace = at >= line.editTo && old != line.points.cend();
        qsizetype stop = qMin(at + RestSpacing, text.size());
        if (at < line.editTo)
            stop = qMin<qsizetype>(stop, line.editTo);
        else if (oldPlace)
            stop = qsizetype(old->at + line.delta);
        const QStringView part = text.sliced(at, stop - at);
        if (part.contains(u'\n') || part.contains(u'\r'))
            return false;
        scanner.feed(part);
        at = stop;
        if (at == text.size() || !scanner.atRest()) {
            old += oldPlace ? 1 : 0;
            continue;
        }
        const qint64 found = scanner.foundOrHeld() - from.base;
        if (!oldPlace) {
            points.push_back({at, found});
            continue;
        }
        const qint64 moved = found - old->found;
        for (; old != line.points.cend(); ++old)
            points.push_back({old->at + line.delta, old->found + moved});
        keepRescan(line, text.size(), line.found + moved, std::move(points));
        return true;
    }
    // The line's end may leave the line after it otherwise than before.
    scanner.endLine(false);
    keepRescan(line, text.size(), scanner.foundOrHeld() - from.base, std::move(points));
    forgetStart(line.line + 1);
    return true;
}

void FrameLineIndex::keepRescan(LongLine &line, qint64 length, qint64 found,
                                std::vector<RestPoint> points) const
{
    line.points = std::move(points);
    line.length = length;
    line.found = found;
    line.edited = false;
    line.editFrom = line.editTo = line.delta = 0;
    Line &known = m_lines[size_t(line.line)];
    known.found = qint32(found);
    known.foundInside = qint32(found);
    known.textLines = 1;
}

// The lines that fill the store are read in order, unknown ones among them
// too, which so become known without a second read; after that unknown lines
// are only counted, and known ones are added up.
RunSummary FrameLineIndex::decodeScanning(FrameStore &store, const LineText &lines) const
{
    const LineText lineText = keepingLongLine(lines, LongLineLength);
    scanEditedLines(lineText);
    TextPiecesRun run(store);
    const qsizetype count = lineCount();
    qint64 textLine = 1;
    qsizetype lastRead = -1;
    qsizetype n = 0;
    qint64 moreFrames = 0;
    for (; n < count && run.framesMet() < FrameStore::Capacity; ++n) {
        const Line &line = m_lines[size_t(n)];
        if (line.found == 0) {
            textLine += line.textLines;
            continue;
        }
        // A frame that the line before begins may end here; the run learns
        // that from the line before, which was passed by for meeting nothing.
        if (n > 0 && lastRead != n - 1)
            readLineBefore(run, n - 1, textLine - m_lines[size_t(n - 1)].textLines, lineText);
        const LongLine *kept = line.scanned() ? longLine(n) : nullptr;
        if (kept)
            moreFrames += storeFromLongLine(run, *kept, textLine, lineText(n));
        else
            scanLine(run, n, textLine, lineText);
        textLine += line.textLines;
        lastRead = n;
    }
    scanUnknownLines(n, lineText);
    qint64 moreInside = moreFrames;
    for (; n < count; ++n) {
        moreFrames += m_lines[size_t(n)].found;
        moreInside += m_lines[size_t(n)].foundInside;
    }
    return run.finish(moreFrames, moreInside);
}

} // namespace vornak
