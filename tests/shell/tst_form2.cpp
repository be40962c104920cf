// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "shell/form1.h"
#include "shell/form2.h"
#include "version.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// Tests the info window that the main window opens from its Info menu: its text, size and labels,
// the colours its labels are actually drawn in (also under a dark desktop palette), and how long
// it lives. Every test starts from a fresh main window built over fake platform services in a
// temporary folder, and cleanup destroys it. The lifetime tests check that a second Info click
// reuses the open window, that closing it lets a new one be made, that Exit closes both, and that
// closing the main window alone leaves the info window showing.
class TestForm2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_form.reset(); }
    void content();
    void textColours_data();
    void textColours();
    void textColoursOnDarkDesktop_data();
    void textColoursOnDarkDesktop();
    void oneInstanceBroughtToFront();
    void createdAnewAfterClose();
    void exitClosesBoth();
    void closingMainWindowKeepsInfoOpen();

private:
    // Delivers pending deferred deletions now, so a window that was closed is really destroyed
    // before the following checks look for it.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    // Adding the bool counts 1 for each top-level widget that is a Form2 and visible, and 0 for
    // any hidden or other window.
    int openInfoWindows() const
    {
        int count = 0;
        for (QWidget *w : QApplication::topLevelWidgets())
            count += qobject_cast<Form2 *>(w) && w->isVisible();
        return count;
    }

    QTemporaryDir m_dir;
    FakePlatform m_fakes;
    std::unique_ptr<Form1> m_form;
};

void TestForm2::init()
{
    // The temporary folder serves as the program's path, so nothing the window reads or writes
    // leaves it.
    m_form = std::make_unique<Form1>(m_fakes.platform(m_dir.path()));
    m_form->show();
}

void TestForm2::content()
{
    m_form->MnuInfo_Click();
    Form2 *info = m_form->infoWindow();
    QVERIFY(info);
    QCOMPARE(info->windowTitle(), u" Info"_s);
    QCOMPARE(info->size(), QSize(395, 191));
    auto *version = info->findChild<QLabel *>(u"Label2"_s);
    QCOMPARE(version->text(), u"Version 1.4    (25 January 2014)"_s);
    // The length pins the spacing between the version and its date, not only the words.
    QCOMPARE(version->text().size(), 32);
    QVERIFY(version->alignment() & Qt::AlignHCenter);
    QCOMPARE(info->findChild<QLabel *>(u"Label1"_s)->text(), u"Simple VORNAK CW Telemetry Decoder"_s);
    QCOMPARE(info->findChild<QLabel *>(u"Label6"_s)->text(), u"Homepage:"_s);
    QCOMPARE(info->findChild<QLabel *>(u"Label7"_s)->text(), u"e-mail:"_s);
    // The contact lines name the project's own addresses, the ones the package
    // gives, whole in their boxes (they once said "see the README", which
    // held none).
    const QLabel *homepage = info->findChild<QLabel *>(u"Label4"_s);
    const QLabel *contact = info->findChild<QLabel *>(u"Label5"_s);
    QCOMPARE(homepage->toolTip(), QString::fromUtf8(VornakVersion::Homepage));
    // The label may show a shortened homepage; it need only be the tail of the full address, which
    // the tooltip keeps whole.
    QVERIFY(QString::fromUtf8(VornakVersion::Homepage).endsWith(homepage->text()));
    QVERIFY(homepage->text().contains(u'.'));
    QCOMPARE(contact->text(), QString::fromUtf8(VornakVersion::Contact));
    QVERIFY(contact->text().contains(u'@'));
    // Each contact line must fit its label's width as the label's own font measures it.
    for (const QLabel *line : {homepage, contact})
        QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->width(),
                 qPrintable(line->text()));
    QVERIFY(!info->findChild<QLabel *>(u"Image1"_s)->pixmap().isNull());
    QVERIFY(!info->isModal());
    // With no parent the info window is a top-level window, which the count in openInfoWindows and
    // the close tests depend on.
    QCOMPARE(info->parentWidget(), nullptr);
}

void TestForm2::textColours_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    // From the 0x00BBGGRR values: the low byte is red.
    QTest::newRow("title 0x00400000 is blue 64") << u"Label1"_s << QColor(0, 0, 64);
    QTest::newRow("homepage 0x00FF0000 is blue 255") << u"Label4"_s << QColor(0, 0, 255);
    QTest::newRow("e-mail 0x00FF0000 is blue 255") << u"Label5"_s << QColor(0, 0, 255);
    QTest::newRow("maker 0x00000000 is black") << u"Label8"_s << QColor(0, 0, 0);
}

// What is drawn, not only what the palette says: the grabbed label's pixel
// farthest from the white ground is a fully inked one, in the text colour.
static QColor inkedColour(QWidget *widget)
{
    // Converting to RGB32 lets pixelColor read every grab the same way, whatever format the grab
    // came in.
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QColor inked = Qt::white;
    int farthest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The sum of each channel's shortfall from 255: pure blue (0,0,255) scores 510, black
            // 765, white 0.
            const int distance = (255 - c.red()) + (255 - c.green()) + (255 - c.blue());
            // Strict comparison keeps the first pixel found at the greatest distance; a label with
            // no ink returns white.
            if (distance > farthest) {
                farthest = distance;
                inked = c;
            }
        }
    }
    return inked;
}

void TestForm2::textColours()
{
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    m_form->MnuInfo_Click();
    auto *widget = m_form->infoWindow()->findChild<QLabel *>(label);
    QVERIFY(widget);
    QCOMPARE(inkedColour(widget), colour);
}

void TestForm2::textColoursOnDarkDesktop_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("title") << u"Label1"_s << QColor(0, 0, 64);
    QTest::newRow("maker line") << u"Label3"_s << QColor(0, 0, 0);
    QTest::newRow("licence") << u"Label8"_s << QColor(0, 0, 0);
    QTest::newRow("version line in its frame") << u"Label2"_s << QColor(0, 0, 0);
    QTest::newRow("Homepage:") << u"Label6"_s << QColor(0, 0, 0);
    QTest::newRow("homepage link") << u"Label4"_s << QColor(0, 0, 255);
    QTest::newRow("e-mail:") << u"Label7"_s << QColor(0, 0, 0);
    QTest::newRow("e-mail link") << u"Label5"_s << QColor(0, 0, 255);
}

// A dark desktop palette gives light text; on the info window's fixed white
// ground that text would vanish.
void TestForm2::textColoursOnDarkDesktop()
{
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    // Kept so the desktop palette can be put back once the window has been grabbed.
    const QPalette desktop = QApplication::palette();
    QPalette dark = desktop;
    // Only the Active and Inactive groups are darkened; the Disabled group keeps the desktop's
    // colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, QColor(53, 53, 53));
        dark.setColor(group, QPalette::WindowText, QColor(255, 255, 255));
        dark.setColor(group, QPalette::Text, QColor(255, 255, 255));
        dark.setColor(group, QPalette::Base, QColor(25, 25, 25));
    }
    QApplication::setPalette(dark);
    m_form->MnuInfo_Click();
    auto *widget = m_form->infoWindow()->findChild<QLabel *>(label);
    const QColor inked = widget ? inkedColour(widget) : QColor();
    // A pixel near the top-left corner is taken as the window's ground.
    const QColor ground = m_form->infoWindow()->grab().toImage().pixelColor(2, 2);
    // Restored before any check, because a failing QVERIFY returns at once and would leave later
    // rows and tests under the dark palette.
    QApplication::setPalette(desktop);
    QVERIFY(widget);
    QCOMPARE(ground, QColor(Qt::white));
    // Small text may have no pixel inked in full; near the colour will do,
    // light text on white would be far from it.
    const int off = qMax(qAbs(inked.red() - colour.red()),
                         qMax(qAbs(inked.green() - colour.green()), qAbs(inked.blue() - colour.blue())));
    QVERIFY2(off <= 24, qPrintable(inked.name() + u" for "_s + colour.name()));
}

void TestForm2::oneInstanceBroughtToFront()
{
    m_form->MnuInfo_Click();
    Form2 *first = m_form->infoWindow();
    m_form->MnuInfo_Click();
    // A second click gives back the same window rather than opening another.
    QCOMPARE(m_form->infoWindow(), first);
    QCOMPARE(openInfoWindows(), 1);
}

void TestForm2::createdAnewAfterClose()
{
    m_form->MnuInfo_Click();
    QVERIFY(m_form->infoWindow()->close());
    // Closing only schedules the deletion; flushing it lets the next check see the window gone.
    flushDeletes();
    QVERIFY(!m_form->infoWindow());
    QCOMPARE(openInfoWindows(), 0);
    m_form->MnuInfo_Click();
    QVERIFY(m_form->infoWindow());
    // The new window is built complete, with the same version line Form2 makes.
    QCOMPARE(m_form->infoWindow()->findChild<QLabel *>(u"Label2"_s)->text(), Form2::versionLine());
    QCOMPARE(openInfoWindows(), 1);
}

void TestForm2::exitClosesBoth()
{
    m_form->MnuInfo_Click();
    m_form->MenuFileExit_Click();
    // Exit's deletions are flushed before checking that the info window is gone and the main
    // window hidden.
    flushDeletes();
    QVERIFY(!m_form->infoWindow());
    QVERIFY(!m_form->isVisible());
}

void TestForm2::closingMainWindowKeepsInfoOpen()
{
    m_form->MnuInfo_Click();
    QVERIFY(m_form->close());
    QCOMPARE(openInfoWindows(), 1);
    // The application still quits when its last window closes, so the info window left open is
    // what keeps it running.
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
