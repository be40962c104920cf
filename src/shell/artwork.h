// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QPixmap>

namespace vornak {

// The program's own pictures, drawn at run time so that no image file has to
// travel with the executable. Sizes are in layout pixels; the pictures are
// drawn at a device pixel ratio, by default the highest of the screens, so
// they stay sharp on a high-density screen.

// A small satellite over a Morse trace, black on a transparent ground.
QPixmap BeaconPicture(const QSize &size);
QPixmap BeaconPicture(const QSize &size, qreal devicePixelRatio);

// The window icon, in colour.
QIcon AppIcon();

// The picture of the info window: its 185 x 196 design stretched to fill a
// box of size.
QPixmap InfoPicture(const QSize &size);
QPixmap InfoPicture(const QSize &size, qreal devicePixelRatio);

} // namespace vornak
