// SPDX-License-Identifier: GPL-3.0-or-later
// HexValue against the C library's reading of the same leading hex digits.

#include "decoding/lineformat.h"

#include <QString>

#include <cstdlib>
#include <string>

using namespace vornak;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const qint32 value = HexValue(text);

    // What the reference reads: the digits after an optional 0x or &H.
    std::string digits(reinterpret_cast<const char *>(data), size);
    if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    else if (digits.size() >= 2 && digits[0] == '&' && (digits[1] == 'h' || digits[1] == 'H'))
        digits.erase(0, 2);
    size_t run = 0;
    while (run < digits.size() && std::isxdigit(static_cast<unsigned char>(digits[run])))
        ++run;
    // Eight digits fill 32 bits; beyond that the reading wraps.
    const std::string tail = digits.substr(run > 8 ? run - 8 : 0, std::min<size_t>(run, 8));
    const unsigned long expected = tail.empty() ? 0 : std::strtoul(tail.c_str(), nullptr, 16);
    if (quint32(value) != quint32(expected))
        std::abort();
    if (size <= 2 && (value < 0 || value > 255))
        std::abort();
    return 0;
}
