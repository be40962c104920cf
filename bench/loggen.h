// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <random>

// A Morse decoder's log as the benchmarks feed it: timestamps, callsigns,
// noise, broken frames, and about 2% frame lines, some with slashed zeros
// (UTF-8), lower case or no blanks. The same seed gives the same log.
inline QByteArray GenerateLog(qsizetype lines, unsigned seed = 2026)
{
    std::mt19937 rng(seed);
    // Returns 0 to n-1 from the shared engine; n must be above zero, as the modulo divides by it.
    auto pick = [&](int n) {
        return int(rng() % unsigned(n));
    };
    static const char *const calls[] = {"DL0XYZ", "OK1ABC", "G4XYZ", "JA1QRS", "W1AW", "VK2DEF"};
    static const char *const noise[] = {"E", "T", "EE", "TT", "EEEE", "I", "S", "H", "5", "N"};
    static const char hex[] = "0123456789ABCDEF";

    QByteArray log;
    log.reserve(lines * 40);
    int second = 0;
    for (qsizetype i = 0; i < lines; ++i) {
        second += 1 + pick(3);
        // Of each 1000 draws, 30 give a frame line, 220 a CQ call, 200 a signal report and 550
        // noise words.
        const int r = pick(1000);
        if (r < 30) {
            QByteArray frame = pick(5) ? "HIHI" : "hihi";
            // Style 0 writes no blanks between byte groups, styles 0 to 2 write zeros as the
            // two-byte slashed zero, and style 4 lowers hex letters; `| 0x20` leaves digits
            // unchanged.
            const int style = pick(10);
            // 23 bytes give 46 hex digits, the length of a whole frame's body.
            for (int b = 0; b < 23; ++b) {
                const int v = pick(256);
                if (style != 0)
                    frame += ' ';
                for (char c : {hex[v >> 4], hex[v & 15]}) {
                    if (style < 3 && c == '0')
                        frame += "\xC3\x98"; // Ø
                    else
                        frame += style == 4 ? char(c | 0x20) : c;
                }
            }
            // A third of frames (r from 0 to 9) are cut to 6 to 55 bytes; a cut past the end keeps
            // the frame whole.
            if (r < 10)
                frame.truncate(6 + pick(50)); // faded out
            log += frame;
        } else if (r < 250) {
            log += "CQ CQ DE ";
            log += calls[pick(6)];
            log += ' ';
            log += calls[pick(6)];
            log += " K";
        } else if (r < 450) {
            log += QString::asprintf("%02d:%02d:%02d  QSB  S%d", second / 3600 % 24, second / 60 % 60,
                                     second % 60, 1 + pick(8))
                           .toLatin1();
        } else {
            const int words = 1 + pick(11);
            for (int w = 0; w < words; ++w) {
                if (w)
                    log += ' ';
                log += noise[pick(10)];
            }
        }
        log += '\n';
    }
    return log;
}
