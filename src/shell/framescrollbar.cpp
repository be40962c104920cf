// SPDX-License-Identifier: GPL-3.0-or-later
#include "framescrollbar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace vornak {

FrameScrollBar::FrameScrollBar(QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FrameScrollBar::paintEvent(QPaintEvent *event)
{
    QScrollBar::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect thumb = style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                QStyle::SC_ScrollBarSlider, this);
    if (thumb.width() < 6 || thumb.height() < 6)
        return;
    // Every other pixel, as the classic desktop draws its focus frames, in
    // the text colour so that it shows on the thumb's face.
    QPainter painter(this);
    painter.setPen(QPen(QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern), 1));
    painter.drawRect(thumb.adjusted(2, 2, -3, -3));
}

void FrameScrollBar::keyPressEvent(QKeyEvent *event)
{
    // Qt's slider reads Up as "more", which on a horizontal bar runs against
    // the Windows one, where Up steps towards the start as Left does.
    SliderAction action = SliderNoAction;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        action = SliderSingleStepSub;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        action = SliderSingleStepAdd;
        break;
    case Qt::Key_PageUp:
        action = SliderPageStepSub;
        break;
    case Qt::Key_PageDown:
        action = SliderPageStepAdd;
        break;
    case Qt::Key_Home:
        action = SliderToMinimum;
        break;
    case Qt::Key_End:
        action = SliderToMaximum;
        break;
    default:
        QScrollBar::keyPressEvent(event);
        return;
    }
    triggerAction(action);
    event->accept();
}

} // namespace vornak
