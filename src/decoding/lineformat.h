// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringView>

namespace vornak {

// The frame rule, written once: the file reader, the text reader, the file
// reader's shortcut for ASCII lines and the scanner all ask these.
inline constexpr QStringView FrameMark = u"HIHI";
inline constexpr int FrameDigitCount = 46;
inline constexpr int FrameLineLength = int(FrameMark.size()) + FrameDigitCount;
inline constexpr int FrameByteCount = FrameDigitCount / 2;
inline constexpr char32_t SlashedZero = U'\u00D8';
inline constexpr char32_t SmallSlashedZero = U'\u00F8';

// 0 to 15 for a hexadecimal digit of either case, -1 for any other character.
constexpr int HexDigit(char32_t c)
{
    if (c >= U'0' && c <= U'9')
        return int(c - U'0');
    if (c >= U'A' && c <= U'F')
        return int(c - U'A') + 10;
    if (c >= U'a' && c <= U'f')
        return int(c - U'a') + 10;
    return -1;
}

// A frame's digit as a decoder writes it: a hexadecimal digit, or a slashed
// zero, which Morse decoders write for the zero.
constexpr int FrameDigit(char32_t c)
{
    return c == SlashedZero || c == SmallSlashedZero ? 0 : HexDigit(c);
}

// The letters of the frame mark, in either case. (c | 0x20) is 'h' for
// exactly "H" and "h", so this holds for any code unit.
constexpr bool IsMarkH(char32_t c)
{
    return (c | 0x20) == U'h';
}

constexpr bool IsMarkI(char32_t c)
{
    return (c | 0x20) == U'i';
}

// The code of a character of a log's bytes or of a text, for the templates
// below that read both.
constexpr char32_t CharCode(char c)
{
    return static_cast<unsigned char>(c);
}

constexpr char32_t CharCode(QChar c)
{
    return c.unicode();
}

template<typename Char> constexpr bool StartsWithFrameMark(const Char *text, qsizetype size)
{
    return size >= FrameMark.size() && IsMarkH(CharCode(text[0])) && IsMarkI(CharCode(text[1]))
            && IsMarkH(CharCode(text[2])) && IsMarkI(CharCode(text[3]));
}

// Whether a line with this many characters left once its blanks are out can
// be a frame line: normalising keeps one character for each.
constexpr bool IsFrameLineSize(qsizetype nonBlank)
{
    return nonBlank == FrameDigitCount || nonBlank == FrameLineLength;
}

// The line rule, on a line's characters with its blanks out and each letter
// in its capital or, for ASCII, in either case: 46 characters get "HIHI" in
// front, and 50 must begin with it. "HIHI" and only 21 bytes, a line cut short
// while it was written or by two lost bytes, then has a second "HIHI" in front
// and would read as a frame with every byte shifted; no real frame has the
// letters H and I in bytes 1 and 2, so that is no frame line.
template<typename Char> constexpr bool FollowsFrameLineRule(const Char *line, qsizetype size)
{
    if (size == FrameLineLength) {
        if (!StartsWithFrameMark(line, size))
            return false;
        line += FrameMark.size();
        size -= FrameMark.size();
    }
    return size == FrameDigitCount && !StartsWithFrameMark(line, size);
}

// Upper case, slashed zeros to "0", blanks out, and "HIHI" in front of a
// 46-character result.
QString NormalizeLine(QStringView line);

// On a normalised line: 50 characters that follow the line rule.
bool IsFrameLine(QStringView line);

// The value of the leading hexadecimal digits, after an optional "0x" or "&H".
qint32 HexValue(QStringView text);

// Byte n (1 to 23) of a frame line, as its two characters.
QStringView FrameByteField(QStringView frameLine, int n);

// "HIHI" and the 23 byte fields, each after one blank.
QString FrameText(QStringView frameLine);

} // namespace vornak
