// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"

#include "decoding/windows1252.h"

#include <charconv>
#include <cmath>

namespace vornak {

namespace {

// The files are Windows-1252: a separator it cannot hold (the Arabic one of
// ar_EG or fa_IR) would be written as "?".
QString fileSafeDecimalPoint(const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    if (point.isEmpty() || (point != u"?" && ToWindows1252(point).contains('?')))
        return QStringLiteral(".");
    return point;
}

} // namespace

NumberFormat::NumberFormat(const QLocale &locale)
    : m_decimalPoint(fileSafeDecimalPoint(locale))
{}

QString NumberFormat::fixed(double value, int decimals) const
{
    // std::to_chars rounds the exact binary value correctly, as
    // QString::number does, without the locale and many times faster; the
    // channel CSV formats 3,200 numbers for every frame put on view.
    char buffer[400];
    // Negative zero shows no minus sign; a negative value that rounds to zero keeps it.
    if (value == 0)
        value = 0;
    const auto [end, ec]
            = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return withSeparator(QString::number(value, 'f', decimals));
    return withSeparator(QString::fromLatin1(buffer, end - buffer));
}

QString NumberFormat::whole(double value) const
{
    return QString::number(qint64(std::nearbyint(value)));
}

QString NumberFormat::general(double value) const
{
    QString text = QString::number(value, 'g', 15);
    return withSeparator(std::move(text));
}

QString NumberFormat::withSeparator(QString cText) const
{
    if (m_decimalPoint != u".")
        cText.replace(u'.', m_decimalPoint);
    return cText;
}

double NumberFormat::parse(const QString &text) const
{
    QString cText = text;
    if (m_decimalPoint != u".")
        cText.replace(m_decimalPoint, QStringLiteral("."));
    return cText.toDouble();
}

} // namespace vornak
