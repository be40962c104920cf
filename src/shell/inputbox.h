// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/framelineindex.h"
#include "presentation/pastedtext.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPoint>
#include <QTextCursor>

namespace vornak {

// The input box Text3. It keeps an index of which of its lines are frame
// lines, brought up to date by each change before textChanged is emitted, so
// that a run after a key reads a few lines instead of the whole text. A paste
// whose lines would make a line of the box too long to lay out is shown cut,
// and pasteShortened says so; the rest is kept beside the box where it was
// cut, and the lines a run reads hold it. Dropped files are not text for it:
// their drags go on to the window.
class InputBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit InputBox(QWidget *parent = nullptr);

    // The index, checked against the box; rebuilt when a change went past it.
    const FrameLineIndex &frameLines();

    // Line n of the box as a text run reads it, with what it does not show.
    FrameLineIndex::LineText lineReader() const;

    // The characters a run reads: those shown and those kept unshown.
    qsizetype decodedSize() const;

    // A part of a pasted line the box does not show. The cursor moves with
    // the edits around it; position is where it stood before the latest one.
    struct HiddenText {
        QTextCursor at;
        int position = 0;
        QString text;
        // False when the line that holds it cannot be a frame line however
        // it is edited: it keeps no line separator and too many characters.
        bool mayMakeFrameLine = true;
    };

signals:
    void pasteShortened(const QString &note);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    // A change as the line that holds it reads, hidden parts included.
    struct LineChange {
        qsizetype at = 0;
        qsizetype removed = 0;
        qsizetype added = 0;
    };
    LineChange lineChange(int lineStart, int position, int charsRemoved, int charsAdded) const;
    void contentsChange(int position, int charsRemoved, int charsAdded);
    void keepHidden(int start, const PastedText &pasted);
    void forgetRemovedHidden(int position, int charsRemoved);
    FrameLineIndex::LineText indexReader() const;
    bool selectTextLine(int position);

    FrameLineIndex m_index;
    QList<HiddenText> m_hidden; // in the order of the text
    qsizetype m_hiddenSize = 0;
    mutable QString m_longLine; // the memory lineReader() builds a line of megabytes in
    QElapsedTimer m_doubleClicked;
    QPoint m_doubleClickAt;
    // While the button of a triple click is down: the line it selected.
    int m_tripleClickStart = -1;
    int m_tripleClickEnd = -1;
};

} // namespace vornak
