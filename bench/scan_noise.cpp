// SPDX-License-Identifier: GPL-3.0-or-later
// How often a scan takes a wrong frame from noisy copy: passes of Morse-like
// noise and frames, each character of which is misread with a given chance as
// a decoder misreads it (one element of its Morse code flipped, lost or added),
// word gaps lost or added, byte groups lost. A found frame is right when it is
// one of the frames sent, digit for digit. The figures go to docs/performance.md.
// Usage: scan_noise [PASSES]

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/textrun.h"

#include <QCoreApplication>
#include <QHash>
#include <QSet>
#include <QTextStream>

#include <random>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

const QHash<QChar, QString> &morse()
{
    static const QHash<QChar, QString> table = [] {
        const char *const codes[]
                = {"A.-",    "B-...",  "C-.-.",  "D-..",   "E.",     "F..-.",  "G--.",   "H....",  "I..",
                   "J.---",  "K-.-",   "L.-..",  "M--",    "N-.",    "O---",   "P.--.",  "Q--.-",  "R.-.",
                   "S...",   "T-",     "U..-",   "V...-",  "W.--",   "X-..-",  "Y-.--",  "Z--..",  "0-----",
                   "1.----", "2..---", "3...--", "4....-", "5.....", "6-....", "7--...", "8---..", "9----."};
        QHash<QChar, QString> t;
        for (const char *code : codes)
            t.insert(QChar(code[0]), QString::fromLatin1(code + 1));
        return t;
    }();
    return table;
}

QChar fromMorse(const QString &code)
{
    static const QHash<QString, QChar> back = [] {
        QHash<QString, QChar> b;
        for (auto it = morse().cbegin(); it != morse().cend(); ++it)
            b.insert(it.value(), it.key());
        return b;
    }();
    return back.value(code, QChar(u'*')); // fldigi's mark for what it cannot read
}

class Noise
{
public:
    Noise(double damage, unsigned seed)
        : m_damage(damage)
        , m_rng(seed)
    {}

    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(m_rng) < p; }
    int pick(int n) { return int(m_rng() % unsigned(n)); }

    QString misread(QChar c)
    {
        if (c == u' ' || !chance(m_damage))
            return QString(c);
        QString code = morse().value(c);
        const int at = pick(int(code.size()) + 1);
        switch (pick(3)) {
        case 0: // an element read as the other
            if (at < code.size())
                code[at] = code[at] == u'.' ? u'-' : u'.';
            break;
        case 1: // an element lost
            if (at < code.size())
                code.remove(at, 1);
            break;
        default: // an element added
            code.insert(at, pick(2) ? u'.' : u'-');
        }
        return code.isEmpty() ? QString() : QString(fromMorse(code));
    }

    QString frameDigits()
    {
        QString digits;
        for (int i = 0; i < 46; ++i)
            digits += u"0123456789ABCDEF"[pick(16)];
        return digits;
    }

    QString word()
    {
        static const QStringList words
                = {u"E"_s,   u"T"_s,  u"I"_s, u"S"_s, u"H"_s,  u"EE"_s,  u"DE"_s,    u"VORNAK"_s,
                   u"VVV"_s, u"HI"_s, u"5"_s, u"K"_s, u"CQ"_s, u"AOS"_s, u"BEACON"_s};
        QString w = words[pick(int(words.size()))];
        if (chance(0.3)) { // random characters, as noise decodes
            w.clear();
            const QString letters = u"ETIANMSURWDKGOHVFLPJBXCYZQ0123456789"_s;
            for (int n = 1 + pick(5); n > 0; --n)
                w += letters[pick(8) ? pick(12) : pick(int(letters.size()))];
        }
        return w;
    }

    // Keyed as "HIHI" and the byte groups with or without gaps, then every
    // character through the ear of the decoder.
    QString send(const QString &digits)
    {
        const bool gaps = pick(2);
        QString keyed = u"HIHI"_s;
        for (int b = 0; b < 23; ++b) {
            if (chance(m_damage / 4))
                continue; // a byte group lost in a fade
            if (gaps)
                keyed += u' ';
            keyed += digits.sliced(2 * b, 2);
        }
        QString heard;
        for (QChar c : keyed) {
            if (c == u' ' && chance(m_damage))
                continue; // a word gap missed
            heard += misread(c);
            if (c != u' ' && chance(m_damage / 4))
                heard += u' '; // a gap where there was none
        }
        return heard;
    }

private:
    double m_damage;
    std::mt19937 m_rng;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    InitSunAngleTable();
    const int passes = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 2000;
    QTextStream out(stdout);
    // A wrong frame within three digits of a frame sent is one whose digits were
    // misread as other digits, which no rule can catch.
    out << "damage  frames sent  found right  found wrong  of them misread digits  wrong per 1000 found\n";
    for (double damage : {0.0, 0.01, 0.02, 0.05, 0.10}) {
        Noise noise(damage, 2026);
        qint64 sent = 0, right = 0, wrong = 0, misread = 0;
        for (int pass = 0; pass < passes; ++pass) {
            QSet<QString> frames;
            QString text;
            for (int part = 0; part < 40; ++part) {
                if (noise.pick(4) == 0) {
                    const QString digits = noise.frameDigits();
                    frames.insert(u"HIHI"_s + digits);
                    text += noise.send(digits);
                    ++sent;
                } else {
                    for (QChar c : noise.word())
                        text += noise.misread(c);
                }
                text += u' ';
            }
            FrameStore store;
            DecodeTelemetryText(text, store, ScanMode::On);
            for (int n = 1; n <= store.FrameCount(); ++n) {
                const QString line = QString(store.Frames(n).FrameText).remove(u' ');
                if (frames.contains(line)) {
                    ++right;
                    continue;
                }
                ++wrong;
                for (const QString &frame : std::as_const(frames)) {
                    int differ = 0;
                    for (int i = 0; i < 50; ++i)
                        differ += frame[i] != line[i];
                    if (differ <= 3) {
                        ++misread;
                        break;
                    }
                }
            }
        }
        out << QString::asprintf("%5.0f%%  %11lld  %11lld  %11lld  %22lld  %20.1f\n", damage * 100, sent,
                                 right, wrong, misread,
                                 right + wrong ? 1000.0 * wrong / (right + wrong) : 0.0);
    }
    return 0;
}
