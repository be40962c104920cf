// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace vornak {

inline constexpr int FrameLineLength = 50;
inline constexpr int FrameByteCount = 23;

// Upper case, slashed zeros to "0", blanks out, and "HIHI" in front of a
// 46-character result.
QString NormalizeLine(QStringView line);

// On a normalised line: 50 characters, "HIHI" in front, and not a second
// "HIHI" where bytes 1 and 2 stand.
bool IsFrameLine(QStringView line);

// The value of the leading hexadecimal digits, after an optional "0x" or "&H".
qint32 HexValue(QStringView text);

// Byte n (1 to 23) of a frame line, as its two characters.
QStringView FrameByteField(QStringView frameLine, int n);

// "HIHI" and the 23 byte fields, each after one blank.
QString FrameText(QStringView frameLine);

} // namespace vornak
