// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QLatin1StringView>

#include <array>
#include <string_view>

namespace vornak::morse {

// Keying in dots: a dot is one unit on, a dash three; one unit off between
// the marks of a character, three between characters, seven between words.
inline constexpr int DashUnits = 3;
inline constexpr int CharGapUnits = 3;
inline constexpr int WordGapUnits = 7;

// ".-" for "A"; empty for a character Morse has no code for.
std::string_view codeOf(QChar c);

// The character a mark pattern spells, or '\0' when none does.
char charOf(std::string_view code);

// Units from a character's first mark to the end of its last, gaps inside it included.
int lengthUnits(std::string_view code);

// The hexadecimal digits a frame is made of, in value order.
inline constexpr std::string_view HexDigits = "0123456789ABCDEF";

} // namespace vornak::morse
