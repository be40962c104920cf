// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>
#include <QString>

namespace vornak {

// Numbers as the view, the files and the chart show them: ASCII digits and
// "-", no digit grouping, and the decimal separator of the user's regional
// settings. Taking only the separator from the locale keeps locales with
// their own digits or minus sign from changing the file formats; a
// separator that Windows-1252 cannot hold gives way to ".".
class NumberFormat
{
public:
    explicit NumberFormat(const QLocale &locale = QLocale());

    // Pattern "0.0" for decimals = 1, "0.00" for decimals = 2.
    QString fixed(double value, int decimals) const;

    // Rounded half to even, no decimals.
    QString whole(double value) const;

    // Shortest form with up to 15 significant digits.
    QString general(double value) const;

    // Reads back what general() wrote; 0 for anything else.
    double parse(const QString &text) const;

private:
    QString withSeparator(QString cText) const;

    QString m_decimalPoint;
};

} // namespace vornak
