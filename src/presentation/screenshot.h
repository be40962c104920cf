// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/screenshotconverter.h"

#include <QDate>
#include <QImage>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace vornak {

// The window's client area as it stands, size pixels from its top-left
// corner. background is the colour the converter makes see-through: only
// pixels that were wholly of it keep it.
QImage CopyClientArea(QWidget *client, const QSize &size, QRgb background);

// A grab of a high-density screen brought to the layout's size. Smoothing
// mixes neighbours, and a thin line on white can come out exactly as the
// background; such a pixel is put one step off it, so it stays visible.
QImage ScaledToLayout(const QImage &grabbed, const QSize &size, QRgb background);

// The name a screenshot takes when no telemetry source is known: DDMMYYYY.log.
QString DateTelemetryName(const QDate &date);

struct ScreenshotNames {
    QString bitmapPath;
    QString pngPath; // where the converter writes: the bitmap's name with ".png"
};

// imagePath + "vornak_" + the file name of telemetryPath, with "kss" and
// then "log" turned into "bmp"; a name with another suffix (a recording,
// typed text's temp.txt) takes ".bmp" in its place. Only the name is
// changed: the folder is used as given, so a folder such as /home/blog/ is
// never another folder.
ScreenshotNames ScreenshotNamesFor(const QString &imagePath, const QString &telemetryPath);

// Writes a BMP, replacing an earlier file only when the new one is complete.
bool SaveBitmap(const QImage &image, const QString &path, QString *error);

// What becomes of a screenshot's bitmap: a PNG of 256 colours, the window's
// grey see-through, cropped to the window, the bitmap removed.
ConverterJob ScreenshotConverterJob(const QString &bitmapPath);

// The outside converter's options for it, with the bitmap as one argument.
QStringList ConverterArguments(const QString &bitmapPath);

} // namespace vornak
