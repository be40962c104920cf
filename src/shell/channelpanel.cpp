// SPDX-License-Identifier: GPL-3.0-or-later
#include "channelpanel.h"

#include "decoding/channeltable.h"
#include "shell/fonts.h"
#include "shell/windowstyle.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

const QColor ValueBoxNormal(255, 255, 255);
const QColor ValueBoxHighlight(255, 255, 192);

int labelWidth(int channel)
{
    switch (channel) {
    case 0:
    case 1:
        return 89;
    case 2:
        return 73;
    case 13:
        return 105;
    case 4:
    case 14:
    case 21:
    case 22:
        return 121;
    default:
        return channel >= 25 ? 121 : 113;
    }
}

// Column (1 to 3) and row (from 1) of a channel row in its group box.
struct RowPlace {
    int column;
    int row;
};

RowPlace rowPlace(int channel)
{
    if (channel < 19) {
        if (channel < 8)
            return {1, channel + 1};
        if (channel < 16)
            return {2, channel - 7};
        return {3, channel - 15};
    }
    if (channel < 22)
        return {1, channel - 18};
    if (channel < 24)
        return {1, channel - 17}; // row 4 stays empty
    if (channel < 30)
        return {2, channel - 23};
    return {3, channel - 29};
}

} // namespace

ChannelPanel::ChannelPanel(QWidget *client)
    : QObject(client)
{
    m_statusBox = MakeGroupBox(client, u"Frame2"_s, u"System Status"_s, QRect(8, 184, 753, 169));
    m_analogBox = MakeGroupBox(client, u"Frame3"_s, u"Analog"_s, QRect(8, 360, 753, 137));
    for (int channel = 0; channel < ChannelCount; ++channel)
        buildRow(channel < FirstAnalogChannel ? m_statusBox : m_analogBox, channel);

    // The window opens with one button selected in each box.
    m_option1[0]->setChecked(true);
    m_option1[FirstAnalogChannel]->setChecked(true);

    for (int i = 0; i < ChannelCount; ++i) {
        connect(m_option1[i], &QRadioButton::toggled, this, [this, i](bool selected) {
            if (!selected)
                return;
            markSelected(i);
            emit channelSelected(i);
        });
    }
}

void ChannelPanel::buildRow(QGroupBox *box, int channel)
{
    const RowPlace place = rowPlace(channel);
    const int left = 8 + 248 * (place.column - 1);
    const int top = 32 + 16 * (place.row - 1);
    const QString index = QString::number(channel);
    const QFont regular = SansSerifFont(8.25);

    auto *option = new QRadioButton(u"Option1"_s, box);
    option->setObjectName(u"Option1_"_s + index);
    option->setGeometry(left, top, 17, 17);
    m_option1[channel] = option;

    auto *name = new QLabel(box);
    name->setObjectName(u"Label1_"_s + index);
    name->setGeometry(left + 24, top, labelWidth(channel), 17);
    m_label1[channel] = name;

    auto *value = new QLineEdit(box);
    value->setObjectName(u"Text1_"_s + index);
    value->setGeometry(left + 152, top, 49, 19);
    value->setReadOnly(true);
    // Read-only: a click selects the value for copying, Tab passes it by.
    value->setFocusPolicy(Qt::ClickFocus);
    // The value boxes' white and yellow are fixed, so their text is too.
    SetColour(value, QPalette::Text, WindowText);
    SetColour(value, QPalette::Base, ValueBoxNormal);
    m_text1[channel] = value;

    auto *unit = new QLabel(box);
    unit->setObjectName(u"Label2_"_s + index);
    unit->setGeometry(left + 208, top, 25, 17);
    m_label2[channel] = unit;

    // The box's caption colour is not the rows' text colour; the rows stand
    // on the fixed window background, so their text is fixed too.
    for (QWidget *w : std::initializer_list<QWidget *>{option, name, value, unit}) {
        w->setFont(regular);
        SetColour(w, QPalette::WindowText, WindowText);
    }
}

void ChannelPanel::InitChannelTable()
{
    vornak::InitChannelTable();
    for (int i = 0; i < ChannelCount; ++i) {
        m_label1[i]->setText(ChannelTable[i].Name);
        m_label2[i]->setText(ChannelTable[i].Unit);
    }
    for (int i = 0; i < 4; ++i)
        m_text1[i]->clear();
}

void ChannelPanel::fitValueFonts(const NumberFormat &format)
{
    for (int k = 0; k < ChannelCount; ++k) {
        QLineEdit *box = m_text1[k];
        box->setFont(FittingFont(box->font(), LongestDisplayStrings(k, format), TextRoom(box)));
    }
}

void ChannelPanel::showValues(const ChannelStrings &values)
{
    // Laying out a box's text is most of the cost of showing a frame, and
    // neighbouring frames share many values, so unchanged boxes are skipped.
    for (int k = 0; k < ChannelCount; ++k) {
        if (m_text1[k]->text() != values[k]) {
            m_text1[k]->setText(values[k]);
            // A value wider than its box shows its start, not its end.
            m_text1[k]->setCursorPosition(0);
        }
    }
}

void ChannelPanel::clearValues()
{
    for (QLineEdit *box : m_text1)
        box->clear();
}

ChannelStrings ChannelPanel::names() const
{
    ChannelStrings texts;
    for (int i = 0; i < ChannelCount; ++i)
        texts[i] = m_label1[i]->text();
    return texts;
}

ChannelStrings ChannelPanel::values() const
{
    ChannelStrings texts;
    for (int i = 0; i < ChannelCount; ++i)
        texts[i] = m_text1[i]->text();
    return texts;
}

ChannelStrings ChannelPanel::units() const
{
    ChannelStrings texts;
    for (int i = 0; i < ChannelCount; ++i)
        texts[i] = m_label2[i]->text();
    return texts;
}

void ChannelPanel::select(int channel)
{
    // Also when the button was selected already, as it is when the window
    // opens beside the first status button.
    {
        const QSignalBlocker quiet(m_option1[channel]);
        m_option1[channel]->setChecked(true);
    }
    markSelected(channel);
}

QList<QWidget *> ChannelPanel::buttons() const
{
    return QList<QWidget *>(m_option1.begin(), m_option1.end());
}

void ChannelPanel::markSelected(int channel)
{
    for (int i = 0; i < ChannelCount; ++i)
        SetColour(m_text1[i], QPalette::Base, i == channel ? ValueBoxHighlight : ValueBoxNormal);
    // The two boxes group their buttons apart; one selection spans both.
    for (int i = 0; i < ChannelCount; ++i) {
        if (i == channel || !m_option1[i]->isChecked())
            continue;
        m_option1[i]->setAutoExclusive(false);
        m_option1[i]->setChecked(false);
        m_option1[i]->setAutoExclusive(true);
    }
}

} // namespace vornak
