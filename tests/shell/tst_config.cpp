// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/config.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void scanKey_data();
    void scanKey();
    void missingFileChangesNothing();
    void paths();
};

void TestConfig::apply_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<bool>("shown");

    const QString def = u"/opt/vornak/"_s;
    QTest::newRow("empty file") << QByteArray() << def << true;
    QTest::newRow("SCREENSHOT=NO") << QByteArray("SCREENSHOT=NO") << def << false;
    QTest::newRow("lower case with blanks") << QByteArray("screenshot = yes \r\n") << def << true;
    QTest::newRow("SCREENSHOT=Y") << QByteArray("SCREENSHOT=Y") << def << false;
    QTest::newRow("trailing comment is part of the value") << QByteArray("SCREENSHOT=YES # on") << def << false;
    QTest::newRow("SCREENSHOT==YES") << QByteArray("SCREENSHOT==YES") << def << false;
    QTest::newRow("SCREENSHOT= empty") << QByteArray("SCREENSHOT=") << def << false;
    QTest::newRow("image path keeps its case") << QByteArray("image_path = /home/Ham/Shots/ \r\n")
                                               << u"/home/Ham/Shots/"_s << true;
    QTest::newRow("image path without closing slash") << QByteArray("IMAGE_PATH=/srv/SHOTS")
                                                      << u"/srv/SHOTS"_s << true;
    QTest::newRow("empty image path") << QByteArray("IMAGE_PATH=") << QString() << true;
    QTest::newRow("only the first = divides") << QByteArray("IMAGE_PATH=/a=b/") << u"/a=b/"_s << true;
    QTest::newRow("tab before = is no key") << QByteArray("SCREENSHOT\t=NO") << def << true;
    QTest::newRow("comment") << QByteArray("#SCREENSHOT=NO") << def << true;
    QTest::newRow("blank then # is no comment but no key either") << QByteArray(" #SCREENSHOT=NO") << def << true;
    QTest::newRow("line without =") << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT\r\n") << def << false;
    QTest::newRow("last occurrence wins") << QByteArray("SCREENSHOT=YES\r\nSCREENSHOT=NO\r\n") << def << false;
    QTest::newRow("byte-order mark hides the first key")
            << QByteArray("\xEF\xBB\xBFSCREENSHOT=NO\r\nIMAGE_PATH=/x/\r\n") << u"/x/"_s << true;
    QTest::newRow("LF-only file") << QByteArray("SCREENSHOT=NO\nIMAGE_PATH=/shots/\n") << u"/shots/"_s << false;
    QTest::newRow("lone CR") << QByteArray("IMAGE_PATH=/a/\rSCREENSHOT=NO") << u"/a/"_s << false;
    QTest::newRow("UTF-8 path") << QByteArray("IMAGE_PATH=/home/j\xC3\xBCrgen/\n") << u"/home/j\u00FCrgen/"_s << true;
    QTest::newRow("Windows-1252 path") << QByteArray("IMAGE_PATH=/home/j\xFCrgen/\r\n") << u"/home/j\u00FCrgen/"_s << true;
    QTest::newRow("unknown key") << QByteArray("COLOUR=RED") << def << true;
}

void TestConfig::apply()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, imagePath);
    QFETCH(bool, shown);

    Config config{u"/opt/vornak/"_s, true};
    ApplyConfig(contents, config);
    QCOMPARE(config.imagePath, imagePath);
    QCOMPARE(config.screenshotShown, shown);
}

void TestConfig::scanKey_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("scan");
    QTest::newRow("no key: off") << QByteArray("SCREENSHOT=YES\r\n") << false;
    QTest::newRow("SCAN=YES") << QByteArray("SCAN=YES\r\n") << true;
    QTest::newRow("lower case with blanks") << QByteArray(" scan = yes \n") << true;
    QTest::newRow("SCAN=NO") << QByteArray("SCAN=NO") << false;
    QTest::newRow("SCAN=Y") << QByteArray("SCAN=Y") << false;
    QTest::newRow("SCAN=ON") << QByteArray("SCAN=ON") << false;
    QTest::newRow("last occurrence wins") << QByteArray("SCAN=YES\nSCAN=NO\n") << false;
    QTest::newRow("commented out") << QByteArray("#SCAN=YES") << false;
    QTest::newRow("SCANS is another key") << QByteArray("SCANS=YES") << false;
}

void TestConfig::scanKey()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, scan);
    Config config;
    ApplyConfig(contents, config);
    QCOMPARE(config.scanText, scan);
    QVERIFY(config.screenshotShown);
}

void TestConfig::missingFileChangesNothing()
{
    QTemporaryDir dir;
    Config config{u"/opt/vornak/"_s, true};
    LoadConfig(dir.filePath(u"conf.ini"_s), config);
    LoadConfig(dir.path(), config);  // a folder, not a file
    QCOMPARE(config.imagePath, u"/opt/vornak/"_s);
    QVERIFY(config.screenshotShown);
}

void TestConfig::paths()
{
    QCOMPARE(ImagePathFor(u"/opt/vornak"_s), u"/opt/vornak/"_s);
    QCOMPARE(ConfigPathFor(u"/opt/vornak"_s), u"/opt/vornak/conf.ini"_s);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
