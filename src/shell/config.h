// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

// What conf.ini can set.
struct Config {
    QString imagePath;           // prefix of every screenshot name, used unchanged
    bool screenshotShown = true; // the "S" button
    bool scanText = false;       // scan mode at start: frames inside longer lines too
};

QString ImagePathFor(const QString &programDirectory);
QString ConfigPathFor(const QString &programDirectory);

// Applies the lines of a conf.ini, in order; lines it does not understand
// change nothing.
void ApplyConfig(QByteArrayView contents, Config &config);

// A missing or unreadable file changes nothing, without a word.
void LoadConfig(const QString &configPath, Config &config);
