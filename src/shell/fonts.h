// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>

namespace vornak {

// The windows' fonts: the named Windows faces where they are installed, else
// the platform's faces of the same kind.
QFont SansSerifFont(double points, bool bold = false, bool underline = false);
QFont MonospaceFont(double points);

} // namespace vornak
