// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QString>

QT_BEGIN_NAMESPACE
class QGroupBox;
class QWidget;
QT_END_NAMESPACE

// The colours and the group-box look that the main window and its panels share.
inline const QColor WindowBackground(240, 240, 240);  // also what the converter makes transparent
inline const QColor DarkGrey(64, 64, 64);
inline const QColor MidGrey(128, 128, 128);

void SetColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour);

// A text box that shows the window background instead of the usual white.
void UseWindowBackground(QWidget *widget);

QGroupBox *MakeGroupBox(QWidget *parent, const QString &name, const QString &caption,
                        const QRect &geometry);
