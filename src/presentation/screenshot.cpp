// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenshot.h"

#include "presentation/outputfiles.h"
#include "presentation/screenshotconverter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QWidget>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

QImage CopyClientArea(QWidget *client, const QSize &size, QRgb background)
{
    // A high-density screen grabs more pixels than the layout has.
    return ScaledToLayout(client->grab(QRect(QPoint(0, 0), size)).toImage(), size, background);
}

QImage ScaledToLayout(const QImage &grabbed, const QSize &size, QRgb background)
{
    const QImage source = grabbed.convertToFormat(QImage::Format_RGB32);
    if (source.size() == size || size.isEmpty())
        return source;
    QImage scaled = source.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB32);
    const QRgb clear = background | 0xff000000u;
    const auto step = [](int v) {
        return v < 255 ? v + 1 : v - 1;
    };
    const QRgb beside = qRgb(step(qRed(clear)), step(qGreen(clear)), step(qBlue(clear)));
    const double rx = double(source.width()) / size.width();
    const double ry = double(source.height()) / size.height();
    // Whether the source pixels under (x, y) of the result were all background.
    const auto wholly = [&](int x, int y) {
        const int left = int(x * rx);
        const int right = qMin(source.width(), qMax(left + 1, int(std::ceil((x + 1) * rx))));
        const int top = int(y * ry);
        const int bottom = qMin(source.height(), qMax(top + 1, int(std::ceil((y + 1) * ry))));
        for (int sy = top; sy < bottom; ++sy) {
            const auto *line = reinterpret_cast<const QRgb *>(source.constScanLine(sy));
            for (int sx = left; sx < right; ++sx) {
                if ((line[sx] | 0xff000000u) != clear)
                    return false;
            }
        }
        return true;
    };
    for (int y = 0; y < scaled.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(scaled.scanLine(y));
        for (int x = 0; x < scaled.width(); ++x) {
            if ((line[x] | 0xff000000u) == clear && !wholly(x, y))
                line[x] = beside;
        }
    }
    return scaled;
}

QString DateTelemetryName(const QDate &date)
{
    return date.toString(u"ddMMyyyy"_s) + u".log"_s;
}

ScreenshotNames ScreenshotNamesFor(const QString &imagePath, const QString &telemetryPath)
{
    QString name = telemetryPath.sliced(FileNameStart(telemetryPath));
    // A log's "log" or "kss" turns into "bmp" below; any other suffix, a
    // recording's or typed text's, would stay and give a bitmap named
    // vornak_ten.wav, so the name loses it and takes the bitmap's.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QStringView suffix = dot > 0 ? QStringView(name).sliced(dot + 1) : QStringView();
    if (dot > 0 && suffix.compare(u"log", Qt::CaseInsensitive) != 0
        && suffix.compare(u"kss", Qt::CaseInsensitive) != 0)
        name = name.left(dot) + u".bmp"_s;
    name.prepend(u"vornak_"_s);
    name.replace(u"kss"_s, u"bmp"_s);
    name.replace(u"log"_s, u"bmp"_s);
    const QString bitmap = imagePath + name;
    // The file the converter writes, which the status line names.
    return {bitmap, ConverterOutputPath(bitmap, u"png"_s)};
}

bool SaveBitmap(const QImage &image, const QString &path, QString *error)
{
    // Made in memory and written like the report and the CSV: only a regular
    // file is replaced, and a failure names the system's reason.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    const QString reason
            = writer.write(image) ? ReplaceOutputFile(path, OutputKind::Bitmap, bytes) : writer.errorString();
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot save the screenshot %1: %2"_s.arg(path, reason);
    return false;
}

ConverterJob ScreenshotConverterJob(const QString &bitmapPath)
{
    ConverterJob job;
    job.format = u"png"_s;
    job.transparent = qRgb(240, 240, 240);
    job.colours = 256;
    job.crop = QRect(1, 181, 764, 794);
    job.deleteSource = true;
    job.files = {bitmapPath};
    return job;
}

QStringList ConverterArguments(const QString &bitmapPath)
{
    return ConverterArguments(ScreenshotConverterJob(bitmapPath));
}

} // namespace vornak
