// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenshotconverter.h"

#include "presentation/outputfiles.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <array>
#include <vector>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Stores the reason only when the caller passed somewhere to put it; with a null error the message
// is dropped.
void fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
}

// One distinct opaque colour and how many pixels have it; medianCut sorts runs of these and
// weights every mean by count.
struct ColourCount {
    QRgb rgb;
    qint64 count;
};

// Index 0 is red and 1 is green; any other index falls through to blue.
int channel(QRgb rgb, int c)
{
    return c == 0 ? qRed(rgb) : c == 1 ? qGreen(rgb) : qBlue(rgb);
}

// A run of the colour list that becomes one palette entry.
struct Box {
    // Half-open run [begin, end) of the colour list, which medianCut reorders in place so that
    // each box stays one contiguous run.
    qsizetype begin;
    qsizetype end;
    int widest = 0; // the channel with the largest spread
    // High minus low in the widest channel; 0 means every colour in the run is the same, so the
    // box cannot be split.
    int spread = 0;
};

// Only a strictly larger spread replaces the earlier one, so ties go to the lower channel, red
// before green before blue.
Box measure(const QList<ColourCount> &colours, qsizetype begin, qsizetype end)
{
    Box box{begin, end};
    for (int c = 0; c < 3; ++c) {
        // Starting inverted lets the first value set both bounds.
        int low = 255;
        int high = 0;
        for (qsizetype i = begin; i < end; ++i) {
            const int v = channel(colours[i].rgb, c);
            low = std::min(low, v);
            high = std::max(high, v);
        }
        if (high - low > box.spread) {
            box.spread = high - low;
            box.widest = c;
        }
    }
    return box;
}

// Takes the list by value because it sorts parts of it. Splits the box with the largest spread
// until there are size boxes or none can be split, so the palette can hold fewer than size
// entries.
QList<QRgb> medianCut(QList<ColourCount> colours, int size, std::optional<QRgb> transparent)
{
    QList<Box> boxes{measure(colours, 0, colours.size())};
    while (boxes.size() < size) {
        const auto widest = std::max_element(boxes.begin(), boxes.end(),
                                             [](const Box &a, const Box &b) { return a.spread < b.spread; });
        // When the largest spread is zero, every box holds one colour, and a further split could
        // not add a distinct entry.
        if (widest->spread == 0)
            break;
        // A copy, because *widest is overwritten with the first half before the second half is
        // measured up to box.end.
        const Box box = *widest;
        std::sort(colours.begin() + box.begin, colours.begin() + box.end,
                  [c = box.widest](const ColourCount &a, const ColourCount &b) {
                      return channel(a.rgb, c) < channel(b.rgb, c);
                  });
        // Split where half of the box's pixels lie on each side, so that
        // much-used colours get entries of their own.
        qint64 total = 0;
        for (qsizetype i = box.begin; i < box.end; ++i)
            total += colours[i].count;
        qint64 seen = 0;
        // Starting at begin + 1 and stopping the loop at end - 1 keeps both halves non-empty.
        qsizetype split = box.begin + 1;
        for (qsizetype i = box.begin; i < box.end - 1; ++i) {
            seen += colours[i].count;
            split = i + 1;
            // Counts 10, 1, 1, 8 total 20; after the first colour seen is 10 and 2 * 10 >= 20, so
            // the heavily used colour gets a box alone and 1, 1, 8 form the other.
            if (2 * seen >= total)
                break;
        }
        *widest = measure(colours, box.begin, split);
        boxes.append(measure(colours, split, box.end));
    }

    QList<QRgb> palette;
    for (const Box &box : boxes) {
        // 64-bit sums, because a channel value times a pixel count of a large image can pass the
        // range of int.
        qint64 sum[3] = {0, 0, 0};
        qint64 count = 0;
        for (qsizetype i = box.begin; i < box.end; ++i) {
            for (int c = 0; c < 3; ++c)
                sum[c] += qint64(channel(colours[i].rgb, c)) * colours[i].count;
            count += colours[i].count;
        }
        const auto mean = [&](int c) {
            // Rounds to the nearest value by adding half the divisor: channel values 240 and 241
            // give (481 + 1) / 2 = 241.
            return int((sum[c] + count / 2) / count);
        };
        QRgb entry = qRgb(mean(0), mean(1), mean(2));
        // 239 and 241 average to 240: an opaque copy of the see-through
        // colour, which hides its pixels on a page of that colour. The box's
        // most used colour stands in; it is never the see-through one.
        if (transparent && entry == (*transparent | 0xff000000u)) {
            // std::max_element keeps the first of equal counts, in the box's current sorted order.
            const auto most = std::max_element(
                    colours.cbegin() + box.begin, colours.cbegin() + box.end,
                    [](const ColourCount &a, const ColourCount &b) { return a.count < b.count; });
            entry = most->rgb;
        }
        palette.append(entry);
    }
    return palette;
}

// Compares squared RGB distances, which need no square root; the largest, 3 * 255 * 255 = 195075,
// fits in int. The strict less-than keeps the lowest index on a tie.
int nearest(const QList<QRgb> &palette, QRgb rgb)
{
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(rgb);
        const int dg = qGreen(palette[i]) - qGreen(rgb);
        const int db = qBlue(palette[i]) - qBlue(rgb);
        const int distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

// Written as every output is: never through a link, and only over a PNG.
bool writePng(const QImage &image, const QString &path, QString *error)
{
    // The PNG is encoded into memory first, so an encoding failure never reaches ReplaceOutputFile
    // or the file on disk.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    const QString reason
            = writer.write(image) ? ReplaceOutputFile(path, OutputKind::Png, bytes) : writer.errorString();
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot save the PNG %1: %2"_s.arg(QDir::toNativeSeparators(path), reason);
    return false;
}

} // namespace

// Options come in a fixed order: format png, see-through qRgb(240, 240, 240) and 16 colours give
// -out png -transpcolor 240 240 240 -colors 16 -quiet, then the files.
QStringList ConverterArguments(const ConverterJob &job)
{
    QStringList arguments{u"-out"_s, job.format};
    if (job.transparent) {
        arguments << u"-transpcolor"_s << QString::number(qRed(*job.transparent))
                  << QString::number(qGreen(*job.transparent)) << QString::number(qBlue(*job.transparent));
    }
    // A count of 0 or less leaves -colors out, so every colour is kept.
    if (job.colours > 0)
        arguments << u"-colors"_s << QString::number(job.colours);
    if (job.crop) {
        arguments << u"-crop"_s << QString::number(job.crop->x()) << QString::number(job.crop->y())
                  << QString::number(job.crop->width()) << QString::number(job.crop->height());
    }
    // Nothing of the converter's own is printed.
    arguments << u"-quiet"_s;
    if (job.deleteSource)
        arguments << u"-D"_s;
    return arguments + job.files;
}

// Only the file name is cut at its last dot, so a dot in a folder stays: /tmp/a.b/shot.bmp gives
// /tmp/a.b/shot.png, and a name without a dot, shot, gives shot.png.
QString ConverterOutputPath(const QString &input, const QString &format)
{
    const QFileInfo info(input);
    QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    // The folder part is taken from the input's own text, so its separators and relative form stay
    // exactly as given.
    const qsizetype nameStart = input.size() - info.fileName().size();
    return input.left(nameStart) + name + u'.' + format;
}

QImage CropToImage(const QImage &image, const QRect &crop)
{
    // A crop overhanging the image keeps the overlap; one wholly outside leaves an empty
    // intersection and so a null image.
    const QRect kept = crop.intersected(image.rect());
    if (kept.isEmpty())
        return QImage();
    return image.copy(kept);
}

// Flood fill seeded from every border pixel, using a list of pending pixels rather than recursion,
// so a region as large as the image needs no call depth. The result is indexed y * width + x.
std::vector<bool> ReachedFromEdge(const QImage &image, QRgb colour)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width();
    const int h = rgb.height();
    std::vector<bool> reached(size_t(w) * size_t(h), false);
    // Alpha is forced opaque on both sides, so only red, green and blue are compared.
    const QRgb wanted = colour | 0xff000000u;
    const auto isColour = [&](int x, int y) {
        return (reinterpret_cast<const QRgb *>(rgb.constScanLine(y))[x] | 0xff000000u) == wanted;
    };
    std::vector<QPoint> pending;
    const auto visit = [&](int x, int y) {
        // A pixel is marked when it is pushed, so each pixel enters the pending list at most once.
        if (x < 0 || y < 0 || x >= w || y >= h || reached[size_t(y) * w + x] || !isColour(x, y))
            return;
        reached[size_t(y) * w + x] = true;
        pending.emplace_back(x, y);
    };
    // Corner pixels are visited twice; the second visit finds them already reached.
    for (int x = 0; x < w; ++x) {
        visit(x, 0);
        visit(x, h - 1);
    }
    for (int y = 0; y < h; ++y) {
        visit(0, y);
        visit(w - 1, y);
    }
    // Four neighbours, not eight: two line pixels meeting at a corner
    // close a box.
    while (!pending.empty()) {
        // Taking from the back makes the fill depth-first; the order does not change which pixels
        // are reached.
        const QPoint p = pending.back();
        pending.pop_back();
        visit(p.x() + 1, p.y());
        visit(p.x() - 1, p.y());
        visit(p.x(), p.y() + 1);
        visit(p.x(), p.y() - 1);
    }
    return reached;
}

// Counts the colours of the pixels left opaque, builds a palette, maps each distinct colour to its
// nearest entry, then writes the indexed image, with cleared pixels pointing at an extra
// transparent entry after the palette.
QImage ReduceColours(const QImage &image, int colours, std::optional<QRgb> transparent)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    // Empty when there is no see-through colour, which isClear reads as nothing cleared.
    const std::vector<bool> clear = transparent ? ReachedFromEdge(rgb, *transparent) : std::vector<bool>();
    const auto isClear = [&](int x, int y) {
        return !clear.empty() && clear[size_t(y) * rgb.width() + x];
    };
    QHash<QRgb, qint64> histogram;
    bool hasTransparent = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (isClear(x, y))
                hasTransparent = true;
            else
                ++histogram[line[x] | 0xff000000u];
        }
    }

    // The see-through entry takes a slot only when some pixel uses it: 16 colours with a cleared
    // background leave 15.
    const int room = colours - (hasTransparent ? 1 : 0);
    QList<QRgb> palette;
    // Few enough colours are kept exactly; the sort gives the table an order that does not depend
    // on hash iteration.
    if (histogram.size() <= room) {
        palette = histogram.keys();
        std::sort(palette.begin(), palette.end());
    } else {
        QList<ColourCount> counts;
        counts.reserve(histogram.size());
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
            counts.append({it.key(), it.value()});
        // transparent is passed even when no pixel was cleared, so an averaged entry equal to it
        // is still replaced.
        palette = medianCut(counts, room, transparent);
    }

    // One nearest-entry search for each distinct colour rather than for each pixel.
    QHash<QRgb, uchar> entryOf;
    entryOf.reserve(histogram.size());
    for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
        entryOf.insert(it.key(), uchar(nearest(palette, it.key())));
    QList<QRgb> table = palette;
    // The index just past the palette: with 256 colours and a cleared background the palette has
    // at most 255 entries, so this is at most 255.
    const auto clearEntry = uchar(table.size());
    if (hasTransparent)
        table.append(*transparent & 0x00ffffffu);

    QImage indexed(rgb.size(), QImage::Format_Indexed8);
    indexed.setColorTable(table);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = indexed.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = isClear(x, y) ? clearEntry : entryOf.value(in[x] | 0xff000000u);
    }
    return indexed;
}

namespace {

// The background reached from the edge becomes see-through; every other
// pixel keeps its colour, the background's own inside a box included.
QImage clearColour(const QImage &image, QRgb transparent)
{
    // ARGB32, so each pixel's alpha byte can be zeroed in place.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    const std::vector<bool> clear = ReachedFromEdge(out, transparent);
    for (int y = 0; y < out.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // Only alpha is cleared; the pixel's red, green and blue stay as they were.
            if (clear[size_t(y) * out.width() + x])
                line[x] &= 0x00ffffffu;
        }
    }
    return out;
}

// The image the job makes of the file at path; a null image, with the
// reason in error, when there is none.
QImage convertedImage(const ConverterJob &job, const QString &path, QString *error)
{
    // The content, not the suffix, picks the decoder, so a screenshot with a wrong extension still
    // reads.
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    QImage image = reader.read();
    const QString shown = QDir::toNativeSeparators(path);
    if (image.isNull()) {
        fail(error, u"Cannot convert %1: %2"_s.arg(shown, reader.errorString()));
        return {};
    }
    // Cropping first means the palette and the edge fill see only what is kept, and the crop's
    // border becomes the edge the background is reached from.
    if (job.crop) {
        image = CropToImage(image, *job.crop);
        if (image.isNull()) {
            fail(error, u"Cannot convert %1: nothing of it lies inside the crop"_s.arg(shown));
            return {};
        }
    }
    // Colour reduction handles the see-through colour itself, so clearColour runs only when
    // colours is 0.
    if (job.colours > 0)
        return ReduceColours(image, job.colours, job.transparent);
    return job.transparent ? clearColour(image, *job.transparent) : image;
}

// The source is removed only after its PNG was written, so a failed conversion or write keeps the
// original.
bool convertOne(const ConverterJob &job, const QString &path, QString *error)
{
    const QImage image = convertedImage(job, path, error);
    if (image.isNull() || !writePng(image, ConverterOutputPath(path, job.format), error))
        return false;
    if (!job.deleteSource)
        return true;
    QFile source(path);
    if (source.remove())
        return true;
    fail(error,
         u"Cannot delete %1 after converting it: %2"_s.arg(QDir::toNativeSeparators(path),
                                                           source.errorString()));
    return false;
}

} // namespace

// The whole job is checked before any file is touched; files are then converted in order, and the
// first failure stops the run with earlier outputs already written.
bool RunBuiltInConverter(const ConverterJob &job, QString *error)
{
    if (job.format != u"png"_s) {
        fail(error, u"The converter cannot write the format \"%1\""_s.arg(job.format));
        return false;
    }
    // 0 keeps every colour; any other count must be 2 to 256, what an 8-bit palette image can
    // hold.
    if (job.colours != 0 && (job.colours < 2 || job.colours > 256)) {
        fail(error, u"The converter cannot make %1 colours"_s.arg(job.colours));
        return false;
    }
    for (const QString &path : job.files) {
        if (!convertOne(job, path, error))
            return false;
    }
    return true;
}

} // namespace vornak
