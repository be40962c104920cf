// SPDX-License-Identifier: GPL-3.0-or-later
#include "form2.h"

#include "shell/artwork.h"
#include "shell/fonts.h"
#include "shell/windowstyle.h"
#include "version.h"

#include <QGroupBox>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Makes a child label with the given object name, place, font and text. The colour only touches
// the label's WindowText when it is valid, so the default, invalid QColor leaves the label with
// the colours it inherits from the window's palette.
QLabel *addLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text,
                 const QFont &font, const QColor &colour = QColor())
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setFont(font);
    if (colour.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, colour);
        label->setPalette(palette);
    }
    return label;
}

} // namespace

// CustomizeWindowHint drops the default title-bar buttons, so only the hints listed come back: a
// title, the system menu and a close button, with no minimise or maximise button. The size is
// fixed at 395 x 191.
Form2::Form2(QWidget *parent)
    : QWidget(parent,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                      | Qt::WindowCloseButtonHint)
{
    setObjectName(u"Form2"_s);
    setWindowTitle(u" Info"_s);
    setFixedSize(ClientWidth, ClientHeight);
    setAutoFillBackground(true);
    // The white ground is fixed, so every text on it takes the light
    // desktop's colours too, whatever the desktop's own palette says.
    QPalette palette = ClassicPalette();
    // All three colour groups are set, so the ground stays white while the window is inactive or
    // disabled too.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, Qt::white);
    setPalette(palette);

    const QFont regular = SansSerifFont(8.25);
    const QFont link = SansSerifFont(8.25, false, true);
    addLabel(this, "Label1", QRect(8, 8, 377, 25), u"Simple VORNAK CW Telemetry Decoder"_s,
             SansSerifFont(13.5, true), QColor(0, 0, 64));
    addLabel(this, "Label3", QRect(8, 40, 201, 17), u"Made by the VORNAK decoder team"_s, regular);
    addLabel(this, "Label8", QRect(8, 64, 49, 17), u"GPL-3"_s, SansSerifFont(8.25, true), Qt::black);

    auto *frame1 = new QGroupBox(this);
    frame1->setObjectName(u"Frame1"_s);
    frame1->setGeometry(8, 88, 233, 41);
    // Kept as a member because Load fills it after the widgets are built. It is centred within the
    // group box.
    m_label2 = addLabel(frame1, "Label2", QRect(8, 16, 217, 17), QString(), regular);
    m_label2->setAlignment(Qt::AlignCenter);

    addLabel(this, "Label6", QRect(8, 144, 57, 17), u"Homepage:"_s, regular);
    // The addresses without "https://", in a narrower face of the same
    // font where the box is too short for them; the tool tip has them whole.
    const QString homepage = QString::fromUtf8(VornakVersion::Homepage);
    const QString contact = QString::fromUtf8(VornakVersion::Contact);
    // Only a run of lower-case letters followed by "://" at the very start is removed. A string
    // without such a scheme is shown unchanged.
    const QString shownHomepage = QString(homepage).remove(QRegularExpression(u"^[a-z]+://"_s));
    QLabel *label4 = addLabel(this, "Label4", QRect(72, 144, 121, 17), shownHomepage,
                              FittingFont(link, {shownHomepage}, 121), Qt::blue);
    label4->setToolTip(homepage);
    addLabel(this, "Label7", QRect(8, 168, 41, 17), u"e-mail:"_s, regular);
    // The contact is shown whole, with nothing removed, and only its font is fitted to the
    // 121-pixel box.
    QLabel *label5 = addLabel(this, "Label5", QRect(72, 168, 121, 17), contact,
                              FittingFont(link, {contact}, 121), Qt::blue);
    label5->setToolTip(contact);

    auto *image1 = new QLabel(this);
    image1->setObjectName(u"Image1"_s);
    image1->setGeometry(256, 40, 129, 140);
    // Drawn for the box at the screen's density rather than enlarged from
    // the 185 x 196 design.
    image1->setPixmap(InfoPicture(image1->size()));
    // Scaled contents stretch the pixmap to the label, should the picture drawn differ from the
    // box's size.
    image1->setScaledContents(true);

    Load();

    // Puts the window's centre on the centre of the available area of its screen. When the widget
    // has no screen, it stays where Qt placed it.
    if (QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Static, so the line can be built without an info window.
QString Form2::versionLine()
{
    return u"Version "_s + QLatin1StringView(VornakVersion::Short) + u"    ("_s + u"25 January 2014"_s
            + u")"_s;
}

void Form2::Load()
{
    m_label2->setText(versionLine());
}

} // namespace vornak
