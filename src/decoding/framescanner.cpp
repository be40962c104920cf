// SPDX-License-Identifier: GPL-3.0-or-later
#include "framescanner.h"

#include "windows1252.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

constexpr int MaxPendingFrames = 4;
// fldigi's escapes are "<" and three digits at most; multimon-ng writes a failed
// character as its dots and dashes, a few more. Longer bracketed text is text.
constexpr qsizetype MaxBracketText = 16;

constexpr char32_t Unreadable = U'\uFFFD';

constexpr char UpperHexDigit[] = "0123456789ABCDEF";

// Each ASCII frame digit as its upper-case self, anything else as 0.
constexpr auto UpperHexDigits = [] {
    std::array<char, 128> table{};
    for (char32_t c = 0; c < table.size(); ++c) {
        const int d = FrameDigit(c);
        table[c] = d < 0 ? 0 : UpperHexDigit[d];
    }
    return table;
}();

} // namespace

const char *FindFrameMark(const char *from, const char *end)
{
    const char *p = from;
#if defined(__SSE2__)
    // Sixteen places at a time: an "H" or "h" whose next byte is an "I" or "i".
    const __m128i lowerCase = _mm_set1_epi8(0x20);
    const __m128i h = _mm_set1_epi8('h');
    const __m128i i = _mm_set1_epi8('i');
    for (; end - p > 16; p += 16) {
        const __m128i here = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), lowerCase);
        const __m128i next
                = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1)), lowerCase);
        const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, h), _mm_cmpeq_epi8(next, i)));
        if (hits != 0)
            return p + __builtin_ctz(unsigned(hits));
    }
#endif
    for (; end - p > 1; ++p) {
        if (IsMarkH(static_cast<unsigned char>(p[0])) && IsMarkI(static_cast<unsigned char>(p[1])))
            return p;
    }
    return p < end && IsMarkH(static_cast<unsigned char>(*p)) ? p : end;
}

const QChar *FindFrameMark(const QChar *from, const QChar *end)
{
    const QChar *p = from;
    for (; end - p > 1; ++p) {
        if (IsMarkH(p[0].unicode()) && IsMarkI(p[1].unicode()))
            return p;
    }
    return p < end && IsMarkH(p->unicode()) ? p : end;
}

// Past an "HI" at p that no second "HI" follows. With nothing under way the
// scanner would read it and the blanks after it only to forget them at the
// next character, which is no "H" and so begins nothing; the "HI" of a call
// sign such as PA3GHI costs nothing then. Null where that character lies
// beyond the piece or may matter (an escape, a byte beyond ASCII).
template<typename Char> const Char *FrameScanner::pastLoneMark(const Char *p, const Char *end) const
{
    if (m_escapeLead != 0 || end - p < 2)
        return nullptr;
    const Char *q = p + 2;
    while (q < end && CharCode(*q) == U' ')
        ++q;
    if (q == end)
        return nullptr;
    const char32_t c = CharCode(*q);
    return c < 0x80 && c != U'<' && !IsMarkH(c) ? q : nullptr;
}

// The digits of a frame in plain ASCII, the bulk of what a scan reads once a
// "HIHI" is found, are taken here without the character layer.
template<typename Char> const Char *FrameScanner::takeDigits(const Char *p, const Char *end)
{
    if (m_state != State::Digits || m_lead != 0 || m_inBracket || m_escapeLead != 0)
        return p;
    const bool record = bool(m_sink);
    int count = m_count;
    for (; p < end; ++p) {
        const char16_t c = QChar(*p).unicode();
        if (c == u' ') {
            if (m_group % 2 != 0)
                break; // put() drops the frame
            m_group = 0;
            if (record && !m_source.endsWith(u' ') && !m_source.endsWith(u'\n'))
                m_source += u' ';
            continue;
        }
        const char digit = c < 0x80 ? UpperHexDigits[c] : 0;
        if (digit == 0)
            break;
        ++m_group;
        m_digits[count++] = digit;
        if (record)
            m_source += QChar(c);
        if (count == FrameDigitCount) {
            m_state = State::Complete;
            ++p;
            break;
        }
    }
    m_count = count;
    return p;
}

FrameScanner::FrameScanner(Sink sink)
    : m_sink(std::move(sink))
{}

void FrameScanner::feed(QByteArrayView bytes)
{
    const char *p = bytes.data();
    const char *const end = p + bytes.size();
    while (p < end) {
        if (m_lead == 0 && idle()) {
            p = FindFrameMark(p, end);
            if (p == end)
                break;
            if (const char *next = pastLoneMark(p, end)) {
                p = next;
                continue;
            }
        }
        p = takeDigits(p, end);
        if (p == end)
            break;
        const auto b = static_cast<unsigned char>(*p++);
        if (b < 0x80 && b != '<' && m_lead == 0 && !m_inBracket && m_escapeLead == 0)
            putPlain(b);
        else
            putByte(b);
    }
}

void FrameScanner::feed(QStringView text)
{
    const QChar *p = text.data();
    const QChar *const end = p + text.size();
    while (p < end) {
        if (idle()) {
            p = FindFrameMark(p, end);
            if (p == end)
                break;
            if (const QChar *next = pastLoneMark(p, end)) {
                p = next;
                continue;
            }
        }
        p = takeDigits(p, end);
        if (p == end)
            break;
        // A surrogate is no digit; it is enough to see it as something else.
        putChar(p->isSurrogate() ? Unreadable : char32_t(p->unicode()));
        ++p;
    }
}

// Whether a line is UTF-8 or Windows-1252 is only known at its end, which a
// gigabyte line may not reach for a while. The two encodings differ for the
// zero only in its bytes, so each is taken where it stands: C3 98 and C3 B8 as
// UTF-8, a D8 that no continuation byte follows and any F8 as Windows-1252.
void FrameScanner::putByte(unsigned char b)
{
    if (b < 0x80) {
        flushLead();
        putChar(b);
        return;
    }
    if (IsUtf8Continuation(b)) {
        const unsigned char lead = m_lead;
        m_lead = 0;
        if (lead == 0xC3 && b == 0x98)
            putChar(SlashedZero);
        else if (lead == 0xC3 && b == 0xB8)
            putChar(SmallSlashedZero);
        else
            putChar(Unreadable);
        return;
    }
    flushLead();
    if (b == 0xC3 || b == 0xD8)
        m_lead = b;
    else if (b == 0xF8)
        putChar(SmallSlashedZero);
    else
        putChar(Unreadable);
}

void FrameScanner::flushLead()
{
    if (m_lead == 0)
        return;
    const unsigned char lead = m_lead;
    m_lead = 0;
    putChar(lead == 0xD8 ? SlashedZero : Unreadable);
}

void FrameScanner::putChar(char32_t c)
{
    if (m_inBracket) {
        if (c == U'>') {
            closeBracket();
            return;
        }
        if (c == U'<') {
            abandonBracket();
            m_inBracket = true;
            return;
        }
        m_bracket += QStringView(QChar::fromUcs4(c));
        if (m_bracket.size() > MaxBracketText)
            abandonBracket();
        return;
    }
    if (c == U'<') {
        m_inBracket = true;
        m_bracket.clear();
        return;
    }
    flushEscapeLead();
    putPlain(c);
}

const std::array<FrameScanner::Kind, 128> FrameScanner::AsciiKinds = [] {
    std::array<Kind, 128> kinds{};
    for (char32_t c = 0; c < kinds.size(); ++c)
        kinds[c] = kindOf(c);
    return kinds;
}();

// A character outside any escape.
void FrameScanner::putPlain(char32_t c)
{
    const auto ucs = QChar::fromUcs4(c);
    const QStringView raw(ucs);
    if (c < 0x80) {
        put(AsciiKinds[c], UpperHexDigits[c], raw);
        return;
    }
    const Kind kind = kindOf(c);
    put(kind, kind == Kind::Digit ? UpperHexDigit[FrameDigit(c)] : 0, raw);
}

// The byte an fldigi escape spells: one to three ASCII digits; -1 for
// anything else in brackets.
static int escapedByte(QStringView bracket)
{
    if (bracket.isEmpty() || bracket.size() > 3)
        return -1;
    int value = 0;
    for (QChar c : bracket) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

// The texts of escapes are kept in buffers that keep their memory, and only
// when a sink wants a frame's source: a pass of escapes would otherwise cost
// several allocations for every ten bytes.
void FrameScanner::closeBracket()
{
    m_inBracket = false;
    const int value = escapedByte(m_bracket);
    m_escapeText.clear();
    if (m_sink) {
        m_escapeText += u'<';
        m_escapeText += m_bracket;
        m_escapeText += u'>';
    }
    m_bracket.clear();

    if (value < 0x80 || value > 0xFF) {
        flushEscapeLead();
        put(Kind::Other, 0, m_escapeText);
        return;
    }
    const auto b = static_cast<unsigned char>(value);
    if (m_escapeLead != 0 && IsUtf8Continuation(b)) {
        const bool zero = m_escapeLead == 0xC3 && (b == 0x98 || b == 0xB8);
        m_escapeLead = 0;
        m_escapeRaw += m_escapeText;
        put(zero ? Kind::Digit : Kind::Other, zero ? '0' : 0, m_escapeRaw);
        m_escapeRaw.clear();
        return;
    }
    flushEscapeLead();
    if (b >= 0xC0) {
        // The first byte of a character whose next byte is the next escape.
        m_escapeLead = b;
        m_escapeRaw.clear();
        m_escapeRaw += m_escapeText;
    } else {
        put(Kind::Other, 0, m_escapeText);
    }
}

// An unclosed "<" is an ordinary character, and what followed it is read again
// as ordinary characters.
void FrameScanner::abandonBracket()
{
    m_inBracket = false;
    const ScanText text = m_bracket;
    m_bracket.clear();
    flushEscapeLead();
    put(Kind::Other, 0, u"<");
    for (QChar c : text.view())
        putChar(c.unicode());
}

void FrameScanner::flushEscapeLead()
{
    if (m_escapeLead == 0)
        return;
    m_escapeLead = 0;
    put(Kind::Other, 0, m_escapeRaw);
    m_escapeRaw.clear();
}

Q_ALWAYS_INLINE bool FrameScanner::stepMark(Kind kind, QStringView raw)
{
    switch (kind) {
    case Kind::Blank:
        // Blanks may stand between "HI" and "HI", not inside either.
        if (m_mark != 2)
            m_mark = 0;
        else if (m_sink && !m_markRaw.endsWith(u' '))
            m_markRaw += u' ';
        return false;
    case Kind::H:
        if (m_mark == 2) {
            m_mark = 3;
        } else {
            m_mark = 1;
            m_markRaw.clear();
        }
        if (m_sink)
            m_markRaw += raw;
        return false;
    case Kind::I:
        if (m_mark == 1 || m_mark == 3) {
            if (m_sink)
                m_markRaw += raw;
            m_mark = (m_mark + 1) % 4;
            return m_mark == 0;
        }
        m_mark = 0;
        return false;
    default:
        m_mark = 0;
        return false;
    }
}

// "HI HI HIHI 1B...": the frame's mark is the last two "HI", so the second
// one of the mark just read may begin it.
void FrameScanner::rebaseMark()
{
    m_mark = 2;
    if (!m_sink)
        return;
    // The source so far is the mark and blanks; its last "HI" begins the new
    // mark.
    const bool gap = m_source.endsWith(u' ');
    qsizetype first = 0;
    qsizetype last = m_source.size();
    while (last > first && m_source[last - 1] == u' ')
        --last;
    while (first < last && m_source[first] == u' ')
        ++first;
    m_markRaw.clear();
    m_markRaw += m_source.view().sliced(qMax(first, last - 2), qMin<qsizetype>(2, last - first));
    if (gap)
        m_markRaw += u' ';
}

void FrameScanner::put(Kind kind, char digit, QStringView raw)
{
    if (m_state == State::Digits && m_count == 0 && kind == Kind::H && !m_carried)
        rebaseMark();
    const bool marked = stepMark(kind, raw);
    if (m_state == State::Digits && putInDigits(kind, digit, raw))
        return;
    if (m_state == State::Complete)
        endComplete(kind);
    if (marked)
        startCandidate();
}

// true when the character belongs to the frame under way, which then goes on.
bool FrameScanner::putInDigits(Kind kind, char digit, QStringView raw)
{
    if (kind == Kind::Digit) {
        ++m_group;
        m_digits[m_count++] = digit;
        if (m_sink)
            m_source += raw;
        if (m_count == FrameDigitCount)
            m_state = State::Complete;
        return true;
    }
    // The beacon sends its bytes in groups of two; a group of an odd count is
    // a byte a fade split ("03 E D 31": the "1" of "18" lost, the "8" read as
    // "D"), which joined would be a wrong byte.
    if (kind == Kind::Blank && m_group % 2 == 0) {
        m_group = 0;
        if (m_sink && !m_source.endsWith(u' ') && !m_source.endsWith(u'\n'))
            m_source += u' ';
        return true;
    }
    drop();
    return false;
}

// Decoders that write no gap between words (morse2ascii) put the next word
// right after the 46th digit: a letter that is no digit ends the frame as a
// blank does. A digit there is a 47th, and which 46 were sent cannot be told.
void FrameScanner::endComplete(Kind kind)
{
    if (kind == Kind::Blank || kind == Kind::H || kind == Kind::I || kind == Kind::Letter)
        accept();
    else
        drop();
}

void FrameScanner::startCandidate()
{
    m_state = State::Digits;
    m_count = 0;
    m_group = 0;
    m_carried = false;
    m_sourceLine = m_line;
    if (m_sink) {
        m_source.clear();
        m_source += m_markRaw;
    }
}

void FrameScanner::drop()
{
    m_state = State::Idle;
    m_carried = false;
    m_source.clear();
}

void FrameScanner::accept()
{
    FoundFrame frame;
    if (m_sink) {
        frame.frameLine.reserve(FrameLineLength);
        frame.frameLine += FrameMark;
        frame.frameLine += QLatin1StringView(m_digits, FrameDigitCount);
        frame.sourceText = m_source.toString();
        frame.sourceLine = m_sourceLine;
    }
    drop();
    if (m_lineReleased) {
        ++m_found;
        if (m_sink)
            m_sink(std::move(frame));
        return;
    }
    m_pending.append(std::move(frame));
    if (m_pending.size() > MaxPendingFrames)
        release();
}

void FrameScanner::release()
{
    m_lineReleased = true;
    m_found += m_pending.size();
    if (m_sink) {
        for (FoundFrame &frame : m_pending)
            m_sink(std::move(frame));
    }
    m_pending.clear();
}

void FrameScanner::endLine(bool takenByLineRule)
{
    flushLead();
    if (m_inBracket)
        abandonBracket();
    flushEscapeLead();

    switch (m_state) {
    case State::Complete:
        accept();
        break;
    case State::Digits:
        if (m_carried || takenByLineRule) {
            drop();
        } else {
            m_carried = true;
            if (m_sink) {
                while (m_source.endsWith(u' '))
                    m_source.chop(1);
                m_source += u'\n';
            }
        }
        break;
    case State::Idle:
        break;
    }
    m_mark = 0;
    m_markRaw.clear();

    if (takenByLineRule)
        m_pending.clear();
    else
        release();
    m_lineReleased = false;
    ++m_line;
}

void FrameScanner::finish()
{
    // The line ends have all been reported; a frame still waiting for its next
    // line has none.
    if (m_state == State::Digits)
        drop();
    release();
}

} // namespace vornak
