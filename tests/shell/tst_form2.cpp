// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "shell/form1.h"
#include "shell/form2.h"

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

class TestForm2 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_form.reset(); }
    void content();
    void textColours_data();
    void textColours();
    void oneInstanceBroughtToFront();
    void createdAnewAfterClose();
    void exitClosesBoth();
    void closingMainWindowKeepsInfoOpen();

private:
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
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
    QCOMPARE(version->text().size(), 32);
    QVERIFY(version->alignment() & Qt::AlignHCenter);
    QCOMPARE(info->findChild<QLabel *>(u"Label1"_s)->text(), u"Simple VORNAK CW Telemetry Decoder"_s);
    QCOMPARE(info->findChild<QLabel *>(u"Label6"_s)->text(), u"Homepage:"_s);
    QCOMPARE(info->findChild<QLabel *>(u"Label7"_s)->text(), u"e-mail:"_s);
    QVERIFY(!info->findChild<QLabel *>(u"Image1"_s)->pixmap().isNull());
    QVERIFY(!info->isModal());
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
void TestForm2::textColours()
{
    QFETCH(QString, label);
    QFETCH(QColor, colour);
    m_form->MnuInfo_Click();
    auto *widget = m_form->infoWindow()->findChild<QLabel *>(label);
    QVERIFY(widget);
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QColor inked = Qt::white;
    int farthest = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int distance = (255 - c.red()) + (255 - c.green()) + (255 - c.blue());
            if (distance > farthest) {
                farthest = distance;
                inked = c;
            }
        }
    }
    QCOMPARE(inked, colour);
}

void TestForm2::oneInstanceBroughtToFront()
{
    m_form->MnuInfo_Click();
    Form2 *first = m_form->infoWindow();
    m_form->MnuInfo_Click();
    QCOMPARE(m_form->infoWindow(), first);
    QCOMPARE(openInfoWindows(), 1);
}

void TestForm2::createdAnewAfterClose()
{
    m_form->MnuInfo_Click();
    QVERIFY(m_form->infoWindow()->close());
    flushDeletes();
    QVERIFY(!m_form->infoWindow());
    QCOMPARE(openInfoWindows(), 0);
    m_form->MnuInfo_Click();
    QVERIFY(m_form->infoWindow());
    QCOMPARE(m_form->infoWindow()->findChild<QLabel *>(u"Label2"_s)->text(), Form2::versionLine());
    QCOMPARE(openInfoWindows(), 1);
}

void TestForm2::exitClosesBoth()
{
    m_form->MnuInfo_Click();
    m_form->MenuFileExit_Click();
    flushDeletes();
    QVERIFY(!m_form->infoWindow());
    QVERIFY(!m_form->isVisible());
}

void TestForm2::closingMainWindowKeepsInfoOpen()
{
    m_form->MnuInfo_Click();
    QVERIFY(m_form->close());
    QCOMPARE(openInfoWindows(), 1);
    QVERIFY(QGuiApplication::quitOnLastWindowClosed());
}

QTEST_MAIN(TestForm2)
#include "tst_form2.moc"
