// SPDX-License-Identifier: GPL-3.0-or-later
#include "screenshot.h"

#include "presentation/outputfiles.h"

#include <QBuffer>
#include <QImageWriter>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace vornak {

QImage CopyClientArea(QWidget *client, const QSize &size)
{
    QImage image = client->grab(QRect(QPoint(0, 0), size)).toImage();
    // A high-density screen grabs more pixels than the layout has.
    if (image.size() != size)
        image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

QString DateTelemetryName(const QDate &date)
{
    return date.toString(u"ddMMyyyy"_s) + u".log"_s;
}

ScreenshotNames ScreenshotNamesFor(const QString &imagePath, const QString &telemetryPath)
{
    QString name = u"vornak_"_s + telemetryPath.sliced(FileNameStart(telemetryPath));
    name.replace(u"kss"_s, u"bmp"_s);
    name.replace(u"log"_s, u"bmp"_s);
    QString png = name;
    png.replace(u"bmp"_s, u"png"_s);
    return {imagePath + name, imagePath + png};
}

bool SaveBitmap(const QImage &image, const QString &path, QString *error)
{
    // Made in memory and written like the report and the CSV: only a regular
    // file is replaced, and a failure names the system's reason.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    const QString reason = writer.write(image) ? ReplaceOutputFile(path, OutputKind::Bitmap, bytes) : writer.errorString();
    if (reason.isEmpty())
        return true;
    if (error)
        *error = u"Cannot save the screenshot %1: %2"_s.arg(path, reason);
    return false;
}

QStringList ConverterArguments(const QString &bitmapPath)
{
    return {u"-out"_s, u"png"_s, u"-transpcolor"_s, u"240"_s, u"240"_s, u"240"_s,
            u"-colors"_s, u"256"_s, u"-crop"_s, u"1"_s, u"181"_s, u"764"_s, u"794"_s,
            u"-quiet"_s, u"-D"_s, bitmapPath};
}

} // namespace vornak
