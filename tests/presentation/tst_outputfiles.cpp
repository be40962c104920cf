// SPDX-License-Identifier: GPL-3.0-or-later
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"
#include "presentation/outputfiles.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// The folder of test logs and expected output files, looked up once for all tests.
const QString Data = TestData();

// Each call decodes pass-crlf.txt into a new store, so no test sees another test's changes.
FrameStore passStore()
{
    FrameStore store;
    DecodeTelemetryFile(Data + u"/pass-crlf.txt"_s, store, nullptr);
    return store;
}

// The writer's mechanics, for a path the user chose: any regular file there
// may be replaced.
bool writeChosen(const QString &path, const QByteArray &bytes, QString *error, const QString &sourcePath = {})
{
    // Per the ownOutputs table, any content counts as this program's own for ChosenByUser. Only
    // the file-type, source and path checks can refuse such a write.
    return WriteOutputFile(path, OutputKind::ChosenByUser, bytes, error, sourcePath);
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
    void onlyRegularFilesAreReplaced_data();
    void onlyRegularFilesAreReplaced();
    void sourceFileIsNeverWritten_data();
    void sourceFileIsNeverWritten();
    void replacedFileKeepsItsOwner();
    void newFileFollowsTheUmask();
    void longestNames_data();
    void longestNames();
    void readOnlyBindMount();
    void ownOutputs_data();
    void ownOutputs();
    void foreignFilesAreLeftAlone_data();
    void foreignFilesAreLeftAlone();
    void folderSwappedForALink();
};

void TestOutputFiles::displayStrings_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("dot");
    QTest::addColumn<QString>("comma");

    // The state channels show words or fixed texts that are the same in both locales. Only
    // decimals change between a point and a comma.
    QTest::newRow("main relay 0 is ON") << 0 << 0.0 << "ON"
                                        << "ON";
    QTest::newRow("main relay 1 is OFF") << 0 << 1.0 << "OFF"
                                         << "OFF";
    QTest::newRow("DCM 0") << 1 << 0.0 << "OFF"
                           << "OFF";
    QTest::newRow("DCM 2") << 1 << 2.0 << "ON"
                           << "ON";
    QTest::newRow("packet 3 zero") << 3 << 0.0 << "9600"
                                   << "9600";
    QTest::newRow("packet 4 zero") << 4 << 0.0 << "1200"
                                   << "1200";
    QTest::newRow("PCU level 12 zero") << 12 << 0.0 << "1 or 3"
                                       << "1 or 3";
    QTest::newRow("PCU level 12 set") << 12 << 16.0 << "2"
                                      << "2";
    QTest::newRow("PCU level 13 zero") << 13 << 0.0 << "1 or 2"
                                       << "1 or 2";
    QTest::newRow("PCU level 13 set") << 13 << 32.0 << "3"
                                      << "3";
    QTest::newRow("CPU set") << 18 << 128.0 << "RUN"
                             << "RUN";
    QTest::newRow("spin 4321") << 19 << 4321.0 << "4321"
                               << "4321";
    // Spin and gas values get no thousands grouping, even in German.
    QTest::newRow("spin 16383 has no grouping") << 19 << 16383.0 << "16383"
                                                << "16383";
    QTest::newRow("attitude 0") << 20 << 0.0 << "0"
                                << "0";
    // The sun angle always has one decimal, so 7 shows as 7.0.
    QTest::newRow("sun 43.5") << 21 << 43.5 << "43.5"
                              << "43,5";
    QTest::newRow("sun 7") << 21 << 7.0 << "7.0"
                           << "7,0";
    // One decimal, rounded to nearest: 13.24 gives 13.2 and -5.06 gives -5.1.
    QTest::newRow("battery 13.24") << 26 << 13.24 << "13.2"
                                   << "13,2";
    QTest::newRow("temp -5.06") << 30 << -5.06 << "-5.1"
                                << "-5,1";
    // Rounding to one decimal carries up: 124999.98 becomes 125000.0, still ungrouped.
    QTest::newRow("gas 124999.98 no grouping") << 22 << 124999.98 << "125000.0"
                                               << "125000,0";
}

void TestOutputFiles::displayStrings()
{
    QFETCH(int, channel);
    QFETCH(double, value);
    QFETCH(QString, dot);
    QFETCH(QString, comma);
    // Each value is formatted twice, with the C locale for the point column and with German for
    // the comma column.
    QCOMPARE(DisplayString(channel, value, NumberFormat(QLocale::c())), dot);
    QCOMPARE(DisplayString(channel, value, NumberFormat(QLocale(QLocale::German))), comma);
}

void TestOutputFiles::numberFormatLeavesLocaleDigitsAlone()
{
    // Locales with their own digits or minus sign still give ASCII numbers,
    // since the files are read by other programs.
    const NumberFormat arabic{QLocale(QLocale::Arabic, QLocale::Egypt)};
    // Only the start is checked: the minus and the digits must be ASCII.
    QVERIFY(arabic.fixed(-1234.5, 1).startsWith(u"-1234"_s));
    const NumberFormat swedish{QLocale(QLocale::Swedish)};
    // The expected string has an ASCII hyphen-minus and a comma, and -17.152625 rounds to -17,15.
    QCOMPARE(swedish.fixed(-17.152625, 2), u"-17,15"_s);
    QCOMPARE(swedish.general(8193), u"8193"_s);
    // The binary error in 0.1 + 0.2 must not show, and 8193 above gets no grouping.
    QCOMPARE(swedish.general(0.1 + 0.2), u"0,3"_s);
}

void TestOutputFiles::fixedAgreesWithQt()
{
    // Every value the decoder can put into an analog channel, and some more.
    InitSunAngleTable();
    const NumberFormat format(QLocale::c());
    // Each of these values is a decimal half that may be stored just above or below it in binary.
    // For example, 2.675 is stored just below, so fixed must round exactly as QString::number
    // does.
    QList<double> values = {0.005, 0.015, 0.025, 2.675, 1.005, -0.004, 123456.785};
    for (int v = 0; v < 256; ++v) {
        // The line is "HIHI" and 46 zeros, 50 characters in all. Field n sits at 2n+2, so n = 1 to
        // 23 covers characters 4–49, each set to the byte v in two hex digits.
        QString line = u"HIHI"_s + QString(46, u'0');
        const QString field = u"%1"_s.arg(v, 2, 16, QChar(u'0'));
        for (int n = 1; n <= 23; ++n)
            line.replace(2 * n + 2, 2, field);
        FrameRecord record;
        DecodeFrame(line, record);
        // With 256 frames, every analog channel takes its decoded value for every possible byte.
        values.append(QList<double>(record.Values.begin() + FirstAnalogChannel, record.Values.end()));
    }
    for (double value : values) {
        for (int decimals : {1, 2}) {
            // Both signs are checked with one and two decimals.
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

    // Folders keep their dots. In the file name, everything from the first dot after the first
    // character is replaced, so pass.tar.gz gives pass and .pass.txt gives .pass.
    QTest::newRow("plain") << "/logs/pass.txt"
                           << "/logs/pass.info"
                           << "/logs/pass.csv";
    QTest::newRow("two extensions") << "/logs/pass.tar.gz"
                                    << "/logs/pass.info"
                                    << "/logs/pass.csv";
    QTest::newRow("dotted folder") << "/logs.2014/pass.txt"
                                   << "/logs.2014/pass.info"
                                   << "/logs.2014/pass.csv";
    QTest::newRow("hidden folder") << "/home/u/.local/pass.log"
                                   << "/home/u/.local/pass.info"
                                   << "/home/u/.local/pass.csv";
    QTest::newRow("hidden file") << "/logs/.pass.txt"
                                 << "/logs/.pass.info"
                                 << "/logs/.pass.csv";
    QTest::newRow("no dot") << "/logs/pass"
                            << "/logs/pass.info"
                            << "/logs/pass.csv";
    QTest::newRow("text run") << "temp.txt"
                              << "temp.info"
                              << "temp.csv";
    QTest::newRow("relative with folder") << "day.1/beacon.txt"
                                          << "day.1/beacon.info"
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
    // Splitting on LF gives four pieces: three lines and the empty piece after the final LF.
    const QList<QByteArray> lines = TitleBlock().split('\n');
    QCOMPARE(lines.size(), 4); // three lines, each ended by CR LF
    QVERIFY(lines[0].endsWith('\r'));
    // The first line is 59 characters before its CR.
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

    // Frame 1 is compared in C and German. Frame 3, whose row names say it is all FF, is compared
    // in en_US and German, each against its own expected file.
    QTest::newRow("worked frame, decimal point") << 1 << "C"
                                                 << "pass.info";
    QTest::newRow("worked frame, decimal comma") << 1 << "de_DE"
                                                 << "pass-comma.info";
    QTest::newRow("all FF, decimal point") << 3 << "en_US"
                                           << "pass-frame3.info";
    QTest::newRow("all FF, decimal comma") << 3 << "de_DE"
                                           << "pass-frame3-comma.info";
}

void TestOutputFiles::frameReport()
{
    QFETCH(int, frame);
    QFETCH(QString, localeName);
    QFETCH(QString, expected);

    const FrameStore store = passStore();
    const QByteArray report
            = FrameReport(ReportTextsFor(store.Frames(frame), NumberFormat(QLocale(localeName))));
    QCOMPARE(report, ReadAll(Data + u"/expected/"_s + expected));
}

void TestOutputFiles::reportLineShapes()
{
    const FrameStore store = passStore();
    const QByteArray report = FrameReport(ReportTextsFor(store.Frames(2), NumberFormat(QLocale::c())));
    const QList<QByteArray> lines = report.split('\n');
    QCOMPARE(lines.size(), 38);
    // The label is padded to 19 characters, then comes ": ", then the value and a blank: 10 + 9 +
    // 2 + 3 = 24 characters before CR.
    QCOMPARE(lines[2], QByteArray("Main Relay         : ON \r"));
    QCOMPARE(lines[2].size() - 1, 24);
    // The degree sign is the single byte B0.
    QCOMPARE(lines[32],
             QByteArray("Structure Temp. 1   : 81.9 \xB0"
                        "C\r"));
    // Solar current of a zero byte shows no minus sign.
    QCOMPARE(lines[26], QByteArray("Solar Current      : 0.0 mA\r"));
}

void TestOutputFiles::channelCsv_data()
{
    QTest::addColumn<QString>("localeName");
    QTest::addColumn<QString>("expected");
    QTest::newRow("decimal point") << "C"
                                   << "pass.csv";
    QTest::newRow("decimal comma") << "de_DE"
                                   << "pass-comma.csv";
    // Their separator U+066B has no Windows-1252 byte and was written "?".
    QTest::newRow("Arabic (Egypt) gives way to a point") << "ar_EG"
                                                         << "pass.csv";
    // Like Arabic, Persian is expected to give the very bytes of the C-locale file.
    QTest::newRow("Persian (Iran) gives way to a point") << "fa_IR"
                                                         << "pass.csv";
}

void TestOutputFiles::channelCsv()
{
    QFETCH(QString, localeName);
    QFETCH(QString, expected);
    const QByteArray csv = ChannelCsv(ChannelNames(), passStore(), NumberFormat(QLocale(localeName)));
    QCOMPARE(csv, ReadAll(Data + u"/expected/"_s + expected));
    // The header row ends at the first CR LF, at byte 328.
    QCOMPARE(csv.indexOf("\r\n"), 328);
}

void TestOutputFiles::csvWithoutFrames()
{
    FrameStore store = passStore();
    // The store still holds the pass. The test expects that text with no frames in it leaves a CSV
    // of just the header.
    DecodeTelemetryText(u"nothing"_s, store);
    QCOMPARE(ChannelCsv(ChannelNames(), store, NumberFormat()),
             ReadAll(Data + u"/expected/header-only.csv"_s));
}

void TestOutputFiles::writeReplacesWholeFile()
{
    QTemporaryDir dir;
    // A name beyond ASCII, with a blank, as a user's folders have.
    const QString path = dir.filePath(u"J\u00FCrgen pass.csv"_s);
    QString error;
    // A 5000-byte file is overwritten with 7 bytes. The file must then hold exactly those 7, with
    // no tail of the longer content.
    QVERIFY(writeChosen(path, QByteArray(5000, 'x'), &error));
    QVERIFY(writeChosen(path, "short\r\n", &error));
    QCOMPARE(ReadAll(path), QByteArray("short\r\n"));
    // A successful write leaves the error text untouched and empty.
    QVERIFY(error.isEmpty());
}

void TestOutputFiles::writeFailureKeepsEarlierFile_data()
{
    QTest::addColumn<QString>("relativePath");
    // Three ways to fail: a folder at the path, a path that runs through a regular file, and a
    // parent folder that does not exist.
    QTest::newRow("a folder in the file's place") << u"taken.csv"_s;
    QTest::newRow("path through a file") << u"earlier.csv/pass.csv"_s;
    QTest::newRow("missing folder") << u"no/such/pass.csv"_s;
}

void TestOutputFiles::writeFailureKeepsEarlierFile()
{
    QFETCH(QString, relativePath);
    QTemporaryDir dir;
    // The folder taken.csv is made for every row. The Files filter below leaves it out of the
    // listing.
    QVERIFY(QDir(dir.path()).mkdir(u"taken.csv"_s));
    const QString earlier = dir.filePath(u"earlier.csv"_s);
    QVERIFY(writeChosen(earlier, "complete\r\n", nullptr));

    const QString path = dir.filePath(relativePath);
    QString error;
    QVERIFY(!writeChosen(path, "new content\r\n", &error));
    QVERIFY2(error.contains(path), qPrintable(error));
    // The error must hold the path plus more than 20 further characters, taken as the reason.
    QVERIFY2(error.size() > path.size() + 20, qPrintable(error)); // a reason follows the path
    QCOMPARE(ReadAll(earlier), QByteArray("complete\r\n"));
    // Nothing half-written is left lying about.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{u"earlier.csv"_s});
}

void TestOutputFiles::writeKeepsPermissionsAndLeavesNoTemporaryFile()
{
    QTemporaryDir dir;
    const QString fresh = dir.filePath(u"fresh.info"_s);
    // A new file must be world-readable under the umask the test runs with.
    QVERIFY(writeChosen(fresh, "a\r\n", nullptr));
    // A new file is readable by others, as files the user's programs write are.
    QVERIFY(QFileInfo(fresh).permissions() & QFile::ReadOther);

    const QString own = dir.filePath(u"own.csv"_s);
    QVERIFY(writeChosen(own, "a\r\n", nullptr));
    // The file is narrowed to owner-only before the rewrite. The replacement must keep that and
    // not regain group or other read.
    QVERIFY(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeChosen(own, "b\r\n", nullptr));
    QCOMPARE(QFileInfo(own).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    QCOMPARE(ReadAll(own), QByteArray("b\r\n"));

    // Only fresh.info and own.csv remain, so no temporary file from either replacement is left,
    // hidden or not.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 2);
}

namespace {

// The kind of thing at path, without following a link; 0 when nothing is there.
mode_t kindAt(const QString &path)
{
    struct stat st {};
    // lstat reports a link as a link rather than as its target. Masking with S_IFMT keeps only the
    // file type.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

void TestOutputFiles::onlyRegularFilesAreReplaced_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("link to a file") << u"link"_s;
    QTest::newRow("dangling link") << u"dangling"_s;
    QTest::newRow("FIFO") << u"fifo"_s;
    QTest::newRow("device node like /dev/null") << u"device"_s;
    QTest::newRow("link to a device node") << u"link to device"_s;
}

// Replacing such a thing destroyed it (a /dev/null turned regular file), or
// wrote wherever a link pointed.
void TestOutputFiles::onlyRegularFilesAreReplaced()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.info"_s);
    const QString other = dir.filePath(u"elsewhere.txt"_s);
    const QByteArray otherName = QFile::encodeName(other);
    // For "link" the target exists and holds text. For "dangling" the link points at a name that
    // does not exist yet.
    if (kind == u"link") {
        QVERIFY(writeChosen(other, "untouched\r\n", nullptr));
        QVERIFY(QFile::link(other, path));
    } else if (kind == u"dangling") {
        QVERIFY(QFile::link(other, path));
    } else if (kind == u"fifo") {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0666), 0);
    } else {
        // "device" puts the node at the path itself. "link to device" puts it at other and links
        // the path to it.
        const QString node = kind == u"device" ? path : other;
        // makedev(1, 3) makes a character device. Creating it needs privilege, so the row is
        // skipped elsewhere.
        if (::mknod(QFile::encodeName(node).constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
            QSKIP("cannot make a device node here (needs root)");
        if (node != path)
            QVERIFY(QFile::link(other, path));
    }
    // The types before the write are recorded so the checks below can show that nothing at either
    // name was replaced or created.
    const mode_t before = kindAt(path);
    const mode_t otherBefore = kindAt(other);

    QString error;
    QVERIFY(!writeChosen(path, "report\r\n", &error));
    QVERIFY2(error.contains(path) && error.contains(u"not a regular file"_s), qPrintable(error));
    QCOMPARE(kindAt(path), before);
    QCOMPARE(kindAt(other), otherBefore);
    if (kind == u"link")
        QCOMPARE(ReadAll(other), QByteArray("untouched\r\n"));
    // No temporary file is left behind either.
    QDir folder(dir.path());
    // The count is the path's own entry plus other when other existed. Any temporary file left
    // behind would raise it.
    QCOMPARE(folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).size(),
             otherBefore ? 2 : 1);
}

void TestOutputFiles::sourceFileIsNeverWritten_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("output");
    // The second row reaches the same file through sub/.., which is why sub is made. The third
    // reaches it through a hard link with another name.
    QTest::newRow("log named like the CSV") << u"beacon.csv"_s << u"beacon.csv"_s;
    QTest::newRow("same file, spelled another way") << u"./sub/../beacon.csv"_s << u"beacon.csv"_s;
    QTest::newRow("hard link") << u"beacon.log"_s << u"beacon.info"_s;
}

void TestOutputFiles::sourceFileIsNeverWritten()
{
    QFETCH(QString, source);
    QFETCH(QString, output);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"sub"_s));
    const QByteArray log = ReadAll(Data + u"/pass-crlf.txt"_s);
    // The output name is written with the log's bytes first, so it is the very file treated as the
    // source.
    QVERIFY(writeChosen(dir.filePath(output), log, nullptr));
    // Only the hard-link row lacks the source name, and it is made as a second link to the output.
    // The other two rows already name the output.
    if (!QFile::exists(dir.filePath(source)))
        QCOMPARE(::link(QFile::encodeName(dir.filePath(output)).constData(),
                        QFile::encodeName(dir.filePath(source)).constData()),
                 0);

    QString error;
    // The fourth argument names the log being decoded. The write must be refused with "telemetry
    // log" in the error.
    QVERIFY(!writeChosen(dir.filePath(output), "Spin Period;\r\n", &error, dir.filePath(source)));
    QVERIFY2(error.contains(dir.filePath(output)) && error.contains(u"telemetry log"_s), qPrintable(error));
    QCOMPARE(ReadAll(dir.filePath(source)), log);
    // Any other file beside it is still written.
    QVERIFY(writeChosen(dir.filePath(u"other.csv"_s), "x\r\n", &error, dir.filePath(source)));
}

void TestOutputFiles::replacedFileKeepsItsOwner()
{
    if (::geteuid() != 0)
        QSKIP("only root can make a file of another user's");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.csv"_s);
    QVERIFY(writeChosen(path, "old\r\n", nullptr));
    const QByteArray name = QFile::encodeName(path);
    // Uid and gid 65534 and mode 0604 are set so that an inherited owner, group and mode can be
    // told apart from the defaults of a file root creates.
    QCOMPARE(::chown(name.constData(), 65534, 65534), 0);
    QCOMPARE(::chmod(name.constData(), 0604), 0);

    QVERIFY(writeChosen(path, "new\r\n", nullptr));
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
    QCOMPARE(st.st_gid, gid_t(65534));
    QCOMPARE(st.st_mode & 07777, mode_t(0604));
    QCOMPARE(ReadAll(path), QByteArray("new\r\n"));
}

void TestOutputFiles::newFileFollowsTheUmask()
{
    QTemporaryDir dir;
    // The umask 027 is set only around the one write and restored right after, so no other test
    // runs under it.
    const mode_t previous = ::umask(027);
    const bool written = writeChosen(dir.filePath(u"fresh.csv"_s), "a\r\n", nullptr);
    ::umask(previous);
    QVERIFY(written);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir.filePath(u"fresh.csv"_s)).constData(), &st), 0);
    // Under umask 027 the group loses write and others lose everything, leaving 0640.
    QCOMPARE(st.st_mode & 0777, mode_t(0640));
}

void TestOutputFiles::longestNames_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("fits");
    // Lengths are in bytes, and every character is ASCII: length - 4 letters plus ".csv".
    QTest::newRow("255 bytes, the most a name may have") << 255 << true;
    QTest::newRow("249 bytes") << 249 << true;
    QTest::newRow("256 bytes") << 256 << false;
}

// The temporary file beside the output once took the output's name and six
// more characters, so the longest names failed with "No such file".
void TestOutputFiles::longestNames()
{
    QFETCH(int, length);
    QFETCH(bool, fits);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(length - 4, u'p') + u".csv"_s);
    QString error;
    // The first write creates the file and must succeed exactly when the name fits.
    QCOMPARE(writeChosen(path, "a\r\n", &error), fits);
    if (fits) {
        // Written anew, and then replaced through a temporary file.
        QVERIFY2(writeChosen(path, "b\r\n", &error), qPrintable(error));
        QCOMPARE(ReadAll(path), QByteArray("b\r\n"));
    } else {
        // A 256-byte name must fail with "too long" in the error.
        QVERIFY2(error.contains(u"too long"_s), qPrintable(error));
    }
}

void TestOutputFiles::readOnlyBindMount()
{
    if (!EnterPrivateMountNamespace())
        QSKIP("no private mount namespace here (needs root)");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pass.csv"_s);
    QVERIFY(writeChosen(path, "earlier\r\n", nullptr));
    const QByteArray name = QFile::encodeName(path);
    // The file is bind-mounted onto itself and then remounted read-only. The folder stays
    // writable, but the file cannot be replaced.
    QCOMPARE(::mount(name.constData(), name.constData(), nullptr, MS_BIND, nullptr), 0);
    // The guard is made before the read-only remount, so the bind mount is undone even when a
    // later check returns early.
    auto unmount = qScopeGuard([&] { ::umount(name.constData()); });
    QCOMPARE(::mount(nullptr, name.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0);

    QString error;
    QVERIFY(!writeChosen(path, "new\r\n", &error));
    // It once said "Device or resource busy", the failed rename's reason.
    QVERIFY2(error.contains(u"Read-only file system"_s), qPrintable(error));
    QCOMPARE(ReadAll(path), QByteArray("earlier\r\n"));
}

void TestOutputFiles::ownOutputs_data()
{
    QTest::addColumn<OutputKind>("kind");
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("own");

    // These are a real frame report of frame 1 and a real channel CSV of the pass, both with the
    // default NumberFormat.
    const QByteArray report = FrameReport(ReportTextsFor(passStore().Frames(1), NumberFormat()));
    const QByteArray csv = ChannelCsv(ChannelNames(), passStore(), NumberFormat());
    QTest::newRow("empty report") << OutputKind::Report << QByteArray() << true;
    QTest::newRow("title block") << OutputKind::Report << TitleBlock() << true;
    // A title block naming another version still counts as this program's, so the version text is
    // not compared.
    QTest::newRow("title block of another version")
            << OutputKind::Report
            << QByteArray("VORNAK CW Telemetry Decoder, Version 0.9: frame report file\r\n") << true;
    QTest::newRow("frame report") << OutputKind::Report << report << true;
    QTest::newRow("frame report, LF line ends")
            << OutputKind::Report << QByteArray(report).replace("\r\n", "\n") << true;
    QTest::newRow("notes of the user") << OutputKind::Report << QByteArray("pass notes\r\n") << false;
    QTest::newRow("a log as report") << OutputKind::Report << ReadAll(Data + u"/pass-crlf.txt"_s) << false;
    // A 46-dash rule under plain notes is not enough. A frame line over 45 dashes is not enough
    // either, as the "rule one dash short" row shows.
    QTest::newRow("notes with a rule of 46 dashes")
            << OutputKind::Report << QByteArray("Pass notes\r\n" + QByteArray(46, '-') + "\r\nAOS 10:12\r\n")
            << false;
    // Renaming the first channel label makes an otherwise complete report foreign.
    QTest::newRow("frame text over the rule, then notes")
            << OutputKind::Report << QByteArray(report).replace("Main Relay", "Comment on") << false;
    // A "?" among the frame digits still counts as this program's own report.
    QTest::newRow("frame report with unsure digits")
            << OutputKind::Report << QByteArray(report).replace("HIHI A5", "HIHI ?5") << true;
    QTest::newRow("rule one dash short")
            << OutputKind::Report << QByteArray("HIHI 00\r\n" + QByteArray(45, '-') + "\r\n") << false;
    QTest::newRow("channel CSV") << OutputKind::Csv << csv << true;
    QTest::newRow("header only") << OutputKind::Csv << ReadAll(Data + u"/expected/header-only.csv"_s) << true;
    QTest::newRow("CSV resaved with LF") << OutputKind::Csv << QByteArray(csv).replace("\r\n", "\n") << true;
    QTest::newRow("CSV of another program") << OutputKind::Csv << QByteArray("date;time;az;el\r\n") << false;
    // The header line without its CR LF, plus one extra column, is refused, so the header must
    // match whole.
    QTest::newRow("header with one more column")
            << OutputKind::Csv << QByteArray(csv.first(csv.indexOf('\r')) + "Extra;\r\n") << false;
    QTest::newRow("a log as CSV") << OutputKind::Csv << ReadAll(Data + u"/pass-crlf.txt"_s) << false;
    QTest::newRow("bitmap") << OutputKind::Bitmap << QByteArray("BM\x36\0\0\0") << true;
    QTest::newRow("PNG at the bitmap's name")
            << OutputKind::Bitmap << QByteArray("\x89PNG\r\n\x1a\n") << false;
    QTest::newRow("PNG") << OutputKind::Png << QByteArray("\x89PNG\r\n\x1a\n\0\0") << true;
    QTest::newRow("text at the PNG's name") << OutputKind::Png << QByteArray("thesis\n") << false;
    // For ChosenByUser any content counts as this program's own.
    QTest::newRow("chosen in a dialog") << OutputKind::ChosenByUser << QByteArray("thesis\n") << true;
}

void TestOutputFiles::ownOutputs()
{
    QFETCH(OutputKind, kind);
    QFETCH(QByteArray, head);
    QFETCH(bool, own);
    QCOMPARE(IsOwnOutput(kind, head), own);
}

void TestOutputFiles::foreignFilesAreLeftAlone_data()
{
    QTest::addColumn<OutputKind>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("report") << OutputKind::Report << u"data.info"_s;
    QTest::newRow("CSV") << OutputKind::Csv << u"data.csv"_s;
    QTest::newRow("bitmap") << OutputKind::Bitmap << u"vornak_data.bmp"_s;
    QTest::newRow("PNG") << OutputKind::Png << u"vornak_data.png"_s;
}

// A user's data.csv beside data.2026.log, or temp.csv in the home folder,
// was replaced by the decode of a log that merely shared the prefix.
void TestOutputFiles::foreignFilesAreLeftAlone()
{
    QFETCH(OutputKind, kind);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    const QByteArray foreign = "a file of the user's own\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    QString error;
    // The new bytes begin like a bitmap and hold the PNG signature. The refusal can only come from
    // the file already there.
    QVERIFY(!WriteOutputFile(path, kind, "BM\x89PNG\r\n\x1a\nnew\r\n", &error));
    QVERIFY2(error.contains(path) && error.contains(u"did not write"_s), qPrintable(error));
    QCOMPARE(ReadAll(path), foreign);
    // Only the user's file remains, with no temporary file beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);

    // Emptied, it is anyone's, and after that this program's own.
    QVERIFY(QFile::resize(path, 0));
    const QByteArray own = kind == OutputKind::Report ? TitleBlock()
            : kind == OutputKind::Csv                 ? ReadAll(Data + u"/expected/header-only.csv"_s)
            : kind == OutputKind::Bitmap              ? QByteArray("BM new")
                                                      : QByteArray("\x89PNG\r\n\x1a\n new");
    QVERIFY2(WriteOutputFile(path, kind, own, &error), qPrintable(error));
    QVERIFY2(WriteOutputFile(path, kind, own + own, &error), qPrintable(error));
    QCOMPARE(ReadAll(path), own + own);
}

namespace {

bool makeOwnedFolder(const QString &path, uid_t owner)
{
    const QByteArray name = QFile::encodeName(path);
    // The folder is made 0755, and the one id serves as both owner and group.
    return ::mkdir(name.constData(), 0755) == 0 && ::chown(name.constData(), owner, owner) == 0;
}

bool makeOwnedFile(const QString &path, const QByteArray &bytes, uid_t owner, mode_t mode)
{
    QFile file(path);
    // The file is written and closed before chown and chmod, so the ownership and mode checks see
    // the final content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    file.close();
    const QByteArray name = QFile::encodeName(path);
    return ::chown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

} // namespace

// A root run decoding a log in nobody's folder, while nobody flips that
// folder between its own and a link into root's: the file's owner was read
// in one place and the new file renamed into the other, so root's report
// there became nobody's.
void TestOutputFiles::folderSwappedForALink()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as a second user");
    constexpr uid_t Nobody = 65534;
    QTemporaryDir dir;
    // QTemporaryDir makes its folder for root alone. Opening it to 0755 lets the child, running as
    // Nobody, reach home.
    QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const QString home = dir.filePath(u"home"_s);
    const QString own = home + u"/own"_s;
    const QString roots = dir.filePath(u"roots"_s);
    // home and own belong to Nobody, and roots to root. Each pass.info holds a title block, so it
    // counts as a report this program may replace.
    QVERIFY(makeOwnedFolder(home, Nobody) && makeOwnedFolder(own, Nobody) && makeOwnedFolder(roots, 0));
    QVERIFY(makeOwnedFile(own + u"/pass.info"_s, TitleBlock(), Nobody, 0644));
    QVERIFY(makeOwnedFile(roots + u"/pass.info"_s, TitleBlock(), 0, 0600));

    // The second user, in a child of its own: only system calls after the
    // fork, so the test's threads do not matter.
    const QByteArray homeName = QFile::encodeName(home);
    const pid_t flipper = ::fork();
    QVERIFY(flipper >= 0);
    if (flipper == 0) {
        // chdir runs while still root. The groups and gid are dropped before the uid, because
        // after setuid the other two calls would fail.
        if (::chdir(homeName.constData()) != 0 || ::setgroups(0, nullptr) != 0 || ::setgid(Nobody) != 0
            || ::setuid(Nobody) != 0)
            ::_exit(1);
        // The child swings flip between own and ../roots without end. Each new link is made as
        // flip.new and renamed over flip, so flip always exists as one link or the other.
        for (;;) {
            for (const char *target : {"own", "../roots"}) {
                if (::symlink(target, "flip.new") == 0)
                    ::rename("flip.new", "flip");
            }
        }
    }
    // The guard kills and reaps the child however the test ends.
    auto stop = qScopeGuard([&] {
        ::kill(flipper, SIGKILL);
        ::waitpid(flipper, nullptr, 0);
    });
    // QTRY_VERIFY waits until the child has made flip for the first time.
    QTRY_VERIFY(QFileInfo(home + u"/flip"_s).isSymLink());

    const QString path = home + u"/flip/pass.info"_s;
    int written = 0;
    for (int i = 0; i < 4000; ++i)
        written += ReplaceOutputFile(path, OutputKind::Report, TitleBlock() + QByteArray::number(i))
                           .isEmpty();
    // At least one of the 4000 writes must land.
    QVERIFY(written > 0);

    // Whatever landed in root's folder is still root's and root's only.
    for (const QFileInfo &file : QDir(roots).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(file.filePath()).constData(), &st), 0);
        QVERIFY2(st.st_uid == 0 && st.st_gid == 0, qPrintable(file.fileName()));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
    struct stat st {};
    // The report in Nobody's folder must still belong to Nobody.
    QCOMPARE(::lstat(QFile::encodeName(own + u"/pass.info"_s).constData(), &st), 0);
    QCOMPARE(st.st_uid, Nobody);
}

QTEST_GUILESS_MAIN(TestOutputFiles)
#include "tst_outputfiles.moc"
