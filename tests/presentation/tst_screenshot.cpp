// SPDX-License-Identifier: GPL-3.0-or-later
#include "../shell/fakeplatform.h"

#include "presentation/screenshot.h"
#include "shell/form1.h"
#include "testsupport.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

using namespace vornak;

// Drives the main window with fake platform services, or with a real process starter, to check
// screenshot names, the bitmap, the converter call and what the user is told.
class TestScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void names_data();
    void names();
    void dateName();
    void converterArguments();
    void screenshotOfPass_data();
    void screenshotOfPass();
    void dateNameWithoutSource();
    void realConverterGetsOneArgumentForPathWithBlanks();
    void missingConverter();
    void failedConversionSaysWhy();
    void unwritableImagePath_data();
    void unwritableImagePath();
    void laterFailureReplacesTheStatus();
    void bitmapReplacesOnlyRegularFiles_data();
    void bitmapReplacesOnlyRegularFiles();
    void bitmapOnFullDisk();
    void highDensityGrabKeepsThinLines_data();
    void highDensityGrabKeepsThinLines();

private:
    Form1 &makeForm(const QString &imagePath, ProcessStarter *starter = nullptr);
    // Text7 is the line edit the window writes its status to; the tests read it after each
    // screenshot.
    QLineEdit *status() { return m_form->findChild<QLineEdit *>(u"Text7"_s); }

    // Created afresh by init, so each test starts with empty program/ and shots/ folders.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Outlives the single tests, so init clears everything it recorded and sets its outcome and
    // date back.
    FakePlatform m_fakes;
    QtProcessStarter m_realStarter;
    // Reset in cleanup before init replaces m_dir, so the window goes before the folder it read
    // its configuration from.
    std::unique_ptr<Form1> m_form;
    // PATH as it was before the test; tests that put their own folder on PATH get it back in
    // cleanup.
    QByteArray m_path;
};

void TestScreenshot::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath(u"program"_s);
    QDir(m_dir->path()).mkpath(u"shots"_s);
    m_fakes.processStarter.starts.clear();
    // Started with no failure text is the default outcome; failedConversionSaysWhy alone sets it
    // otherwise.
    m_fakes.processStarter.outcome = StartOutcome::Started;
    m_fakes.processStarter.failure.clear();
    m_fakes.messageBox.shown.clear();
    // 5 March 2026: a screenshot taken with no file open is named 05032026.
    m_fakes.clock.date = QDate(2026, 3, 5);
    m_path = qgetenv("PATH");
}

void TestScreenshot::cleanup()
{
    m_form.reset();
    qputenv("PATH", m_path);
}

// A window whose conf.ini sets imagePath; starter, when given, replaces the
// recording stand-in with a real process starter.
Form1 &TestScreenshot::makeForm(const QString &imagePath, ProcessStarter *starter)
{
    // Only IMAGE_PATH is written; if the file cannot be opened the window starts without it.
    QFile conf(m_dir->filePath(u"program/conf.ini"_s));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("IMAGE_PATH=" + imagePath.toUtf8() + "\n");
    conf.close();
    Platform platform = m_fakes.platform(m_dir->filePath(u"program"_s));
    if (starter)
        platform.processStarter = starter;
    m_form = std::make_unique<Form1>(platform);
    m_form->show();
    // A window that is not exposed only gives a warning; tests that look at pixels fail on their
    // own checks.
    if (!QTest::qWaitForWindowExposed(m_form.get()))
        qWarning("the window was not exposed");
    return *m_form;
}

void TestScreenshot::names_data()
{
    QTest::addColumn<QString>("imagePath");
    QTest::addColumn<QString>("telemetryPath");
    QTest::addColumn<QString>("bitmap");
    QTest::addColumn<QString>("png");

    QTest::newRow("pass.log") << "/shots/"
                              << "/logs/pass.log"
                              << "/shots/vornak_pass.bmp"
                              << "/shots/vornak_pass.png";
    QTest::newRow("pass.kss") << "/shots/"
                              << "/logs/pass.kss"
                              << "/shots/vornak_pass.bmp"
                              << "/shots/vornak_pass.png";
    // The expected names keep the upper case, and the bitmap keeps .LOG as it stands.
    QTest::newRow("PASS.LOG keeps its case") << "/shots/"
                                             << "/logs/PASS.LOG"
                                             << "/shots/vornak_PASS.LOG"
                                             << "/shots/vornak_PASS.png";
    // The expected bitmap name has the "log" inside "catalog" turned into "bmp", and the PNG name
    // is built from the same base.
    QTest::newRow("catalog.log") << "/shots/"
                                 << "catalog.log"
                                 << "/shots/vornak_catabmp.bmp"
                                 << "/shots/vornak_catabmp.png";
    QTest::newRow("typed text, temp.txt") << "/shots/"
                                          << "temp.txt"
                                          << "/shots/vornak_temp.bmp"
                                          << "/shots/vornak_temp.png";
    QTest::newRow("recording ten.wav") << "/shots/"
                                       << "/rec/ten.wav"
                                       << "/shots/vornak_ten.bmp"
                                       << "/shots/vornak_ten.png";
    QTest::newRow("recording TEN.WAV") << "/shots/"
                                       << "/rec/TEN.WAV"
                                       << "/shots/vornak_TEN.bmp"
                                       << "/shots/vornak_TEN.png";
    // Only the last extension gives way; the inner .2026 stays.
    QTest::newRow("recording with dots, catalog.2026.flac") << "/shots/"
                                                            << "/rec/catalog.2026.flac"
                                                            << "/shots/vornak_catabmp.2026.bmp"
                                                            << "/shots/vornak_catabmp.2026.png";
    // A folder of the image path containing "log" is left as it is.
    QTest::newRow("folder with log in it is kept") << "/home/blog/"
                                                   << "/logs/pass.log"
                                                   << "/home/blog/vornak_pass.bmp"
                                                   << "/home/blog/vornak_pass.png";
    // The source file's folder plays no part; only its file name is used.
    QTest::newRow("source folder with log is not used") << "/shots/"
                                                        << "/blog.kss/pass.txt"
                                                        << "/shots/vornak_pass.bmp"
                                                        << "/shots/vornak_pass.png";
    // The image path is a plain prefix: without a closing slash the name is glued straight onto
    // it.
    QTest::newRow("prefix without closing slash") << "/srv/SHOTS"
                                                  << "/logs/pass.log"
                                                  << "/srv/SHOTSvornak_pass.bmp"
                                                  << "/srv/SHOTSvornak_pass.png";
    // With no dot the bitmap has no extension, while the PNG still gets .png.
    QTest::newRow("name without dot") << "/shots/"
                                      << "/logs/pass"
                                      << "/shots/vornak_pass"
                                      << "/shots/vornak_pass.png";
    // An empty image path puts both files in the current folder.
    QTest::newRow("date name") << ""
                               << "05032026.log"
                               << "vornak_05032026.bmp"
                               << "vornak_05032026.png";
}

void TestScreenshot::names()
{
    QFETCH(QString, imagePath);
    QFETCH(QString, telemetryPath);
    QFETCH(QString, bitmap);
    QFETCH(QString, png);
    const ScreenshotNames names = ScreenshotNamesFor(imagePath, telemetryPath);
    QCOMPARE(names.bitmapPath, bitmap);
    QCOMPARE(names.pngPath, png);
}

void TestScreenshot::dateName()
{
    // Day, month and year with two, two and four digits: 24 December 2031 gives 24122031.log.
    QCOMPARE(DateTelemetryName(QDate(2026, 3, 5)), u"05032026.log"_s);
    QCOMPARE(DateTelemetryName(QDate(2031, 12, 24)), u"24122031.log"_s);
}

void TestScreenshot::converterArguments()
{
    // The converter's command line, word for word, with the bitmap as its last argument.
    const QString line = u"nconvert "_s + ConverterArguments(u"/s/vornak_pass.bmp"_s).join(u' ');
    QCOMPARE(line,
             u"nconvert -out png -transpcolor 240 240 240 -colors 256 -crop 1 181 764 794 -quiet -D "
             "/s/vornak_pass.bmp"_s);
}

void TestScreenshot::screenshotOfPass_data()
{
    QTest::addColumn<QString>("logName");
    QTest::addColumn<QString>("bitmapName");
    QTest::newRow("pass.log") << "pass.log"
                              << "vornak_pass.bmp";
    QTest::newRow("pass.kss") << "pass.kss"
                              << "vornak_pass.bmp";
    QTest::newRow("PASS.LOG") << "PASS.LOG"
                              << "vornak_PASS.LOG";
    QTest::newRow("catalog.log") << "catalog.log"
                                 << "vornak_catabmp.bmp";
}

void TestScreenshot::screenshotOfPass()
{
    QFETCH(QString, logName);
    QFETCH(QString, bitmapName);
    const QString shots = m_dir->filePath(u"shots/"_s);
    Form1 &form = makeForm(shots);
    const QString log = m_dir->filePath(logName);
    QCOMPARE(CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), logName), log);
    form.openTelemetryFile(log);

    QTest::mouseClick(form.findChild<QPushButton *>(u"Command1"_s), Qt::LeftButton);

    const QString bitmap = shots + bitmapName;
    // The BMP format is named because a name such as vornak_PASS.LOG gives no format to guess
    // from.
    const QImage written(bitmap, "BMP");
    QCOMPARE(written.size(), QSize(768, 798));
    // The button hidden for the copy is visible again afterwards.
    QVERIFY(form.findChild<QPushButton *>(u"Command1"_s)->isVisible());
    // Not a blank picture: the window's text and boxes are in it.
    QSet<QRgb> colours;
    // Every third pixel in each direction is sampled; more than 8 distinct colours shows the
    // window was really drawn.
    for (int y = 0; y < written.height(); y += 3)
        for (int x = 0; x < written.width(); x += 3)
            colours.insert(written.pixel(x, y));
    QVERIFY(colours.size() > 8);
    QCOMPARE(written.pixelColor(700, 200), QColor(240, 240, 240));
    // The button is hidden for the copy: where it stands, the picture shows
    // the window's background.
    for (const QPoint &p : {QPoint(12, 770), QPoint(24, 776), QPoint(38, 782)})
        QCOMPARE(written.pixelColor(p), QColor(240, 240, 240));

    QCOMPARE(m_fakes.processStarter.starts.size(), 1);
    QCOMPARE(m_fakes.processStarter.starts[0].program, u"nconvert"_s);
    QCOMPARE(m_fakes.processStarter.starts[0].arguments, ConverterArguments(bitmap));
    // The status names the PNG, not the bitmap, once the converter has been started.
    QCOMPARE(status()->text(), ScreenshotNamesFor(shots, log).pngPath + u" converted and saved"_s);
}

void TestScreenshot::dateNameWithoutSource()
{
    const QString shots = m_dir->filePath(u"shots/"_s);
    Form1 &form = makeForm(shots);
    // With no telemetry file open, the session takes the date name 05032026.log from the fake
    // clock.
    form.TakeScreenshot();
    QCOMPARE(form.session().TelemetryPath(), u"05032026.log"_s);
    QVERIFY(QFile::exists(shots + u"vornak_05032026.bmp"_s));
    // Later exports keep the name, whatever the date.
    m_fakes.clock.date = QDate(2026, 3, 6);
    form.TakeScreenshot();
    QCOMPARE(m_fakes.processStarter.starts.last().arguments.last(), shots + u"vornak_05032026.bmp"_s);
}

void TestScreenshot::realConverterGetsOneArgumentForPathWithBlanks()
{
    // A stand-in converter on PATH that writes down the arguments it got, one a line.
    const QString bin = m_dir->filePath(u"bin"_s);
    QDir().mkpath(bin);
    const QString record = m_dir->filePath(u"arguments.txt"_s);
    QFile script(bin + u"/nconvert"_s);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // The script writes one argument a line into a .part file and then renames it, so the record
    // file appears only once it is complete.
    script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + record.toUtf8()
                 + ".part\"\n"
                   "mv \""
                 + record.toUtf8() + ".part\" \"" + record.toUtf8() + "\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The script's folder goes first on PATH, ahead of any real nconvert.
    qputenv("PATH", bin.toUtf8() + ':' + m_path);

    // The folder name holds a blank, a semicolon and $(...); if the arguments went through a
    // shell, the command would run and create the file checked below.
    const QString shots = m_dir->filePath(u"my shots; $(touch pwned)/"_s);
    QDir().mkpath(shots);
    Form1 &form = makeForm(shots, &m_realStarter);
    const QString log = m_dir->filePath(u"pass 1.log"_s);
    QCOMPARE(CopyFixture(u"pass-lf.txt"_s, m_dir->path(), u"pass 1.log"_s), log);
    form.openTelemetryFile(log);
    form.TakeScreenshot();

    // The real process runs on its own, so this polls until the record appears.
    QTRY_VERIFY(QFile::exists(record));
    // SkipEmptyParts drops the empty part after the last line end.
    const QStringList arguments = ReadText(record).split(u'\n', Qt::SkipEmptyParts);
    // The whole path, blanks and all, must arrive as a single last argument.
    QCOMPARE(arguments, ConverterArguments(shots + u"vornak_pass 1.bmp"_s));
    QVERIFY(!QFile::exists(m_dir->filePath(u"pwned"_s)));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
}

void TestScreenshot::missingConverter()
{
    // PATH holds only the program folder, so no nconvert can be found.
    qputenv("PATH", m_dir->filePath(u"program"_s).toUtf8());
    const QString shots = m_dir->filePath(u"shots/"_s);
    makeForm(shots, &m_realStarter).TakeScreenshot();

    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    QCOMPARE(m_fakes.messageBox.shown[0].text, u"nconvert.exe not found"_s);
    QCOMPARE(m_fakes.messageBox.shown[0].title, u"Error"_s);
    // A missing converter is told with the Information icon and its own fixed text.
    QCOMPARE(m_fakes.messageBox.shown[0].icon, MessageBox::Icon::Information);
    // The bitmap is still saved, and the status reports the save without claiming a conversion.
    QVERIFY(QFile::exists(shots + u"vornak_05032026.bmp"_s));
    QVERIFY(status()->text().endsWith(u" saved"_s));
    QVERIFY(!status()->text().contains(u"converted"_s));
}

// The conversion done in the program can fail after it started (a full disk,
// say): the user learns why, not that a program is missing.
void TestScreenshot::failedConversionSaysWhy()
{
    const QString shots = m_dir->filePath(u"shots/"_s);
    // The fake starts the converter and then reports this failure.
    m_fakes.processStarter.outcome = StartOutcome::Failed;
    m_fakes.processStarter.failure = u"Cannot write vornak_05032026.png: No space left on device"_s;
    makeForm(shots).TakeScreenshot();

    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    QCOMPARE(m_fakes.messageBox.shown[0].text, m_fakes.processStarter.failure);
    // A conversion that failed after starting gets the Warning icon and the failure's text word
    // for word.
    QCOMPARE(m_fakes.messageBox.shown[0].icon, MessageBox::Icon::Warning);
    QVERIFY(!status()->text().contains(u"converted"_s));
}

void TestScreenshot::unwritableImagePath_data()
{
    QTest::addColumn<QString>("imagePath");
    QTest::newRow("missing folder") << u"no/such/folder/"_s;
    // conf.ini is a file, so no folder can exist below it.
    QTest::newRow("path through a file") << u"program/conf.ini/"_s;
}

void TestScreenshot::unwritableImagePath()
{
    QFETCH(QString, imagePath);
    Form1 &form = makeForm(m_dir->filePath(imagePath));
    // The status holds unrelated text before the attempt, and afterwards it must not report a
    // save.
    status()->setText(u"typed by the user"_s);
    form.TakeScreenshot();

    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    const QString text = m_fakes.messageBox.shown[0].text;
    QVERIFY2(text.contains(m_dir->filePath(imagePath) + u"vornak_05032026.bmp"_s), qPrintable(text));
    // A bitmap that could not be written is never handed to the converter.
    QVERIFY(m_fakes.processStarter.starts.isEmpty());
    QVERIFY(!status()->text().contains(u"saved"_s));
}

// "converted and saved" of an earlier screenshot stayed in the status line
// after one that failed, as if that one had worked.
void TestScreenshot::laterFailureReplacesTheStatus()
{
    const QString shots = m_dir->filePath(u"shots/"_s);
    Form1 &form = makeForm(shots);
    form.TakeScreenshot();
    QCOMPARE(status()->text(), shots + u"vornak_05032026.png converted and saved"_s);
    // Removing the folder makes the second screenshot fail where the first one worked.
    QVERIFY(QDir(shots).removeRecursively());

    form.TakeScreenshot();
    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    // The status line shows the same error text as the message box.
    QCOMPARE(status()->text(), m_fakes.messageBox.shown[0].text);
    QVERIFY2(status()->text().contains(shots + u"vornak_05032026.bmp"_s), qPrintable(status()->text()));
}

void TestScreenshot::bitmapReplacesOnlyRegularFiles_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("link to a file") << false;
    QTest::newRow("FIFO") << true;
}

// A link at the bitmap path was followed and a FIFO replaced.
void TestScreenshot::bitmapReplacesOnlyRegularFiles()
{
    QFETCH(bool, fifo);
    const QString bitmap = m_dir->filePath(u"shots/vornak_pass.bmp"_s);
    const QString target = m_dir->filePath(u"program/conf.ini"_s);
    QFile conf(target);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    // Known content, so any write through the link would show.
    conf.write("SCREENSHOT=YES\n");
    conf.close();
    if (fifo)
        QCOMPARE(::mkfifo(QFile::encodeName(bitmap).constData(), 0666), 0);
    else
        QVERIFY(QFile::link(target, bitmap));

    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QString error;
    QVERIFY(!SaveBitmap(image, bitmap, &error));
    // Both cases are refused before writing, with the path and the reason in the message.
    QVERIFY2(error.contains(bitmap) && error.contains(u"not a regular file"_s), qPrintable(error));
    QFileInfo after(bitmap);
    QCOMPARE(after.isSymLink(), !fifo);
    // isFile follows the link to conf.ini, so it is true for the link and false for the FIFO.
    QCOMPARE(after.isFile(), !fifo); // through the link: the conf.ini
    QCOMPARE(ReadAll(target), QByteArray("SCREENSHOT=YES\n"));
}

void TestScreenshot::bitmapOnFullDisk()
{
    const QString disk = m_dir->filePath(u"disk"_s);
    QVERIFY(QDir().mkpath(disk));
    const QByteArray diskName = QFile::encodeName(disk);
    // The mount needs root in a mount namespace of its own; without one the test is skipped, not
    // failed.
    if (!EnterPrivateMountNamespace() || ::mount("tmpfs", diskName.constData(), "tmpfs", 0, "size=16k") != 0)
        QSKIP("cannot mount a small tmpfs in a namespace of its own (needs root)");
    // The guard unmounts on every way out, including a QVERIFY that returns early.
    auto unmount = qScopeGuard([&] { ::umount(diskName.constData()); });
    QFile filler(disk + u"/filler"_s);
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(1024, 'x');
    // Writes 1 KB blocks until a write or flush comes up short, which leaves the 16 KB disk full.
    while (filler.write(block) == block.size() && filler.flush()) {}
    filler.close();

    // 100 × 100 pixels at 4 bytes is 40000 bytes, more than the whole disk.
    QImage image(100, 100, QImage::Format_RGB32); // 40 KB as a bitmap
    image.fill(Qt::blue);
    QString error;
    QVERIFY(!SaveBitmap(image, disk + u"/vornak_pass.bmp"_s, &error));
    // It said "Unknown error".
    QVERIFY2(error.contains(u"No space left on device"_s), qPrintable(error));
    // Only the filler is left: the failed save left behind neither a partial bitmap nor a hidden
    // temporary file.
    QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{u"filler"_s});
}

void TestScreenshot::highDensityGrabKeepsThinLines_data()
{
    QTest::addColumn<int>("scale"); // in halves: 3 for 1.5, 4 for 2
    QTest::addColumn<QRgb>("line");
    // A device pixel of 225 beside one of white averages to 240.
    QTest::newRow("scale 2, a grid line of 225") << 4 << qRgb(225, 225, 225);
    QTest::newRow("scale 1.5, a grid line of 225") << 3 << qRgb(225, 225, 225);
}

// The screenshot's see-through colour is the window background; a chart's
// grid line that smoothing turns into that colour would vanish from the PNG.
void TestScreenshot::highDensityGrabKeepsThinLines()
{
    QFETCH(int, scale);
    QFETCH(QRgb, line);
    const QRgb background = qRgb(240, 240, 240);
    const QSize layout(40, 30);
    // Scale 4 gives 80 × 60 device pixels and scale 3 gives 60 × 45, for 40 × 30 layout pixels.
    QImage grabbed(layout * scale / 2, QImage::Format_RGB32);
    grabbed.fill(background);
    // A white plot with thin lines every few device pixels, as a chart's grid.
    for (int y = grabbed.height() / 3; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            grabbed.setPixel(x, y, (y % 5 == 0 || x % 7 == 0) ? line : qRgb(255, 255, 255));

    // Shrinks the grab back to the layout size, given the colour that must not come out where the
    // plot is.
    const QImage shot = ScaledToLayout(grabbed, layout, background);
    QCOMPARE(shot.size(), layout);
    int lines = 0;
    for (int y = 0; y < layout.height(); ++y) {
        for (int x = 0; x < layout.width(); ++x) {
            // Layout row y reaches device row (y + 1) × scale / 2. At scale 4 the plot starts at
            // device row 20: row 9 reaches 20 and stays background, row 10 reaches 22. At scale 3
            // the start is 15: row 9 reaches 15, row 10 reaches 16.
            const bool plot = (y + 1) * scale / 2 > grabbed.height() / 3;
            if (!plot) {
                // Above the plot the background must come through exactly.
                QCOMPARE(shot.pixel(x, y), background);
                continue;
            }
            // No pixel of the plot may come out as the background colour, or it would vanish as
            // see-through in the PNG.
            QVERIFY2(shot.pixel(x, y) != background, qPrintable(u"(%1, %2)"_s.arg(x).arg(y)));
            // Counts plot pixels that are not pure white; at least one must show a grid line.
            lines += shot.pixel(x, y) != qRgb(255, 255, 255);
        }
    }
    QVERIFY(lines > 0);
}

QTEST_MAIN(TestScreenshot)
#include "tst_screenshot.moc"
