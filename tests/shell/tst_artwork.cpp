// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "shell/artwork.h"
#include "shell/form1.h"
#include "shell/form2.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Pixels that differ by more than a rounding step.
int differingPixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                || std::abs(qBlue(p) - qBlue(q)) > 2)
                ++count;
        }
    }
    return count;
}

} // namespace

// Runs on a screen of device pixel ratio 2 (QT_SCALE_FACTOR=2, set in main):
// the pictures on screen are drawn at that density, not enlarged.
class TestArtwork : public QObject
{
    Q_OBJECT

private slots:
    void screenIsDoubleDensity();
    void infoPictureIsSharp();
    void beaconPictureIsSharp();
};

void TestArtwork::screenIsDoubleDensity()
{
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
}

void TestArtwork::infoPictureIsSharp()
{
    Form2 info;
    info.show();
    QVERIFY(QTest::qWaitForWindowExposed(&info));
    auto *image1 = info.findChild<QLabel *>(u"Image1"_s);
    QCOMPARE(image1->size(), QSize(129, 140));
    const QImage shown = image1->grab().toImage();
    QCOMPARE(shown.size(), QSize(258, 280));

    // What is on screen is the picture drawn for 258 x 280 device pixels...
    const QImage sharp = InfoPicture(QSize(129, 140), 2.0).toImage();
    QCOMPARE(sharp.size(), QSize(258, 280));
    QCOMPARE(differingPixels(shown, sharp), 0);
    // ...which an enlargement of the picture at one pixel a layout pixel is not.
    const QImage enlarged = InfoPicture(QSize(129, 140), 1.0)
                                    .toImage()
                                    .scaled(258, 280, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(differingPixels(enlarged, sharp) > 500);
}

void TestArtwork::beaconPictureIsSharp()
{
    QTemporaryDir dir;
    FakePlatform fakes;
    Form1 form(fakes.platform(dir.path()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *image1 = form.findChild<QLabel *>(u"Image1"_s);
    QCOMPARE(image1->size(), QSize(161, 174));
    QCOMPARE(image1->pixmap().devicePixelRatio(), 2.0);
    QCOMPARE(image1->pixmap().deviceIndependentSize(), QSizeF(161, 174));

    // Over the window background, as the window shows it.
    QImage sharp(322, 348, QImage::Format_ARGB32);
    sharp.fill(image1->palette().color(QPalette::Window));
    {
        QPainter p(&sharp);
        p.drawImage(QRect(0, 0, 322, 348), BeaconPicture(QSize(161, 174), 2.0).toImage());
    }
    // Less its top row, which the rule under the menu bar crosses.
    const QImage shown = image1->parentWidget()->grab(image1->geometry().adjusted(0, 1, 0, 0)).toImage();
    QCOMPARE(differingPixels(shown, sharp.copy(0, 2, 322, 346)), 0);
}

int main(int argc, char *argv[])
{
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestArtwork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_artwork.moc"
