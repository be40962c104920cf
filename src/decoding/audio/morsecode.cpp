// SPDX-License-Identifier: GPL-3.0-or-later
#include "morsecode.h"

#include <utility>

namespace vornak::morse {

namespace {

constexpr std::pair<char, std::string_view> Table[] = {
        {'A', ".-"},     {'B', "-..."},   {'C', "-.-."},   {'D', "-.."},   {'E', "."},     {'F', "..-."},
        {'G', "--."},    {'H', "...."},   {'I', ".."},     {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},
        {'M', "--"},     {'N', "-."},     {'O', "---"},    {'P', ".--."},  {'Q', "--.-"},  {'R', ".-."},
        {'S', "..."},    {'T', "-"},      {'U', "..-"},    {'V', "...-"},  {'W', ".--"},   {'X', "-..-"},
        {'Y', "-.--"},   {'Z', "--.."},   {'0', "-----"},  {'1', ".----"}, {'2', "..---"}, {'3', "...--"},
        {'4', "....-"},  {'5', "....."},  {'6', "-...."},  {'7', "--..."}, {'8', "---.."}, {'9', "----."},
        {'.', ".-.-.-"}, {',', "--..--"}, {'?', "..--.."}, {'/', "-..-."}, {'=', "-...-"}, {'+', ".-.-."},
        {'-', "-....-"}, {'@', ".--.-."}, {':', "---..."},
};

} // namespace

// This is a linear search of Table on the upper-cased character. It returns an empty view for any
// character not in Table.
std::string_view codeOf(QChar c)
{
    // The table is ASCII: a wider character cut to its low byte would take
    // the code of another ('\u0141' that of 'A').
    const char16_t wide = c.toUpper().unicode();
    if (wide > 0x7f)
        return {};
    const char upper = char(wide);
    for (const auto &[ch, code] : Table) {
        if (ch == upper)
            return code;
    }
    return {};
}

char charOf(std::string_view code)
{
    // Exact match against every pattern. No entry is empty, so an empty code yields '\0'.
    for (const auto &[ch, pattern] : Table) {
        if (pattern == code)
            return ch;
    }
    return '\0';
}

// Each dot costs one unit and each dash DashUnits, plus one unit of gap after every mark; the last
// mark's gap is then taken off. For example, ".-" gives (1+1)+(3+1)=6, less 1, which is 5. An
// empty code gives 0.
int lengthUnits(std::string_view code)
{
    int units = 0;
    // The loop walks every mark with no check. A character other than '-' counts as a dot.
    for (const char mark : code)
        units += (mark == '-' ? DashUnits : 1) + 1;
    return code.empty() ? 0 : units - 1;
}

} // namespace vornak::morse
