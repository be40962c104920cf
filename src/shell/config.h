// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// What conf.ini can set.
struct Config {
    QString imagePath;           // prefix of every screenshot name, used unchanged
    bool screenshotShown = true; // the "S" button
};

QString ImagePathFor(const QString &programDirectory);
QString ConfigPathFor(const QString &programDirectory);

// Applies the lines of a conf.ini, in order; lines it does not understand
// change nothing.
void ApplyConfig(QByteArrayView contents, Config &config);

inline constexpr qsizetype MaxConfigBytes = 64 * 1024;

// A missing or unreadable file changes nothing, without a word; so does
// anything but a regular file, and a file larger than MaxConfigBytes.
void LoadConfig(const QString &configPath, Config &config);
