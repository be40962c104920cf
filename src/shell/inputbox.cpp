// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputbox.h"

#include "presentation/pastedtext.h"
#include "shell/droppedfile.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>

namespace vornak {

namespace {

// Too many characters for any frame line, as a part it stands for has.
const QString StandIn(4 * 50, u'x');

bool mayMakeFrameLine(QStringView text)
{
    if (text.contains(QChar::LineSeparator))
        return true;
    return text.size() - text.count(u' ') - text.count(QChar::Nbsp) < StandIn.size();
}

// Reads the lines of a document as a text run reads them. Lines are mostly
// asked for in order, and a step to the next block is cheaper than a search.
class BlockReader
{
public:
    // For the index, which only asks whether a line is a frame line, a part
    // that cannot make one stands in short: a key in a line cut from megabytes
    // would otherwise read them all. A line that holds that many is built in
    // reused when given, whose memory a line of the next key's run then takes
    // again: a fresh copy of megabytes costs more than reading it.
    BlockReader(const QTextDocument *document, const QList<InputBox::HiddenText> *hidden, bool forIndex,
                QString *reused = nullptr)
        : m_document(document)
        , m_hidden(hidden)
        , m_forIndex(forIndex)
        , m_reused(reused)
    {}

    QString operator()(qsizetype n)
    {
        if (m_block.isValid() && n > m_number && n - m_number <= 64) {
            while (m_number < n) {
                m_block = m_block.next();
                ++m_number;
            }
        } else if (!m_block.isValid() || n != m_number) {
            m_block = m_document->findBlockByNumber(int(n));
            m_number = n;
        }
        QString text = m_block.text();
        withHidden(text);
        // As the box's plain text reads: a no-break space is a blank there,
        // and a line separator (Shift+Enter) a line end.
        text.replace(QChar::Nbsp, u' ');
        text.replace(QChar::LineSeparator, u'\n');
        return text;
    }

private:
    // The parts of pasted lines the block does not show, put back where they
    // were cut.
    void withHidden(QString &text) const
    {
        if (m_hidden->isEmpty())
            return;
        const int start = m_block.position();
        const int end = start + m_block.length() - 1;
        const auto first = std::lower_bound(m_hidden->cbegin(), m_hidden->cend(), start,
                                            [](const InputBox::HiddenText &hidden, int position) {
                                                return hidden.at.position() < position;
                                            });
        auto last = first;
        qsizetype size = text.size();
        for (; last != m_hidden->cend() && last->at.position() <= end; ++last)
            size += partOf(*last).size();
        if (first == last)
            return;
        QString built;
        QString &line = m_reused && size >= ReusedLength ? *m_reused : built;
        line.truncate(0);
        line.reserve(size);
        qsizetype from = 0;
        for (auto it = first; it != last; ++it) {
            const qsizetype cut = it->at.position() - start;
            line.append(QStringView(text).sliced(from, cut - from));
            line.append(partOf(*it));
            from = cut;
        }
        line.append(QStringView(text).sliced(from));
        text = line;
    }

    const QString &partOf(const InputBox::HiddenText &hidden) const
    {
        return m_forIndex && !hidden.mayMakeFrameLine ? StandIn : hidden.text;
    }

    static constexpr qsizetype ReusedLength = 64 * 1024;

    const QTextDocument *m_document;
    const QList<InputBox::HiddenText> *m_hidden;
    bool m_forIndex;
    QString *m_reused;
    QTextBlock m_block;
    qsizetype m_number = -1;
};

} // namespace

InputBox::InputBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    m_index.replaceLines(0, 0, document()->blockCount(), indexReader());
    connect(document(), &QTextDocument::contentsChange, this, &InputBox::contentsChange);
}

const FrameLineIndex &InputBox::frameLines()
{
    const qsizetype lines = document()->blockCount();
    if (m_index.lineCount() != lines)
        m_index.replaceLines(0, m_index.lineCount(), lines, indexReader());
    return m_index;
}

FrameLineIndex::LineText InputBox::lineReader() const
{
    return BlockReader(document(), &m_hidden, false, &m_longLine);
}

FrameLineIndex::LineText InputBox::indexReader() const
{
    return BlockReader(document(), &m_hidden, true);
}

qsizetype InputBox::decodedSize() const
{
    return document()->characterCount() - 1 + m_hiddenSize;
}

// What the user deletes goes with what it held unshown: a part is dropped
// when the characters on both sides of it go in one edit (a line deleted
// whole, an undone paste), or when the box is emptied. A Backspace at the
// end of a cut line keeps it.
void InputBox::forgetRemovedHidden(int position, int charsRemoved)
{
    if (m_hidden.isEmpty())
        return;
    const bool emptied = document()->isEmpty();
    m_hidden.removeIf([&](const HiddenText &hidden) {
        return emptied || (hidden.position > position && hidden.position < position + charsRemoved);
    });
    if (m_hidden.isEmpty())
        m_longLine = QString();
    m_hiddenSize = 0;
    for (HiddenText &hidden : m_hidden) {
        hidden.position = hidden.at.position();
        m_hiddenSize += hidden.text.size();
    }
}

void InputBox::keepHidden(int start, const PastedText &pasted)
{
    const QList<HiddenPart> &parts = pasted.hidden;
    if (parts.isEmpty())
        return;
    // A CR LF of the paste is one line end, one position, in the box.
    qsizetype from = 0;
    int position = start;
    int firstPosition = -1;
    for (const HiddenPart &part : parts) {
        const QStringView piece = QStringView(pasted.text).sliced(from, part.at - from);
        position += int(piece.size() - piece.count(u"\r\n"));
        from = part.at;
        QTextCursor at(document());
        at.setPosition(position);
        if (firstPosition < 0)
            firstPosition = position;
        const auto after = std::find_if(m_hidden.begin(), m_hidden.end(),
                                        [&](const HiddenText &h) { return h.position > position; });
        m_hiddenSize += part.text.size();
        m_hidden.insert(after, {at, position, part.text, mayMakeFrameLine(part.text)});
    }
    // The lines that hold them are read again, now whole.
    const qsizetype first = document()->findBlock(firstPosition).blockNumber();
    const qsizetype last = document()->findBlock(position).blockNumber();
    m_index.replaceLines(first, last - first + 1, last - first + 1, indexReader());
}

// A change inside one line, where the line reads as the index reads it,
// with what the box does not show: the parts kept before the change's
// position come before it, and one kept at its position goes with the
// removed characters, since the added ones come before it afterwards.
InputBox::LineChange InputBox::lineChange(int lineStart, int position, int charsRemoved, int charsAdded) const
{
    LineChange change{position - lineStart, charsRemoved, charsAdded};
    for (const HiddenText &hidden : m_hidden) {
        if (hidden.position < lineStart || hidden.position >= position + charsRemoved)
            continue;
        if (hidden.position < position) {
            change.at += hidden.text.size();
        } else if (charsRemoved > 0) {
            change.removed += hidden.text.size();
            if (hidden.position == position)
                change.added += hidden.text.size();
        }
    }
    return change;
}

void InputBox::contentsChange(int position, int charsRemoved, int charsAdded)
{
    const QTextDocument *doc = document();
    const QTextBlock block = doc->findBlock(position);
    const LineChange change = lineChange(block.position(), position, charsRemoved, charsAdded);
    forgetRemovedHidden(position, charsRemoved);
    const qsizetype lines = doc->blockCount();
    const int end = qMin(position + charsAdded, doc->characterCount() - 1);
    const qsizetype first = block.blockNumber();
    const qsizetype added = doc->findBlock(end).blockNumber() - first + 1;
    const qsizetype removed = added - (lines - m_index.lineCount());
    if (first < 0 || added < 1 || removed < 0 || first + removed > m_index.lineCount()) {
        m_index.replaceLines(0, m_index.lineCount(), lines, indexReader());
        return;
    }
    // An emptied box drops what it kept unshown, which the change leaves out.
    if (added == 1 && removed == 1 && !doc->isEmpty())
        m_index.replaceInLine(first, change.at, change.removed, change.added, indexReader());
    else
        m_index.replaceLines(first, removed, added, indexReader());
}

void InputBox::insertFromMimeData(const QMimeData *source)
{
    if (!source || !source->hasText()) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    QTextCursor cursor = textCursor();
    const QTextBlock startBlock = document()->findBlock(cursor.selectionStart());
    const QTextBlock endBlock = document()->findBlock(cursor.selectionEnd());
    const qsizetype before = cursor.selectionStart() - startBlock.position();
    const qsizetype after = endBlock.position() + endBlock.length() - 1 - cursor.selectionEnd();
    const PastedText fitted = FitPastedText(source->text(), before, after);
    if (fitted.linesCut > 0)
        emit pasteShortened(PasteShortenedText(fitted));
    const int start = cursor.selectionStart();
    // The same text as the platform's paste inserts, without first building
    // a document of it to copy from: that alone doubled the time of a big paste.
    cursor.insertText(PackPastedLines(fitted.text));
    setTextCursor(cursor);
    ensureCursorVisible();
    if (!fitted.hidden.isEmpty()) {
        keepHidden(start, fitted);
        // The run the insertion started read only what the box shows.
        emit textChanged();
    }
}

// A dragged file is left to the window, which opens it.
void InputBox::dragEnterEvent(QDragEnterEvent *event)
{
    if (CarriesUrls(event->mimeData())) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragEnterEvent(event);
}

void InputBox::dragMoveEvent(QDragMoveEvent *event)
{
    if (CarriesUrls(event->mimeData())) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dragMoveEvent(event);
}

void InputBox::dropEvent(QDropEvent *event)
{
    if (CarriesUrls(event->mimeData())) {
        event->ignore();
        return;
    }
    QPlainTextEdit::dropEvent(event);
}

// A triple click selects a line. A line of the box may hold several lines of
// a big paste, and Qt's triple click would select them all; the selection is
// narrowed to the line under the pointer, line end included as Qt includes it.
void InputBox::mouseDoubleClickEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseDoubleClickEvent(event);
    m_doubleClicked.start();
    m_doubleClickAt = event->position().toPoint();
}

void InputBox::mousePressEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const bool tripleClick = event->button() == Qt::LeftButton && m_doubleClicked.isValid()
            && !m_doubleClicked.hasExpired(QApplication::doubleClickInterval())
            && (at - m_doubleClickAt).manhattanLength() < QApplication::startDragDistance();
    m_doubleClicked.invalidate();
    m_tripleClickStart = -1;
    // Qt scrolls to the end of its selection, which may lie lines further on.
    const int clicked = tripleClick ? cursorForPosition(at).position() : -1;
    const int scrolled = verticalScrollBar()->value();
    QPlainTextEdit::mousePressEvent(event);
    if (tripleClick && selectTextLine(clicked)) {
        verticalScrollBar()->setValue(scrolled);
        m_tripleClickStart = textCursor().selectionStart();
        m_tripleClickEnd = textCursor().selectionEnd();
    }
}

// Qt would widen the selection to the box's line at the least move of the
// pointer; within the selected line it stays as it is, beyond it Qt's
// selection by lines of the box goes on.
void InputBox::mouseMoveEvent(QMouseEvent *event)
{
    if (m_tripleClickStart >= 0 && (event->buttons() & Qt::LeftButton)) {
        const int position = cursorForPosition(event->position().toPoint()).position();
        if (position >= m_tripleClickStart && position <= m_tripleClickEnd)
            return;
        m_tripleClickStart = -1;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void InputBox::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_tripleClickStart >= 0) {
        // Qt would put its own selection of the line of the box back.
        QTextCursor line = textCursor();
        QPlainTextEdit::mouseReleaseEvent(event);
        if (textCursor() != line)
            setTextCursor(line);
        m_tripleClickStart = -1;
        return;
    }
    QPlainTextEdit::mouseReleaseEvent(event);
}

bool InputBox::selectTextLine(int position)
{
    QTextCursor selected = textCursor();
    const QTextBlock block = document()->findBlock(position);
    if (!selected.hasSelection() || selected.selectionStart() != block.position())
        return false;
    const QString text = block.text();
    if (!text.contains(QChar::LineSeparator))
        return false;
    const int at = position - block.position();
    const int start = at == 0 ? 0 : int(text.lastIndexOf(QChar::LineSeparator, at - 1)) + 1;
    const int separator = int(text.indexOf(QChar::LineSeparator, at));
    const int end = separator < 0 ? selected.selectionEnd() : block.position() + separator + 1;
    selected.setPosition(block.position() + start);
    selected.setPosition(end, QTextCursor::KeepAnchor);
    setTextCursor(selected);
    return true;
}

} // namespace vornak
