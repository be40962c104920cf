// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

namespace vornak {

// The info window: title, version, who made it, and a picture.
class Form2 : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 395;
    static constexpr int ClientHeight = 191;

    explicit Form2(QWidget *parent = nullptr);

    static QString versionLine();

private:
    void Load();

    QLabel *m_label2 = nullptr;
};

} // namespace vornak
