// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/artwork.h"

#include <QApplication>
#include <QTest>

using namespace vornak;

class TestAppIcon : public QObject
{
    Q_OBJECT

private slots:
    void iconComesFromTheInstalledSvg_data();
    void iconComesFromTheInstalledSvg();
};

void TestAppIcon::iconComesFromTheInstalledSvg_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("menu size") << 48 << 1.0;
    QTest::newRow("title bar at 2x") << 16 << 2.0;
    QTest::newRow("large") << 256 << 1.0;
}

void TestAppIcon::iconComesFromTheInstalledSvg()
{
    QFETCH(int, size);
    QFETCH(qreal, ratio);

    // Drawn from the vector at every size, square, and at the screen's pixel
    // ratio: a bitmap scaled up would not fill 2x the pixels sharply.
    const QPixmap pixmap = AppIcon().pixmap(QSize(size, size), ratio);
    QVERIFY(!pixmap.isNull());
    QCOMPARE(pixmap.deviceIndependentSize().toSize(), QSize(size, size));
    const QImage image = pixmap.toImage();
    QCOMPARE(image.size(), QSize(size, size) * ratio);
    // The rounded square's corner is see-through, its edge the night-blue ground.
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    const QColor ground = image.pixelColor(image.width() / 2, image.height() * 6 / 100);
    QCOMPARE(ground.name(), QStringLiteral("#1f2a44"));
}

QTEST_MAIN(TestAppIcon)
#include "tst_appicon.moc"
