// SPDX-License-Identifier: GPL-3.0-or-later
#include "numberformat.h"

#include <cmath>

NumberFormat::NumberFormat(const QLocale &locale)
    : m_decimalPoint(locale.decimalPoint())
{
}

QString NumberFormat::fixed(double value, int decimals) const
{
    return withSeparator(QString::number(value, 'f', decimals));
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
