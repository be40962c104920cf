// SPDX-License-Identifier: GPL-3.0-or-later
#include "textrun.h"

#include "textlines.h"

namespace vornak {

using namespace textlines;

namespace {

// Splits a typed or pasted text into lines for the line rule and the scanner.
class TextLines
{
public:
    TextLines(QStringView text, DecodeRun &run, FrameScanner &scanner, bool scanning)
        : m_text(text)
        , m_run(run)
        , m_scanner(scanner)
        , m_scanning(scanning)
    {}

    void feedAll();
    qint64 lineCount() const { return m_lines; }

private:
    void addLine(QStringView line);

    QStringView m_text;
    DecodeRun &m_run;
    FrameScanner &m_scanner;
    bool m_scanning;
    // Where the next frame mark may begin; the lines before it are passed by
    // while the scanner is quiet.
    qsizetype m_nextMark = -1;
    qint64 m_lines = 0;
};

void TextLines::feedAll()
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_text.size(); ++i) {
        if (!isLineEnd(m_text[i].unicode()))
            continue;
        // CR LF is one line end to the scanner, so that a frame broken there
        // is joined; the empty line between the two is no line.
        const bool lfAfterCr = m_text[i] == u'\n' && i == start && i > 0 && m_text[i - 1] == u'\r';
        if (!lfAfterCr)
            addLine(withoutByteOrderMark(m_text.sliced(start, i - start)));
        start = i + 1;
    }
    addLine(withoutByteOrderMark(m_text.sliced(start)));
}

void TextLines::addLine(QStringView line)
{
    ++m_lines;
    // What the scanner would find in a frame line is dropped, so it need not
    // read one.
    const bool taken = m_run.addLine(line);
    if (!m_scanning)
        return;
    const qsizetype from = line.data() - m_text.data();
    if (m_nextMark < from)
        m_nextMark = FindFrameMark(line.data(), m_text.data() + m_text.size()) - m_text.data();
    if (m_scanner.quiet() && (taken || m_nextMark >= from + line.size())) {
        m_scanner.skipQuietLineEnd();
        return;
    }
    if (!taken)
        m_scanner.feed(line);
    m_scanner.endLine(taken);
}

} // namespace

RunSummary DecodeTelemetryText(QStringView text, FrameStore &store, ScanMode mode)
{
    DecodeRun run(store);
    FrameScanner scanner(ScanSink(run, mode));
    TextLines(text, run, scanner, mode != ScanMode::LineRuleOnly).feedAll();
    scanner.finish();
    return FinalSummary(run, scanner, mode);
}

TextPiecesRun::TextPiecesRun(FrameStore &store)
    : m_run(store)
{}

TextPiecesRun::~TextPiecesRun() = default;

void TextPiecesRun::scanFrom(qint64 line, bool afresh)
{
    if (m_scanner && line == m_nextLine && !afresh)
        return;
    if (m_scanner) {
        m_scanner->finish();
        m_foundBefore += m_scanner->found();
    }
    m_scanner = std::make_unique<FrameScanner>(ScanSink(m_run, ScanMode::On));
    m_scanner->skipQuietLineEnds(line - 1);
}

FrameScanner &TextPiecesRun::lineScanner(qint64 line, bool afresh)
{
    scanFrom(line, afresh);
    m_nextLine = line + 1;
    return *m_scanner;
}

qint64 TextPiecesRun::addPiece(QStringView text, qint64 firstLine, bool endsText)
{
    scanFrom(firstLine, false);
    // The LF of that CR LF stands outside the piece, and the pair ends one line.
    if (!endsText && text.endsWith(u'\r'))
        text.chop(1);
    TextLines lines(text, m_run, *m_scanner, true);
    lines.feedAll();
    m_nextLine = firstLine + lines.lineCount();
    return lines.lineCount();
}

qint64 TextPiecesRun::framesMet() const
{
    const RunSummary summary = m_run.summary();
    return qint64(summary.frames) + summary.skipped;
}

qint64 TextPiecesRun::foundInside() const
{
    return m_foundBefore + (m_scanner ? m_scanner->found() : 0);
}

RunSummary TextPiecesRun::finish(qint64 moreFrames, qint64 moreInside)
{
    if (m_scanner)
        m_scanner->finish();
    m_run.skipFrameLines(moreFrames);
    RunSummary summary = m_run.summary();
    summary.insideLongerLines = foundInside() + moreInside;
    summary.mode = ScanMode::On;
    return summary;
}

qsizetype CountFrameLines(QStringView text)
{
    qsizetype count = 0;
    forEachLine(text, [&count](QStringView line) {
        if (mayBeFrameLine(line) && IsFrameLine(NormalizeLine(line)))
            ++count;
    });
    return count;
}

} // namespace vornak
