// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QGroupBox>
#include <QPalette>
#include <QRect>
#include <QString>

QT_BEGIN_NAMESPACE
class QLineEdit;
class QWidget;
QT_END_NAMESPACE

namespace vornak {

// The colours and the group-box look that the main window and its panels share.
inline const QColor WindowBackground(240, 240, 240); // also what the converter makes transparent
inline const QColor DarkGrey(64, 64, 64);
inline const QColor MidGrey(128, 128, 128);
inline const QColor WindowText(0, 0, 0);

// The light desktop the layout was drawn for, every background with its text
// colour: the client area carries it, so a dark desktop palette cannot put
// light text on the fixed light backgrounds.
QPalette ClassicPalette();

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour);

// The width a line edit's text may take without scrolling: its contents less
// the edit's own margins, its cursor and a pixel of air by the border.
int TextRoom(const QLineEdit *edit);

// A text box that shows the window background instead of the usual white.
void UseWindowBackground(QWidget *widget);

// A group box as the layout draws it: filled with the window background, so
// the converter's transparent colour reaches inside it too, and an etched
// frame whose top line runs through the middle of the caption.
class GroupBox : public QGroupBox
{
    Q_OBJECT

public:
    GroupBox(const QString &caption, QWidget *parent);

    static constexpr int CaptionLeft = 8;

    // Where the frame's top line runs, from the top of the box.
    int frameLineTop() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

QGroupBox *MakeGroupBox(QWidget *parent, const QString &name, const QString &caption, const QRect &geometry);

} // namespace vornak
