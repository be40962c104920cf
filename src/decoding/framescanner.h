// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "lineformat.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <string>

namespace vornak {

// Whether a decode run also looks for frames inside lines that are no frame
// lines, as Morse decoding programs write a whole pass on one line. Off still
// counts what a scan would add, for a hint to the user; LineRuleOnly neither
// scans nor counts, for a caller that shows no such hint.
enum class ScanMode { Off, On, LineRuleOnly };

struct FoundFrame {
    QString frameLine; // "HIHI" and the 46 digits, upper case, as a frame line
    QString sourceText; // as written from "HIHI" to the last digit; runs of
                        // blanks shortened to one, a line end kept as "\n"
    qint64 sourceLine = 0; // the line the "HIHI" stands on, counted from 1
};

// Where a frame's "HIHI" may begin: the first "HI", in any letter case, from
// from on, or a last "H" that the next piece of text may complete; end if none.
const char *FindFrameMark(const char *from, const char *end);
const QChar *FindFrameMark(const QChar *from, const QChar *end);

// Text the scanner builds a character at a time, a frame's source or an
// escape: appending is inline and emptying keeps the memory, where a QString
// would call into the library for every character and free its memory when
// emptied.
class ScanText
{
public:
    ScanText &operator+=(QChar c)
    {
        m_chars.push_back(c.unicode());
        return *this;
    }
    ScanText &operator+=(char16_t c)
    {
        m_chars.push_back(c);
        return *this;
    }
    ScanText &operator+=(QStringView text)
    {
        m_chars.append(text.utf16(), size_t(text.size()));
        return *this;
    }

    bool endsWith(char16_t c) const { return !m_chars.empty() && m_chars.back() == c; }
    void chop(qsizetype n) { m_chars.resize(m_chars.size() - size_t(n)); }
    void clear() { m_chars.clear(); }
    qsizetype size() const { return qsizetype(m_chars.size()); }
    QChar operator[](qsizetype i) const { return m_chars[size_t(i)]; }
    QStringView view() const { return QStringView(m_chars.data(), size()); }
    operator QStringView() const { return view(); }
    QString toString() const { return view().toString(); }

private:
    std::u16string m_chars;
};

// Finds frames in text that arrives in pieces of lines, without holding the
// lines: a pass of a gigabyte on one line costs no more memory than a short one.
//
// A frame is "HIHI" in any letter case followed by 46 hexadecimal digits, with
// blanks between the two "HI" and between the digits' groups, Ø or ø for the
// zero. Where blanks divide the digits, every group holds an even number of
// them. After the 46th digit comes a blank, a line end, the end of the text or
// a letter that is no hexadecimal digit (the "H" of the next "HIHI", the "V"
// of "VVV"). fldigi's escapes of bytes
// 128 to 255 ("<195><152>") count as the character they spell in UTF-8; anything
// else in angle brackets ("<ERR_10>", "<._.._>") is never a digit.
//
// A frame may go on over one line end (a wrapped copy, one typed by ear) when
// neither line is a frame line and the line before holds its "HIHI". It never
// goes on over two, nor past another "HIHI": the head of a frame that faded out
// would otherwise take the next frame's digits.
//
// The caller says at each line end whether the line rule took the line as a
// frame line; frames found in such a line are dropped, so every frame line
// keeps giving exactly its own frame.
class FrameScanner
{
public:
    // Without a sink the scanner only counts, which is what a run with scan
    // mode off needs to say that a scan would find more.
    using Sink = std::function<void(FoundFrame &&)>;
    explicit FrameScanner(Sink sink = {});

    // Bytes of a log file: UTF-8, or Windows-1252 for a lone Ø or ø byte.
    void feed(QByteArrayView bytes);
    void feed(QStringView text);

    void endLine(bool takenByLineRule);
    void finish();

    // While nothing is under way, text without "H" or "h" cannot change what
    // the scanner finds, and a line end only needs counting. A reader checks
    // this to pass such lines by, which keeps the scan's cost near nothing
    // on logs of short lines.
    bool quiet() const { return idle() && m_lead == 0 && m_escapeLead == 0 && m_pending.isEmpty(); }
    void skipQuietLineEnd() { skipQuietLineEnds(1); }
    void skipQuietLineEnds(qint64 count)
    {
        if (count == 0)
            return;
        m_line += count;
        m_lineReleased = false;
    }

    // Frames handed on (or counted) so far.
    qint64 found() const { return m_found; }

    // Nothing under way but frames held for the line rule: from here on the
    // scanner finds what a new one on the same line would. A caller that
    // kept such places inside a long line reads it again from one of them,
    // and stops where a place it kept is one again.
    bool atRest() const { return idle() && m_lead == 0 && m_escapeLead == 0; }
    // found() and the frames held until the line ends: a line the line rule
    // does not take hands on every one of them.
    qint64 foundOrHeld() const { return m_found + m_pending.size(); }

private:
    enum class Kind : quint8 { Blank, Digit, H, I, Letter, Other };
    static constexpr Kind kindOf(char32_t c)
    {
        if (c == U' ')
            return Kind::Blank;
        if (FrameDigit(c) >= 0)
            return Kind::Digit;
        if (IsMarkH(c))
            return Kind::H;
        if (IsMarkI(c))
            return Kind::I;
        if ((c >= U'G' && c <= U'Z') || (c >= U'g' && c <= U'z'))
            return Kind::Letter;
        return Kind::Other;
    }
    // kindOf() for each ASCII character, which is most of what a scan reads.
    static const std::array<Kind, 128> AsciiKinds;
    enum class State : quint8 { Idle, Digits, Complete };

    bool idle() const { return m_state == State::Idle && m_mark == 0 && !m_inBracket; }
    template<typename Char> const Char *pastLoneMark(const Char *p, const Char *end) const;
    template<typename Char> const Char *takeDigits(const Char *p, const Char *end);
    void putByte(unsigned char b);
    void flushLead();
    void putChar(char32_t c);
    void putPlain(char32_t c);
    void closeBracket();
    void abandonBracket();
    void flushEscapeLead();
    void put(Kind kind, char digit, QStringView raw);
    bool putInDigits(Kind kind, char digit, QStringView raw);
    void endComplete(Kind kind);
    void rebaseMark();
    bool stepMark(Kind kind, QStringView raw);
    void startCandidate();
    void drop();
    void accept();
    void release();

    Sink m_sink;
    qint64 m_found = 0;
    qint64 m_line = 1;

    // The character layer: a UTF-8 lead byte of a file, an fldigi escape.
    unsigned char m_lead = 0;
    bool m_inBracket = false;
    ScanText m_bracket;
    unsigned char m_escapeLead = 0;
    ScanText m_escapeRaw;
    ScanText m_escapeText; // the escape just closed, as written

    // The frame layer.
    State m_state = State::Idle;
    int m_mark = 0; // letters of "HIHI" read so far
    ScanText m_markRaw;
    char m_digits[FrameDigitCount];
    int m_count = 0;
    int m_group = 0; // digits since the last blank
    bool m_carried = false; // the frame began on the line before
    ScanText m_source;
    qint64 m_sourceLine = 0;

    // Frames of the current line, held until the line rule has spoken. A line
    // with more than four cannot be a frame line, so no more are ever held.
    QList<FoundFrame> m_pending;
    bool m_lineReleased = false;
};

} // namespace vornak
