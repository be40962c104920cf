// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QString>

namespace vornak {

// What conf.ini can set.
struct Config {
    QString imagePath; // prefix of every screenshot name, used unchanged
    bool screenshotShown = true; // the "S" button
    bool scanText = false; // scan mode at start: frames inside longer lines too
    bool archiveOn = true; // every frame taken goes into the archive
    QString archivePath{}; // empty: the archive's default place
};

// Where screenshots go without IMAGE_PATH: beside the program when that folder
// takes files, as a copy unpacked into a folder of its own expects; else, as
// for an installed copy, the user's pictures folder.
QString ImagePathFor(const QString &programDirectory, const QString &picturesDirectory = {});

// conf.ini beside the program wins, so a copy unpacked into a folder of its
// own keeps working as it always has. An installed copy's folder is not the
// user's to edit, so without a file there the user's configuration folder is
// read.
QString ConfigPathFor(const QString &programDirectory, const QString &userConfigDirectory = {});

// Applies the lines of a conf.ini, in order; lines it does not understand
// change nothing.
void ApplyConfig(QByteArrayView contents, Config &config);

inline constexpr qsizetype MaxConfigBytes = 64 * 1024;

// A missing or unreadable file changes nothing, without a word; so does
// anything but a regular file, and a file larger than MaxConfigBytes.
void LoadConfig(const QString &configPath, Config &config);

} // namespace vornak
