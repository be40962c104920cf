// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/displaystrings.h"

#include <QObject>

#include <array>

QT_BEGIN_NAMESPACE
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;
class QWidget;
QT_END_NAMESPACE

namespace vornak {

// The 35 channel rows in the group boxes "System Status" and "Analog": option
// button, name, value box and unit of each channel, the highlight of the
// selected value box, and one selection across both boxes.
//
// The boxes are children of the window's client area itself, where the layout
// places them, so the panel is the owner of the rows rather than a widget
// around them.
class ChannelPanel : public QObject
{
    Q_OBJECT

public:
    explicit ChannelPanel(QWidget *client);

    // Names and units from the channel table; the first four value boxes are
    // emptied, the others keep the frame on view.
    void InitChannelTable();

    // Gives each value box a font in which the longest text its channel can
    // show fits whole; once, after the tables are set up.
    void fitValueFonts(const NumberFormat &format);

    void showValues(const ChannelStrings &values);
    void clearValues();

    // What the rows show, read back from them.
    ChannelStrings names() const;
    ChannelStrings values() const;
    ChannelStrings units() const;

    // Makes channel the one selected button and highlights its box, without
    // channelSelected: for the end of a run, which charts the channel itself.
    void select(int channel);

    // The option buttons in the order Tab and the arrow keys go through them.
    QList<QWidget *> buttons() const;

signals:
    // The user, or a test, selected the button of channel.
    void channelSelected(int channel);

private:
    void buildRow(QGroupBox *box, int channel);
    void markSelected(int channel);

    QGroupBox *m_statusBox = nullptr;
    QGroupBox *m_analogBox = nullptr;
    std::array<QRadioButton *, ChannelCount> m_option1{};
    std::array<QLabel *, ChannelCount> m_label1{};
    std::array<QLineEdit *, ChannelCount> m_text1{};
    std::array<QLabel *, ChannelCount> m_label2{};
};

} // namespace vornak
