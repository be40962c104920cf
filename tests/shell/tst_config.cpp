// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/config.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

// Each slot named X_data fills a table whose columns its twin X reads back with QFETCH, so one
// test body runs once per row. ApplyConfig parses bytes into a Config, LoadConfig reads a file and
// hands its contents on, and ConfigPathFor and ImagePathFor choose folders.
class TestConfig : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
    void scanKey_data();
    void scanKey();
    void archiveKey_data();
    void archiveKey();
    void missingFileChangesNothing();
    void paths();
    void installedCopy_data();
    void installedCopy();
    void onlyRegularFilesWithinBound_data();
    void onlyRegularFilesWithinBound();
    void unicodeFiles_data();
    void unicodeFiles();
};

// Each row gives the bytes passed to ApplyConfig and the imagePath and screenshotShown expected
// afterwards, starting from def and true. Together the rows pin the parser's rules: keys match in
// any case, blanks around key and value are dropped, the text after the first = is the value, and
// only YES in any case keeps the button shown.
void TestConfig::apply_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<bool>("shown");

    const QString def = u"/opt/vornak/"_s;
    // No lines means no keys, so both start values come through untouched.
    QTest::newRow("empty file") << QByteArray() << def << true;
    QTest::newRow("SCREENSHOT=NO") << QByteArray("SCREENSHOT=NO") << def << false;
    QTest::newRow("lower case with blanks") << QByteArray("screenshot = yes \r\n") << def << true;
    QTest::newRow("SCREENSHOT=Y") << QByteArray("SCREENSHOT=Y") << def << false;
    // The whole text after = is the value, so "YES # on" is not YES and hides the button.
    QTest::newRow("trailing comment is part of the value")
            << QByteArray("SCREENSHOT=YES # on") << def << false;
    // Only the first = divides, so the value here is "=YES", which is not YES.
    QTest::newRow("SCREENSHOT==YES") << QByteArray("SCREENSHOT==YES") << def << false;
    QTest::newRow("SCREENSHOT= empty") << QByteArray("SCREENSHOT=") << def << false;
    QTest::newRow("image path keeps its case")
            << QByteArray("image_path = /home/Ham/Shots/ \r\n") << u"/home/Ham/Shots/"_s << true;
    QTest::newRow("image path without closing slash")
            << QByteArray("IMAGE_PATH=/srv/SHOTS") << u"/srv/SHOTS"_s << true;
    // A present but empty IMAGE_PATH sets an empty path, unlike an unknown key, which leaves def
    // in place.
    QTest::newRow("empty image path") << QByteArray("IMAGE_PATH=") << QString() << true;
    QTest::newRow("only the first = divides") << QByteArray("IMAGE_PATH=/a=b/") << u"/a=b/"_s << true;
    // Blanks around the key are dropped but the tab is not, so the key never matches SCREENSHOT
    // and the button stays shown.
    QTest::newRow("tab before = is no key") << QByteArray("SCREENSHOT\t=NO") << def << true;
    QTest::newRow("comment") << QByteArray("#SCREENSHOT=NO") << def << true;
    // After the blank is dropped the key reads "#SCREENSHOT", which matches no known key.
    QTest::newRow("blank then # is no comment but no key either")
            << QByteArray(" #SCREENSHOT=NO") << def << true;
    // The bare second line has no = and is skipped, so it neither sets nor undoes the NO before
    // it.
    QTest::newRow("line without =") << QByteArray("SCREENSHOT=NO\r\nSCREENSHOT\r\n") << def << false;
    QTest::newRow("last occurrence wins")
            << QByteArray("SCREENSHOT=YES\r\nSCREENSHOT=NO\r\n") << def << false;
    // It hid the first key.
    QTest::newRow("byte-order mark before the first key")
            << QByteArray("\xEF\xBB\xBFSCREENSHOT=NO\r\nIMAGE_PATH=/x/\r\n") << u"/x/"_s << false;
    // Both LF-only and lone-CR files split into lines as CR LF files do, so the second key is
    // still found.
    QTest::newRow("LF-only file") << QByteArray("SCREENSHOT=NO\nIMAGE_PATH=/shots/\n") << u"/shots/"_s
                                  << false;
    QTest::newRow("lone CR") << QByteArray("IMAGE_PATH=/a/\rSCREENSHOT=NO") << u"/a/"_s << false;
    // Valid UTF-8 bytes decode as UTF-8, giving the same QString as the Windows-1252 row below.
    QTest::newRow("UTF-8 path") << QByteArray("IMAGE_PATH=/home/j\xC3\xBCrgen/\n") << u"/home/j\u00FCrgen/"_s
                                << true;
    // The lone byte 0xFC is not valid UTF-8 and is read as Windows-1252, ending in the same path
    // as the UTF-8 row.
    QTest::newRow("Windows-1252 path")
            << QByteArray("IMAGE_PATH=/home/j\xFCrgen/\r\n") << u"/home/j\u00FCrgen/"_s << true;
    // Unknown keys are ignored rather than rejected, so both start values remain.
    QTest::newRow("unknown key") << QByteArray("COLOUR=RED") << def << true;
}

// The start values here are the def and true that every row's expectations are measured against.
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

// SCAN starts off in a default Config and only the exact value YES, in any case, turns it on, so Y
// and ON both leave it off.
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
    // Keys are compared whole, not by prefix, so SCANS is a different, unknown key.
    QTest::newRow("SCANS is another key") << QByteArray("SCANS=YES") << false;
}

// A default-constructed Config is used here, so these rows also fix its defaults: scan off and the
// screenshot button shown.
void TestConfig::scanKey()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, scan);
    Config config;
    ApplyConfig(contents, config);
    QCOMPARE(config.scanText, scan);
    // No SCAN row touches the button, so it stays shown whatever the SCAN line says.
    QVERIFY(config.screenshotShown);
}

// ARCHIVE is on with an empty path by default, and the empty path stands for the default place. NO
// in any case turns it off and clears the path. YES or an empty value keeps the default. Any other
// value is a path taken as written.
void TestConfig::archiveKey_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("path"); // empty: the default place
    QTest::newRow("no key: on, default place") << QByteArray("SCAN=YES\r\n") << true << QString();
    QTest::newRow("ARCHIVE=NO") << QByteArray("ARCHIVE=NO\r\n") << false << QString();
    QTest::newRow("lower case with blanks") << QByteArray(" archive = no \n") << false << QString();
    QTest::newRow("ARCHIVE=YES") << QByteArray("ARCHIVE=YES") << true << QString();
    QTest::newRow("empty value") << QByteArray("ARCHIVE=") << true << QString();
    QTest::newRow("a path keeps its case and inner blanks")
            << QByteArray("ARCHIVE=/home/Me/My Frames.sqlite\r\n") << true << u"/home/Me/My Frames.sqlite"_s;
    // The value is compared as a whole, so NO.sqlite is not NO but a file name.
    QTest::newRow("a file named NO.sqlite is a path")
            << QByteArray("ARCHIVE=NO.sqlite") << true << u"NO.sqlite"_s;
    // The last ARCHIVE line sets the flag and the path together, so a later NO also drops the
    // earlier path.
    QTest::newRow("last occurrence wins")
            << QByteArray("ARCHIVE=/a.sqlite\nARCHIVE=NO\n") << false << QString();
    // The reverse order turns the archive back on and keeps the path from the last line.
    QTest::newRow("NO, then a path") << QByteArray("ARCHIVE=NO\nARCHIVE=/a.sqlite\n") << true
                                     << u"/a.sqlite"_s;
}

void TestConfig::archiveKey()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, on);
    QFETCH(QString, path);
    Config config;
    ApplyConfig(contents, config);
    QCOMPARE(config.archiveOn, on);
    QCOMPARE(config.archivePath, path);
}

// Neither a missing file nor a folder at the path changes the Config, so start-up keeps its
// defaults in both cases.
void TestConfig::missingFileChangesNothing()
{
    QTemporaryDir dir;
    Config config{u"/opt/vornak/"_s, true};
    LoadConfig(dir.filePath(u"conf.ini"_s), config);
    LoadConfig(dir.path(), config); // a folder, not a file
    QCOMPARE(config.imagePath, u"/opt/vornak/"_s);
    QVERIFY(config.screenshotShown);
}

// The one-argument forms build on the program folder alone: the image path is the folder with a
// closing slash, and the config path is the folder plus /conf.ini.
void TestConfig::paths()
{
    QCOMPARE(ImagePathFor(u"/opt/vornak"_s), u"/opt/vornak/"_s);
    QCOMPARE(ConfigPathFor(u"/opt/vornak"_s), u"/opt/vornak/conf.ini"_s);
}

// Where conf.ini is read depends only on whether it lies beside the program. Where images go
// depends only on whether the program folder is writable. The four rows cover each pairing of the
// two.
void TestConfig::installedCopy_data()
{
    QTest::addColumn<bool>("confBesideProgram");
    QTest::addColumn<bool>("programFolderWritable");
    QTest::addColumn<QString>("configIn");
    QTest::addColumn<QString>("imagesIn");

    QTest::newRow("unpacked copy") << true << true << u"program"_s << u"program"_s;
    QTest::newRow("unpacked copy, no conf.ini") << false << true << u"user"_s << u"program"_s;
    QTest::newRow("installed copy") << false << false << u"user"_s << u"pictures"_s;
    QTest::newRow("installed copy, conf.ini beside it") << true << false << u"program"_s << u"pictures"_s;
}

// user and pictures are only named and never created. The two-argument path functions get them as
// fallbacks.
void TestConfig::installedCopy()
{
    QFETCH(bool, confBesideProgram);
    QFETCH(bool, programFolderWritable);
    QFETCH(QString, configIn);
    QFETCH(QString, imagesIn);

    QTemporaryDir dir;
    const QString user = dir.filePath(u"user"_s);
    const QString pictures = dir.filePath(u"pictures"_s);
    QString program = dir.filePath(u"program"_s);
    QVERIFY(QDir(dir.path()).mkdir(u"program"_s));
    // An empty conf.ini is enough, because only its presence matters to ConfigPathFor.
    if (confBesideProgram) {
        QFile conf(program + u"/conf.ini"_s);
        QVERIFY(conf.open(QIODevice::WriteOnly));
    }
    if (!programFolderWritable) {
        if (confBesideProgram) {
            // Root ignores permission bits, so for root a read-only folder that holds conf.ini
            // cannot be built and the row is skipped.
            if (::geteuid() == 0)
                QSKIP("root writes into any folder that still holds a file");
            // Owner read and execute without write, so conf.ini can still be found but nothing new
            // can be written there.
            QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));
        } else {
            // Root writes anywhere, so the folder nobody can write is one behind a plain file.
            QFile blocker(dir.filePath(u"blocker"_s));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            // The folder does not exist and cannot be made, so conf.ini cannot lie beside it,
            // which matches confBesideProgram being false in this branch.
            program = blocker.fileName() + u"/bin"_s;
        }
    }

    // Rows name folders by role, and this map turns each role into the real path built above.
    const QHash<QString, QString> folders{
            {u"program"_s, program}, {u"user"_s, user}, {u"pictures"_s, pictures}};
    // The expected config file is conf.ini in whichever folder the row names, for example
    // user/conf.ini for the unpacked copy without conf.ini.
    QCOMPARE(ConfigPathFor(program, user), folders[configIn] + u"/conf.ini"_s);
    // The image path is the chosen folder with one closing slash.
    QCOMPARE(ImagePathFor(program, pictures), folders[imagesIn] + u'/');
}

// Each file starts with SCREENSHOT=NO, so a hidden button proves the file was read. A button still
// shown proves it was passed over as if absent.
void TestConfig::onlyRegularFilesWithinBound_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("shown");
    // Each would hide the button if it were read.
    QTest::newRow("64 KB, read") << u"64 KB"_s << false;
    // The size limit is inclusive: MaxConfigBytes is read and one byte more is not.
    QTest::newRow("one byte over 64 KB, absent") << u"over"_s << true;
    QTest::newRow("1 GB, absent") << u"1 GB"_s << true;
    // With no writer, a read-open of the FIFO would wait forever, so it must be refused before
    // opening.
    QTest::newRow("FIFO without a writer") << u"fifo"_s << true;
    // The link's target is a character device that never ends, not a regular file.
    QTest::newRow("link to /dev/zero") << u"zero"_s << true;
}

// A FIFO stopped start-up, /dev/zero ate memory until std::bad_alloc, and a
// 1 GB file cost seconds and a gigabyte.
void TestConfig::onlyRegularFilesWithinBound()
{
    // path is where LoadConfig looks. name is its encoded form for the POSIX calls on the FIFO.
    QFETCH(QString, kind);
    QFETCH(bool, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"conf.ini"_s);
    const QByteArray name = QFile::encodeName(path);
    if (kind == u"fifo") {
        // Mode 0666 before umask. mkfifo returns 0 on success.
        QCOMPARE(::mkfifo(name.constData(), 0666), 0);
    } else if (kind == u"zero") {
        // A symbolic link, so LoadConfig has to look through to the target's type.
        QVERIFY(QFile::link(u"/dev/zero"_s, path));
    } else {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // CR LF ends the key line, so the '#' padding after it forms a separate comment line.
        const QByteArray first = "SCREENSHOT=NO\r\n";
        file.write(first);
        // 1 << 30 is 1073741824 bytes, far over the bound.
        if (kind == u"1 GB") {
            QVERIFY(file.resize(qint64(1) << 30)); // sparse: costs no disk
        } else {
            // For "64 KB" the file totals exactly MaxConfigBytes bytes. For "over" it is one byte
            // more.
            const qsizetype size = MaxConfigBytes + (kind == u"over" ? 1 : 0);
            // The padding makes up the rest, so the total equals size whatever the length of the
            // first line.
            file.write(QByteArray(size - first.size(), '#'));
        }
        file.close();
    }

    // Were the open to block, this opens the FIFO's other end after a
    // minute, so the test fails instead of hanging.
    std::atomic<bool> done = false;
    std::atomic<bool> unblocked = false;
    // The watchdog checks done every 100 ms, at most 600 times, which gives about one minute.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // Only a FIFO can be released by opening its write end. Any other hang would still stall
        // the test.
        if (!done && kind == u"fifo") {
            // Set before the release, so the assertion below fails even though the load then
            // returns.
            unblocked = true;
            ::close(::open(name.constData(), O_WRONLY | O_NONBLOCK));
        }
    });
    Config config{u"/opt/vornak/"_s, true};
    LoadConfig(path, config);
    // Setting done before join lets the watchdog leave within one 100 ms sleep.
    done = true;
    watchdog.join();
    // True only if LoadConfig was still blocked after a minute.
    QVERIFY(!unblocked);
    QCOMPARE(config.screenshotShown, shown);
    // No row sets IMAGE_PATH, so the path stays the start value even when the file is read.
    QCOMPARE(config.imagePath, u"/opt/vornak/"_s);
}

// The encoding is stored as an int and cast back in the test, so the column holds a plain type.
void TestConfig::unicodeFiles_data()
{
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("mark");
    for (const auto encoding : {QStringConverter::Utf16LE, QStringConverter::Utf16BE,
                                QStringConverter::Utf32LE, QStringConverter::Utf32BE}) {
        // A row name comes from the encoding's own name, for example "UTF-16LE with a byte-order
        // mark".
        QTest::addRow("%s with a byte-order mark", QStringConverter::nameForEncoding(encoding))
                << int(encoding) << true;
    }
    // UTF-16LE without a mark must still be recognised from the bytes alone.
    QTest::newRow("UTF-16LE without a mark") << int(QStringConverter::Utf16LE) << false;
    QTest::newRow("UTF-8 with a byte-order mark") << int(QStringConverter::Utf8) << true;
}

// Saved as "Unicode" by Notepad, every key was ignored.
void TestConfig::unicodeFiles()
{
    QFETCH(int, encoding);
    QFETCH(bool, mark);
    // WriteBom makes the encoder put the byte-order mark first. Default writes none.
    QStringEncoder encoder(QStringConverter::Encoding(encoding),
                           mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
    // Three keys of different kinds, so a file decoded only in part fails at least one check.
    const QByteArray bytes = encoder(u"SCREENSHOT=NO\r\nIMAGE_PATH=/home/j\u00FCrgen/\r\nSCAN=YES\r\n"_s);
    QTemporaryDir dir;
    QFile file(dir.filePath(u"conf.ini"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    // Starting from a shown button means only a parsed SCREENSHOT=NO can hide it.
    Config config{u"/opt/vornak/"_s, true};
    LoadConfig(file.fileName(), config);
    QVERIFY(!config.screenshotShown);
    // The non-ASCII letter checks that the text was decoded with the right encoding, not just
    // scanned for ASCII.
    QCOMPARE(config.imagePath, u"/home/j\u00FCrgen/"_s);
    QVERIFY(config.scanText);
}

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
