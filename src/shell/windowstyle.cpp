// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowstyle.h"

#include "shell/fonts.h"

#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace vornak {

namespace {

// The etched line of the classic desktop: a shadow with a light line under it.
const QColor EtchShadow(160, 160, 160);
// Drawn one pixel down and right of the shadow line to make the etched edge.
const QColor EtchLight(255, 255, 255);

} // namespace

// Active and Inactive get identical colours, so the look does not change when the window loses
// focus. Disabled greys the text and fills Base with the window background. Mid and Dark both use
// the etch shadow.
QPalette ClassicPalette()
{
    QPalette palette;
    const QColor white(255, 255, 255);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, WindowBackground);
        palette.setColor(group, QPalette::WindowText, WindowText);
        palette.setColor(group, QPalette::Base, white);
        palette.setColor(group, QPalette::AlternateBase, QColor(247, 247, 247));
        palette.setColor(group, QPalette::Text, WindowText);
        palette.setColor(group, QPalette::PlaceholderText, QColor(109, 109, 109));
        palette.setColor(group, QPalette::Button, WindowBackground);
        palette.setColor(group, QPalette::ButtonText, WindowText);
        palette.setColor(group, QPalette::BrightText, white);
        palette.setColor(group, QPalette::Light, white);
        palette.setColor(group, QPalette::Midlight, QColor(227, 227, 227));
        palette.setColor(group, QPalette::Mid, EtchShadow);
        palette.setColor(group, QPalette::Dark, EtchShadow);
        palette.setColor(group, QPalette::Shadow, QColor(105, 105, 105));
        palette.setColor(group, QPalette::Highlight, QColor(0, 120, 215));
        palette.setColor(group, QPalette::HighlightedText, white);
        palette.setColor(group, QPalette::ToolTipBase, QColor(255, 255, 225));
        palette.setColor(group, QPalette::ToolTipText, WindowText);
        palette.setColor(group, QPalette::Link, QColor(0, 0, 255));
        palette.setColor(group, QPalette::LinkVisited, QColor(128, 0, 128));
    }
    const QColor greyed(109, 109, 109);
    palette.setColor(QPalette::Disabled, QPalette::Window, WindowBackground);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, greyed);
    palette.setColor(QPalette::Disabled, QPalette::Base, WindowBackground);
    palette.setColor(QPalette::Disabled, QPalette::AlternateBase, WindowBackground);
    palette.setColor(QPalette::Disabled, QPalette::Text, greyed);
    palette.setColor(QPalette::Disabled, QPalette::PlaceholderText, greyed);
    palette.setColor(QPalette::Disabled, QPalette::Button, WindowBackground);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, greyed);
    palette.setColor(QPalette::Disabled, QPalette::BrightText, white);
    palette.setColor(QPalette::Disabled, QPalette::Light, white);
    palette.setColor(QPalette::Disabled, QPalette::Midlight, QColor(247, 247, 247));
    palette.setColor(QPalette::Disabled, QPalette::Mid, EtchShadow);
    palette.setColor(QPalette::Disabled, QPalette::Dark, EtchShadow);
    palette.setColor(QPalette::Disabled, QPalette::Shadow, QColor(105, 105, 105));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(204, 204, 204));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, greyed);
    palette.setColor(QPalette::Disabled, QPalette::ToolTipBase, QColor(255, 255, 225));
    palette.setColor(QPalette::Disabled, QPalette::ToolTipText, WindowText);
    palette.setColor(QPalette::Disabled, QPalette::Link, QColor(0, 0, 255));
    palette.setColor(QPalette::Disabled, QPalette::LinkVisited, QColor(128, 0, 128));
    return palette;
}

// Setting a role without a group sets it in every group, so the colour holds whether the widget is
// active, inactive or disabled.
void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Builds the same style option a QLineEdit builds for itself so the style reports its contents
// rect. The frame width counts only when the edit has a frame. A contents width of 100 with no
// text margins leaves 100 − 4 − 2 − 1 = 93.
int TextRoom(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth
            = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // Qt keeps 2 pixels either side of the text and scrolls once the text,
    // a pixel and a cursor of a pixel do not fit.
    constexpr int EditMargin = 2;
    constexpr int Cursor = 2;
    constexpr int Air = 1;
    return contents.width() - margins.left() - margins.right() - 2 * EditMargin - Cursor - Air;
}

// Base is the role an edit fills behind its text.
void UseWindowBackground(QWidget *widget)
{
    SetColour(widget, QPalette::Base, WindowBackground);
}

GroupBox::GroupBox(const QString &caption, QWidget *parent)
    : QGroupBox(caption, parent)
{}

// Half the font height puts the line through the middle of the caption: a height of 13 gives 6.
int GroupBox::frameLineTop() const
{
    return fontMetrics().height() / 2;
}

// The whole box is painted here, so no frame from the platform style shows.
void GroupBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), WindowBackground);

    const int top = frameLineTop();
    const int right = width() - 1;
    const int bottom = height() - 1;
    // Two whole rectangles, the light one a pixel down and right of the
    // shadow: each edge shows a grey line with a white one beside it. A
    // stroked QRect covers one pixel more than its size, so the corners are
    // given as points and drawn line by line.
    auto outline = [&painter](int left, int top, int right, int bottom) {
        painter.drawLine(left, top, right, top);
        painter.drawLine(left, bottom, right, bottom);
        painter.drawLine(left, top, left, bottom);
        painter.drawLine(right, top, right, bottom);
    };
    // The shadow is drawn after the light rectangle, so where the two cross, grey stays on top.
    painter.setPen(EtchLight);
    // In a 100 by 50 box with top 6, the light outline runs from (1, 7) to (99, 49) and the shadow
    // from (0, 6) to (98, 48).
    outline(1, top + 1, right, bottom);
    painter.setPen(EtchShadow);
    outline(0, top, right - 1, bottom - 1);

    // Without a caption the frame line stays unbroken.
    if (title().isEmpty())
        return;
    // The caption breaks the line, with a pixel of room on either side.
    const QFontMetrics metrics = fontMetrics();
    // The caption starts CaptionLeft pixels in. The fill, one pixel wider on each side, erases the
    // frame line beneath it before the text is drawn.
    const QRect caption(CaptionLeft, 0, metrics.horizontalAdvance(title()) + 2, metrics.height());
    painter.fillRect(caption.adjusted(-1, 0, 1, 0), WindowBackground);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, title());
}

// The box gets a fixed geometry rather than a layout. Its caption colour is set through
// WindowText, which paintEvent reads for the title.
QGroupBox *MakeGroupBox(QWidget *parent, const QString &name, const QString &caption, const QRect &geometry)
{
    auto *box = new GroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setFont(SansSerifFont(8.25, true));
    SetColour(box, QPalette::WindowText, DarkGrey);
    return box;
}

} // namespace vornak
