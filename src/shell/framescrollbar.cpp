// SPDX-License-Identifier: GPL-3.0-or-later
#include "framescrollbar.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>
#include <qdrawutil.h>

namespace vornak {

FrameScrollBar::FrameScrollBar(QWidget *parent)
    : QScrollBar(Qt::Horizontal, parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

void FrameScrollBar::paintEvent(QPaintEvent *)
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    QPainter painter(this);

    // The arrows as the style draws them; the trough and the thumb as the
    // classic desktop does, where the thumb is a raised button on a trough
    // dithered with white, not a light bar in a grey groove.
    QStyleOptionSlider arrows = option;
    arrows.subControls = QStyle::SC_ScrollBarAddLine | QStyle::SC_ScrollBarSubLine;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &arrows, &painter, this);

    const QColor face = palette().color(QPalette::Button);
    const QRect trough
            = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, this);
    painter.fillRect(trough, face);
    painter.fillRect(trough, QBrush(palette().color(QPalette::Light), Qt::Dense4Pattern));
    if (!isEnabled())
        return;

    const QRect thumb
            = style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this);
    const QBrush faceBrush(face);
    qDrawWinButton(&painter, thumb, palette(), false, &faceBrush);
    if (!hasFocus() || thumb.width() < 8 || thumb.height() < 8)
        return;
    // Every other pixel, as the classic desktop draws its focus frames, in
    // the text colour so that it shows on the thumb's face.
    painter.setPen(QPen(QBrush(palette().color(QPalette::WindowText), Qt::Dense4Pattern), 1));
    painter.drawRect(thumb.adjusted(3, 3, -4, -4));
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
