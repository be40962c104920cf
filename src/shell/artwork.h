// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

// The program's own pictures, drawn at run time so that no image file has to
// travel with the executable.

// A small satellite over a Morse trace, black on a transparent ground.
QPixmap BeaconPicture(const QSize &size);

// The window icon, in colour.
QIcon AppIcon();

// The picture of the info window.
QPixmap InfoPicture(const QSize &size);
