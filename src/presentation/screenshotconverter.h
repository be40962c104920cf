// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace vornak {

// The screenshot converter's work done in the program, for users who do not
// have the converter: it takes the converter's own arguments, so the command
// line stays the one description of what becomes of a screenshot.

inline const QString ConverterProgram = QStringLiteral("nconvert");

// A conversion: what the program asks of the converter, given to the
// built-in one as it is and to the outside program as its options.
struct ConverterJob {
    QString format; // -out
    std::optional<QRgb> transparent; // -transpcolor red green blue
    int colours = 0; // -colors; 0 keeps every colour
    std::optional<QRect> crop; // -crop x y w h
    bool deleteSource = false; // -D
    QStringList files;
};

// The outside converter's options for job, in their order, with the files
// as arguments of their own.
QStringList ConverterArguments(const ConverterJob &job);

// Where the converter writes: the input's folder and name, with the part
// after the name's last dot, or nothing when it has none, given the format.
QString ConverterOutputPath(const QString &input, const QString &format);

// The crop rectangle, clipped to the image; a null image when nothing of the
// image lies inside it.
QImage CropToImage(const QImage &image, const QRect &crop);

// Which pixels, row by row, are of exactly colour and joined to the image's
// edge through pixels of that colour: the window's background, but not a
// chart's grid line of the same grey inside the chart.
std::vector<bool> ReachedFromEdge(const QImage &image, QRgb colour);

// An 8-bit palette image of at most `colours` entries: exact when the image
// has no more colours than that, otherwise chosen by median cut, each pixel
// taking the nearest entry, without dithering. Pixels of exactly the
// transparent colour reached from the edge take an entry of their own with
// alpha 0; no other pixel is mapped to it, so an edge that is nearly the
// background stays opaque, and so does the colour itself inside a box.
QImage ReduceColours(const QImage &image, int colours, std::optional<QRgb> transparent);

// Runs job on every file it names. False with the reason in error for a
// format or colour count it cannot make, or at the first failure; a bitmap
// whose PNG could not be written is kept.
bool RunBuiltInConverter(const ConverterJob &job, QString *error);

} // namespace vornak
