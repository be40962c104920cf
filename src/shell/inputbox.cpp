// SPDX-License-Identifier: GPL-3.0-or-later
#include "inputbox.h"

#include "presentation/pastedtext.h"
#include "shell/droppedfile.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QTextBlock>

namespace vornak {

namespace {

// Reads the lines of a document as a text run reads them. Lines are mostly
// asked for in order, and a step to the next block is cheaper than a search.
class BlockReader
{
public:
    explicit BlockReader(const QTextDocument *document)
        : m_document(document)
    {
    }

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
        // As the box's plain text reads: a no-break space is a blank there,
        // and a line separator (Shift+Enter) a line end.
        text.replace(QChar::Nbsp, u' ');
        text.replace(QChar::LineSeparator, u'\n');
        return text;
    }

private:
    const QTextDocument *m_document;
    QTextBlock m_block;
    qsizetype m_number = -1;
};

} // namespace

InputBox::InputBox(QWidget *parent)
    : QPlainTextEdit(parent)
{
    m_index.replaceLines(0, 0, document()->blockCount(), lineReader());
    connect(document(), &QTextDocument::contentsChange, this, &InputBox::contentsChange);
}

const FrameLineIndex &InputBox::frameLines()
{
    const qsizetype lines = document()->blockCount();
    if (m_index.lineCount() != lines)
        m_index.replaceLines(0, m_index.lineCount(), lines, lineReader());
    return m_index;
}

FrameLineIndex::LineText InputBox::lineReader() const
{
    return BlockReader(document());
}

void InputBox::contentsChange(int position, int, int charsAdded)
{
    const QTextDocument *doc = document();
    const qsizetype lines = doc->blockCount();
    const int end = qMin(position + charsAdded, doc->characterCount() - 1);
    const qsizetype first = doc->findBlock(position).blockNumber();
    const qsizetype added = doc->findBlock(end).blockNumber() - first + 1;
    const qsizetype removed = added - (lines - m_index.lineCount());
    if (first < 0 || added < 1 || removed < 0 || first + removed > m_index.lineCount()) {
        m_index.replaceLines(0, m_index.lineCount(), lines, lineReader());
        return;
    }
    m_index.replaceLines(first, removed, added, lineReader());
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
    // The same text as the platform's paste inserts, without first building
    // a document of it to copy from: that alone doubled the time of a big paste.
    cursor.insertText(fitted.text);
    setTextCursor(cursor);
    ensureCursorVisible();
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

} // namespace vornak
