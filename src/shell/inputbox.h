// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/framelineindex.h"

#include <QPlainTextEdit>

namespace vornak {

// The input box Text3. It keeps an index of which of its lines are frame
// lines, brought up to date by each change before textChanged is emitted, so
// that a run after a key reads a few lines instead of the whole text. A paste
// whose lines would make a line of the box too long to lay out is cut, and
// pasteShortened says what was left out. Dropped files are not text for it:
// their drags go on to the window.
class InputBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit InputBox(QWidget *parent = nullptr);

    // The index, checked against the box; rebuilt when a change went past it.
    const FrameLineIndex &frameLines();

    // Line n of the box as a text run reads it.
    FrameLineIndex::LineText lineReader() const;

signals:
    void pasteShortened(const QString &note);

protected:
    void insertFromMimeData(const QMimeData *source) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void contentsChange(int position, int charsRemoved, int charsAdded);

    FrameLineIndex m_index;
};

} // namespace vornak
