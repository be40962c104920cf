// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowstyle.h"

#include "shell/fonts.h"

#include <QGroupBox>

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void UseWindowBackground(QWidget *widget)
{
    SetColour(widget, QPalette::Base, WindowBackground);
}

QGroupBox *MakeGroupBox(QWidget *parent, const QString &name, const QString &caption,
                        const QRect &geometry)
{
    auto *box = new QGroupBox(caption, parent);
    box->setObjectName(name);
    box->setGeometry(geometry);
    box->setFont(SansSerifFont(8.25, true));
    SetColour(box, QPalette::WindowText, DarkGrey);
    return box;
}
