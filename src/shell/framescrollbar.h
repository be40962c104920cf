// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QScrollBar>

namespace vornak {

// The navigation scroll bar, in the Tab order and moved by keys as the
// Windows scroll bar is: Left/Up and Page Up step back, Right/Down and
// Page Down forward, Home and End go to the ends. Every key is one action,
// so one change of the position, also while tracking is off. Drawn in the
// classic look, with a dotted frame inside the thumb while the keys go here.
class FrameScrollBar : public QScrollBar
{
    Q_OBJECT

public:
    explicit FrameScrollBar(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
};

} // namespace vornak
