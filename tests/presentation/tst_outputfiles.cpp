// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "presentation/outputfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QString Data = TestData();

FrameStore passStore()
{
    FrameStore store;
    DecodeTelemetryFile(Data + u"/pass-crlf.txt"_s, store, nullptr);
    return store;
}

} // namespace

class TestOutputFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitChannelTable();
        InitSunAngleTable();
    }
    void displayStrings_data();
    void displayStrings();
    void numberFormatLeavesLocaleDigitsAlone();
    void fixedAgreesWithQt();
    void outputPrefix_data();
    void outputPrefix();
    void titleBlock();
    void frameReport_data();
    void frameReport();
    void reportLineShapes();
    void channelCsv_data();
    void channelCsv();
    void csvWithoutFrames();
    void writeReplacesWholeFile();
    void writeFailureKeepsEarlierFile_data();
    void writeFailureKeepsEarlierFile();
    void writeKeepsPermissionsAndLeavesNoTemporaryFile();
};

void TestOutputFiles::displayStrings_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("dot");
    QTest::addColumn<QString>("comma");

    QTest::newRow("main relay 0 is ON") << 0 << 0.0 << "ON" << "ON";
    QTest::newRow("main relay 1 is OFF") << 0 << 1.0 << "OFF" << "OFF";
    QTest::newRow("DCM 0") << 1 << 0.0 << "OFF" << "OFF";
    QTest::newRow("DCM 2") << 1 << 2.0 << "ON" << "ON";
    QTest::newRow("packet 3 zero") << 3 << 0.0 << "9600" << "9600";
    QTest::newRow("packet 4 zero") << 4 << 0.0 << "1200" << "1200";
    QTest::newRow("PCU level 12 zero") << 12 << 0.0 << "1 or 3" << "1 or 3";
    QTest::newRow("PCU level 12 set") << 12 << 16.0 << "2" << "2";
    QTest::newRow("PCU level 13 zero") << 13 << 0.0 << "1 or 2" << "1 or 2";
    QTest::newRow("PCU level 13 set") << 13 << 32.0 << "3" << "3";
    QTest::newRow("CPU set") << 18 << 128.0 << "RUN" << "RUN";
    QTest::newRow("spin 4321") << 19 << 4321.0 << "4321" << "4321";
    QTest::newRow("spin 16383 has no grouping") << 19 << 16383.0 << "16383" << "16383";
    QTest::newRow("attitude 0") << 20 << 0.0 << "0" << "0";
    QTest::newRow("sun 43.5") << 21 << 43.5 << "43.5" << "43,5";
    QTest::newRow("sun 7") << 21 << 7.0 << "7.0" << "7,0";
    QTest::newRow("battery 13.24") << 26 << 13.24 << "13.2" << "13,2";
    QTest::newRow("temp -5.06") << 30 << -5.06 << "-5.1" << "-5,1";
    QTest::newRow("gas 124999.98 no grouping") << 22 << 124999.98 << "125000.0" << "125000,0";
}

void TestOutputFiles::displayStrings()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(QString, dot);
    QFETCH(QString, comma);
    QCOMPARE(DisplayString(channel, value, NumberFormat(QLocale::c())), dot);
    QCOMPARE(DisplayString(channel, value, NumberFormat(QLocale(QLocale::German))), comma);
}

void TestOutputFiles::numberFormatLeavesLocaleDigitsAlone()
{
    // Locales with their own digits or minus sign still give ASCII numbers,
    // since the files are read by other programs.
    const NumberFormat arabic{QLocale(QLocale::Arabic, QLocale::Egypt)};
    QVERIFY(arabic.fixed(-1234.5, 1).startsWith(u"-1234"_s));
    const NumberFormat swedish{QLocale(QLocale::Swedish)};
    QCOMPARE(swedish.fixed(-17.152625, 2), u"-17,15"_s);
    QCOMPARE(swedish.general(8193), u"8193"_s);
    QCOMPARE(swedish.general(0.1 + 0.2), u"0,3"_s);
}

void TestOutputFiles::fixedAgreesWithQt()
{
    // Every value the decoder can put into an analog channel, and some more.
    InitSunAngleTable();
    const NumberFormat format(QLocale::c());
    QList<double> values = {0.005, 0.015, 0.025, 2.675, 1.005, -0.004, 123456.785};
    for (int v = 0; v < 256; ++v) {
        QString line = u"HIHI"_s + QString(46, u'0');
        const QString field = u"%1"_s.arg(v, 2, 16, QChar(u'0'));
        for (int n = 1; n <= 23; ++n)
            line.replace(2 * n + 2, 2, field);
        FrameRecord record;
        DecodeFrame(line, record);
        values.append(QList<double>(record.Values.begin() + FirstAnalogChannel, record.Values.end()));
    }
    for (double value : values) {
        for (int decimals : {1, 2}) {
            QCOMPARE(format.fixed(value, decimals), QString::number(value, 'f', decimals));
            QCOMPARE(format.fixed(-value, decimals), QString::number(-value, 'f', decimals));
        }
    }
}

void TestOutputFiles::outputPrefix_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("csv");

    QTest::newRow("plain") << "/logs/pass.txt" << "/logs/pass.info" << "/logs/pass.csv";
    QTest::newRow("two extensions") << "/logs/pass.tar.gz" << "/logs/pass.info" << "/logs/pass.csv";
    QTest::newRow("dotted folder") << "/logs.2014/pass.txt" << "/logs.2014/pass.info"
                                   << "/logs.2014/pass.csv";
    QTest::newRow("hidden folder") << "/home/u/.local/pass.log" << "/home/u/.local/pass.info"
                                   << "/home/u/.local/pass.csv";
    QTest::newRow("hidden file") << "/logs/.pass.txt" << "/logs/.pass.info" << "/logs/.pass.csv";
    QTest::newRow("no dot") << "/logs/pass" << "/logs/pass.info" << "/logs/pass.csv";
    QTest::newRow("text run") << "temp.txt" << "temp.info" << "temp.csv";
    QTest::newRow("relative with folder") << "day.1/beacon.txt" << "day.1/beacon.info"
                                          << "day.1/beacon.csv";
}

void TestOutputFiles::outputPrefix()
{
    QFETCH(QString, path);
    QFETCH(QString, report);
    QFETCH(QString, csv);
    QCOMPARE(ReportPathFor(path), report);
    QCOMPARE(CsvPathFor(path), csv);
}

void TestOutputFiles::titleBlock()
{
    const QList<QByteArray> lines = TitleBlock().split('\n');
    QCOMPARE(lines.size(), 4);  // three lines, each ended by CR LF
    QVERIFY(lines[0].endsWith('\r'));
    QCOMPARE(lines[0].size(), 59 + 1);
    QVERIFY(lines[0].contains("VORNAK"));
    QCOMPARE(lines[1], QByteArray(61, '=') + '\r');
    QCOMPARE(lines[2], "\r");
    QCOMPARE(lines[3], "");
}

void TestOutputFiles::frameReport_data()
{
    QTest::addColumn<int>("frame");
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");

    QTest::newRow("worked frame, decimal point") << 1 << "C" << "pass.info";
    QTest::newRow("worked frame, decimal comma") << 1 << "de_DE" << "pass-comma.info";
    QTest::newRow("all FF, decimal point") << 3 << "en_US" << "pass-frame3.info";
    QTest::newRow("all FF, decimal comma") << 3 << "de_DE" << "pass-frame3-comma.info";
}

void TestOutputFiles::frameReport()
{
    QFETCH(int, frame);
    QFETCH(QString, localeName);
    QFETCH(QString, expected);

    const FrameStore store = passStore();
    const QByteArray report = FrameReport(ReportTextsFor(store.Frames(frame), NumberFormat(QLocale(localeName))));
    QCOMPARE(report, ReadAll(Data + u"/expected/"_s + expected));
}

void TestOutputFiles::reportLineShapes()
{
    const FrameStore store = passStore();
    const QByteArray report = FrameReport(ReportTextsFor(store.Frames(2), NumberFormat(QLocale::c())));
    const QList<QByteArray> lines = report.split('\n');
    QCOMPARE(lines.size(), 38);
    QCOMPARE(lines[2], QByteArray("Main Relay         : ON \r"));
    QCOMPARE(lines[2].size() - 1, 24);
    // The degree sign is the single byte B0.
    QCOMPARE(lines[32], QByteArray("Structure Temp. 1   : 81.9 \xB0" "C\r"));
    // Solar current of a zero byte shows no minus sign.
    QCOMPARE(lines[26], QByteArray("Solar Current      : 0.0 mA\r"));
}

void TestOutputFiles::channelCsv_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("decimal point") << "C" << "pass.csv";
    QTest::newRow("decimal comma") << "de_DE" << "pass-comma.csv";
}

void TestOutputFiles::channelCsv()
{
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    const QByteArray csv = ChannelCsv(ChannelNames(), passStore(), NumberFormat(QLocale(localeName)));
    QCOMPARE(csv, ReadAll(Data + u"/expected/"_s + expected));
    QCOMPARE(csv.indexOf("\r\n"), 328);
}

void TestOutputFiles::csvWithoutFrames()
{
    FrameStore store = passStore();
    DecodeTelemetryText(u"nothing"_s, store);
    QCOMPARE(ChannelCsv(ChannelNames(), store, NumberFormat()), ReadAll(Data + u"/expected/header-only.csv"_s));
}

void TestOutputFiles::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    // A name beyond ASCII, with a blank, as a user's folders have.
    const QString path = dir.filePath(u"J\u00FCrgen pass.csv"_s);
    QString error;
    QVERIFY(WriteOutputFile(path, QByteArray(5000, 'x'), &error));
    QVERIFY(WriteOutputFile(path, "short\r\n", &error));
    QCOMPARE(ReadAll(path), QByteArray("short\r\n"));
    QVERIFY(error.isEmpty());
}

void TestOutputFiles::writeFailureKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("relativePath");
    QTest::newRow("a folder in the file's place") << u"taken.csv"_s;
    QTest::newRow("path through a file") << u"earlier.csv/pass.csv"_s;
    QTest::newRow("missing folder") << u"no/such/pass.csv"_s;
}

void TestOutputFiles::writeFailureKeepsEarlierFile()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"taken.csv"_s));
    const QString earlier = dir.filePath(u"earlier.csv"_s);
    QVERIFY(WriteOutputFile(earlier, "complete\r\n", nullptr));

    const QString path = dir.filePath(relativePath);
    QString error;
    QVERIFY(!WriteOutputFile(path, "new content\r\n", &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    QVERIFY2(error.size() > path.size() + 20, qPrintable(error));  // a reason follows the path
    QCOMPARE(ReadAll(earlier), QByteArray("complete\r\n"));
    // Nothing half-written is left lying about.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"earlier.csv"_s});
}

void TestOutputFiles::writeKeepsPermissionsAndLeavesNoTemporaryFile()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(u"fresh.info"_s);
    QVERIFY(WriteOutputFile(fresh, "a\r\n", nullptr));
    // A new file is readable by others, as files the user's programs write are.
    QVERIFY(QFileInfo(fresh).permissions() & QFile::ReadOther);

    const QString own = dir.filePath(u"own.csv"_s);
    QVERIFY(WriteOutputFile(own, "a\r\n", nullptr));
    QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(WriteOutputFile(own, "b\r\n", nullptr));
    QCOMPARE(QFileInfo(own).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    QCOMPARE(ReadAll(own), QByteArray("b\r\n"));

    // Through a link, the file it points at is replaced and the link stays.
    const QString link = dir.filePath(u"link.csv"_s);
    QVERIFY(QFile::link(own, link));
    QVERIFY(WriteOutputFile(link, "c\r\n", nullptr));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(ReadAll(own), QByteArray("c\r\n"));

    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 3);
}

QTEST_GUILESS_MAIN(TestOutputFiles)
#include "tst_outputfiles.moc"
