// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "presentation/chart.h"
#include "presentation/displaystrings.h"
#include "presentation/outputfiles.h"
#include "presentation/screenshot.h"
#include "shell/form1.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {
// The folder of fixture and expected files, looked up once for the whole test run.
const QString Data = TestData();

// Pixels in or near the chart's line colour, which a greyed chart has none of.
int lineColourPixels(const QImage &image)
{
    // The image is converted to RGB32 so every source format reads alike. A pixel counts when its
    // blue exceeds red by more than 60 and green by more than 40. For example (40, 80, 200)
    // counts, while a grey such as (128, 128, 128) does not.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int y = 0; y < rgb.height(); ++y) {
        for (int x = 0; x < rgb.width(); ++x) {
            const QColor c = rgb.pixelColor(x, y);
            // The comparison gives a bool, which adds 0 or 1.
            count += c.blue() > c.red() + 60 && c.blue() > c.green() + 40;
        }
    }
    return count;
}
} // namespace

// Each test gets a new temporary folder as the current folder and a Form1 built on demand over
// fake platform services. The fakes queue dialog answers and record message boxes and process
// starts. init and cleanup set up and tear down this state around every test.
class TestForm1 : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void geometry_data();
    void geometry();
    void labelWidths();
    void fixedWindow();
    void startState();
    void menus();
    void configHidesButton();
    void configTurnsScanOn_data();
    void configTurnsScanOn();
    void scanToggleRereadsFile();
    void scanToggleRedecodesText();
    void scanToggleBeforeAnyRun();
    void scanToggleWhenTheFileIsGone();

    void typingFrameKeyByKey();
    void pastedText_data();
    void pastedText();
    void fileOpen();
    void sameFilesAsTheBatchDecoder_data();
    void sameFilesAsTheBatchDecoder();
    void fileOpenUnderDecimalComma();
    void cancelledFileOpen();
    void fileOpenStartsInLastFolder();
    void fileOpenKeepsTheLastFilter();
    void unreadableFile_data();
    void unreadableFile();
    void nestedReadoutWhenRunShrinks();
    void positionKeptWhenFrameExists();
    void runWithoutFrame();
    void fileWithoutFrame();
    void frame201();
    void unwritableOutput();
    void foreignTempCsvIsLeftAlone();
    void sourceNamedLikeAnOutput();
    void thumbDragShowsNothingUntilRelease();
    void fileVanishesWhileDialogIsOpen();
    void csvReplacedWhileRunning();
    void statusSurvivesTyping();
    void longPathGivesWayToTheNote_data();
    void longPathGivesWayToTheNote();

    void selectionSpansBothBoxes();
    void chartFollowsRuns();
    void chart200Points();
    void everyRunChartsSpinPeriod();
    void steppingLeavesChartAndHighlight();
    void selectionBeforeAnyRun();
    void chartSavedBesideTheLogNeverOverIt();

    void textsFitTheirBoxes_data();
    void textsFitTheirBoxes();
    void everyValueFitsItsBox();
    void groupBoxes_data();
    void groupBoxes();
    void screenshotLeavesNoFocusMark_data();
    void screenshotLeavesNoFocusMark();
    void tabLeavesInputBox();
    void scrollBarInTabOrder();
    void tabOrder();
    void arrowKeysMoveAmongButtons();
    void scrollBarShowsFocus();
    void scrollBarClassicLook();
    void scrollBarKeys_data();
    void scrollBarKeys();
    void darkDesktop();
    void smallScreen_data();
    void smallScreen();

private:
    // Focus moves, key presses and pixel grabs depend on an active window, so tests that use them
    // call this first.
    void showActive()
    {
        form().show();
        QVERIFY(QTest::qWaitForWindowActive(&form()));
    }
    // Grabs only the 768 x 798 client area, not the window frame, and converts it so two grabs
    // compare pixel by pixel.
    QImage grabClient()
    {
        return child<QWidget>(u"ClientArea"_s)->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Builds the form on first use, so a test can write conf.ini before the form reads it.
    Form1 &form();
    // Looks a child up by object name and returns null if none matches.
    template<typename T> T *child(const QString &name) { return form().findChild<T *>(name); }
    QLineEdit *text1(int i) { return child<QLineEdit>(u"Text1_"_s + QString::number(i)); }
    QRadioButton *option1(int i) { return child<QRadioButton>(u"Option1_"_s + QString::number(i)); }
    // Copies a fixture into this test's folder under a new name and returns the copy's path.
    QString copyFixture(const QString &name, const QString &as)
    {
        return CopyFixture(name, m_dir->path(), as);
    }
    // Replaces the whole input box text in one edit, unlike the key-by-key typing of keyClick.
    void typeFrames(const QString &text) { child<QPlainTextEdit>(u"Text3"_s)->setPlainText(text); }
    QAction *scanAction() { return child<QAction>(u"MnuScan"_s); }
    // The selected channel's box shows (255, 255, 192) and the others white, as the selection
    // tests check.
    QColor boxColour(int i) { return text1(i)->palette().color(QPalette::Base); }

    // A new folder for each test. cleanup drops it only after the form is gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Passed to the fake platform as the program's folder. conf.ini and the default image path
    // live there.
    QString m_programDir;
    FakePlatform m_fakes;
    // Empty until form() is first called.
    std::unique_ptr<Form1> m_form;
    // Restored in cleanup, because init switches the current folder to the test's folder.
    QString m_previousCurrent;
};

void TestForm1::init()
{
    // The C locale gives '.' decimals, which the expected files are written with.
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousCurrent = QDir::currentPath();
    // Text runs write temp.info and temp.csv into the current folder.
    QDir::setCurrent(m_dir->path());
    m_programDir = m_dir->filePath(u"program"_s);
    QDir().mkpath(m_programDir);
    // The fakes outlive single tests, so their queues and records are emptied here.
    m_fakes.fileDialog.answers.clear();
    m_fakes.messageBox.shown.clear();
    m_fakes.processStarter.starts.clear();
}

void TestForm1::cleanup()
{
    // The form goes first, then the current folder leaves the temporary folder, and only then is
    // the folder removed.
    m_form.reset();
    QDir::setCurrent(m_previousCurrent);
    m_dir.reset();
    // fileOpenUnderDecimalComma sets a German default, which must not leak into later tests.
    QLocale::setDefault(QLocale::c());
}

Form1 &TestForm1::form()
{
    // The form is built over fakes that report m_programDir as the program's folder.
    if (!m_form)
        m_form = std::make_unique<Form1>(m_fakes.platform(m_programDir));
    return *m_form;
}

// Each row pins a control's rect relative to its named parent. Value boxes sit in columns at x
// 160, 408 and 656, with rows 16 pixels apart from y 32. For example Text1_7 sits at 32 + 7 × 16 =
// 144.
void TestForm1::geometry_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QRect>("rect");

    const QString client = u"ClientArea"_s;
    QTest::newRow("Text3") << "Text3" << client << QRect(8, 8, 577, 137);
    QTest::newRow("Text6") << "Text6" << client << QRect(8, 147, 577, 24);
    QTest::newRow("Image1") << "Image1" << client << QRect(592, 0, 161, 174);
    QTest::newRow("Line1") << "Line1" << client << QRect(0, 0, 768, 1);
    QTest::newRow("Line2") << "Line2" << client << QRect(0, 176, 768, 1);
    QTest::newRow("Frame2") << "Frame2" << client << QRect(8, 184, 753, 169);
    QTest::newRow("Frame3") << "Frame3" << client << QRect(8, 360, 753, 137);
    QTest::newRow("Frame1") << "Frame1" << client << QRect(8, 504, 753, 257);
    QTest::newRow("MSChart1") << "MSChart1"
                              << "Frame1" << QRect(8, 16, 737, 225);
    QTest::newRow("Command1") << "Command1" << client << QRect(8, 768, 33, 17);
    QTest::newRow("Text7") << "Text7" << client << QRect(48, 768, 569, 17);
    QTest::newRow("Text2") << "Text2" << client << QRect(624, 768, 49, 19);
    QTest::newRow("HScroll1") << "HScroll1" << client << QRect(680, 768, 81, 25);
    QTest::newRow("Option1 0") << "Option1_0"
                               << "Frame2" << QRect(8, 32, 17, 17);
    QTest::newRow("Label1 0") << "Label1_0"
                              << "Frame2" << QRect(32, 32, 89, 17);
    QTest::newRow("Text1 0") << "Text1_0"
                             << "Frame2" << QRect(160, 32, 49, 19);
    QTest::newRow("Label2 0") << "Label2_0"
                              << "Frame2" << QRect(216, 32, 25, 17);
    // Column 1 of Frame2 holds channels 0 to 7, column 2 starts at 8 and column 3 at 16.
    QTest::newRow("Text1 7, last of column 1") << "Text1_7"
                                               << "Frame2" << QRect(160, 144, 49, 19);
    QTest::newRow("Text1 8, column 2") << "Text1_8"
                                       << "Frame2" << QRect(408, 32, 49, 19);
    QTest::newRow("Text1 15") << "Text1_15"
                              << "Frame2" << QRect(408, 144, 49, 19);
    QTest::newRow("Text1 16, column 3") << "Text1_16"
                                        << "Frame2" << QRect(656, 32, 49, 19);
    QTest::newRow("Text1 18") << "Text1_18"
                              << "Frame2" << QRect(656, 64, 49, 19);
    QTest::newRow("Option1 19") << "Option1_19"
                                << "Frame3" << QRect(8, 32, 17, 17);
    // In Frame3, channel 19 is at y 32, so 21 falls at 64.
    QTest::newRow("Text1 21") << "Text1_21"
                              << "Frame3" << QRect(160, 64, 49, 19);
    // y 80 is left empty, so 22 lands at 96 and 23 at 112.
    QTest::newRow("Text1 22 after the empty row") << "Text1_22"
                                                  << "Frame3" << QRect(160, 96, 49, 19);
    QTest::newRow("Text1 23") << "Text1_23"
                              << "Frame3" << QRect(160, 112, 49, 19);
    QTest::newRow("Text1 24") << "Text1_24"
                              << "Frame3" << QRect(408, 32, 49, 19);
    QTest::newRow("Label2 29") << "Label2_29"
                               << "Frame3" << QRect(464, 112, 25, 17);
    QTest::newRow("Text1 30") << "Text1_30"
                              << "Frame3" << QRect(656, 32, 49, 19);
    QTest::newRow("Text1 34") << "Text1_34"
                              << "Frame3" << QRect(656, 96, 49, 19);
}

void TestForm1::geometry()
{
    QFETCH(QString, name);
    QFETCH(QString, parentName);
    QFETCH(QRect, rect);

    auto *widget = child<QWidget>(name);
    QVERIFY2(widget, qPrintable(name));
    // geometry() is relative to the parent, so the parent's name is checked before the rect means
    // anything.
    QCOMPARE(widget->parentWidget()->objectName(), parentName);
    QCOMPARE(widget->geometry(), rect);
}

void TestForm1::labelWidths()
{
    // One width per channel, 35 in all, matching ChannelCount.
    const int widths[ChannelCount]
            = {89,  89,  73,  113, 121, 113, 113, 113, 113, 113, 113, 113, 113, 105, 121, 113, 113, 113,
               113, 113, 113, 121, 121, 113, 113, 121, 121, 121, 121, 121, 121, 121, 121, 121, 121};
    for (int i = 0; i < ChannelCount; ++i)
        QCOMPARE(child<QLabel>(u"Label1_"_s + QString::number(i))->width(), widths[i]);
}

void TestForm1::fixedWindow()
{
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    // The layout is fixed at 768 x 798, and equal minimum and maximum sizes keep the window from
    // being resized.
    QCOMPARE(form().centralWidget()->size(), QSize(768, 798));
    QCOMPARE(form().minimumSize(), form().maximumSize());
    QCOMPARE(form().windowTitle(), u"VORNAK CW Telemetry Decoder"_s);
    const Qt::WindowFlags flags = form().windowFlags();
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(!form().windowIcon().isNull());
    // The window background is the light grey (240, 240, 240) that the other pixel tests also
    // expect.
    QCOMPARE(form().centralWidget()->palette().color(QPalette::Window), QColor(240, 240, 240));
}

void TestForm1::startState()
{
    for (const char *name : {"Text6", "Text7", "Text2"})
        QVERIFY(child<QLineEdit>(QString::fromLatin1(name))->text().isEmpty());
    QVERIFY(child<QPlainTextEdit>(u"Text3"_s)->toPlainText().isEmpty());
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    QVERIFY(!scroll->isEnabled());
    // Frames are numbered from 1, so with no run the disabled bar rests at its minimum of 1.
    QCOMPARE(scroll->value(), 1);
    QCOMPARE(scroll->minimum(), 1);
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"Graph"_s);
    // One button in each group box starts checked: 0 in Frame2 and 19 in Frame3.
    QVERIFY(option1(0)->isChecked());
    QVERIFY(option1(19)->isChecked());
    // Labels are padded with blanks, so the texts are compared exactly, padding included.
    QCOMPARE(child<QLabel>(u"Label1_14"_s)->text(), u"Battery Mode        "_s);
    QVERIFY(child<QLabel>(u"Label2_21"_s)->text().isEmpty());
    QCOMPARE(child<QLabel>(u"Label2_30"_s)->text(), u"\u00B0C"_s);
    QVERIFY(child<QPushButton>(u"Command1"_s)->isVisibleTo(&form()));
    QVERIFY(!child<QLabel>(u"Picture2"_s)->isVisibleTo(&form()));
    QVERIFY(child<QLineEdit>(u"Text6"_s)->isReadOnly());
    QVERIFY(!child<QLineEdit>(u"Text7"_s)->isReadOnly());
    // Without conf.ini, screenshots go to the program folder with a closing slash.
    QCOMPARE(form().session().ImagePath(), m_programDir + u'/');
}

// Pins the menu bar's four menus, the six File entries and the four Options entries, their names
// and object names, and which entries start disabled.
void TestForm1::menus()
{
    QMenuBar *bar = form().menuBar();
    const QList<QAction *> top = bar->actions();
    QCOMPARE(top.size(), 4);
    QCOMPARE(top[0]->text(), u"File"_s);
    QCOMPARE(top[1]->text(), u"Options"_s);
    QCOMPARE(top[2]->text(), u"Info"_s);
    QCOMPARE(top[3]->text(), u"History"_s);
    const QList<QAction *> file = top[0]->menu()->actions();
    QCOMPARE(file.size(), 6);
    QCOMPARE(file[0]->text(), u"Open"_s);
    QCOMPARE(file[1]->text(), u"Save recording as text..."_s);
    QCOMPARE(file[2]->text(), u"Waterfall of the recording..."_s);
    QCOMPARE(file[3]->text(), u"Listen..."_s);
    QCOMPARE(file[4]->text(), u"Stop listening"_s);
    QCOMPARE(file[5]->text(), u"Exit"_s);
    // There is no recording's text to save or picture to show before one is
    // read, and nothing to stop before listening starts.
    QVERIFY(!file[1]->isEnabled());
    QVERIFY(!file[2]->isEnabled());
    QVERIFY(!file[4]->isEnabled());
    const QList<QAction *> options = top[1]->menu()->actions();
    QCOMPARE(options.size(), 4);
    // The fourth Options entry is found by its object name only, not by its text.
    QCOMPARE(options[3]->objectName(), u"MnuRecordingStart"_s);
    QCOMPARE(options[0]->text(), u"Scan text for frames"_s);
    QCOMPARE(options[0]->objectName(), u"MnuScan"_s);
    QCOMPARE(options[1]->text(), u"Take uncertain frames from recordings"_s);
    QCOMPARE(options[1]->objectName(), u"MnuUncertain"_s);
    // Both scan options start unchecked, matching the session's Off scan mode and takeUncertain
    // being false.
    for (QAction *option : options.first(2)) {
        QVERIFY(option->isCheckable());
        QVERIFY(!option->isChecked());
    }
    // Nothing to list before a recording with uncertain frames is read.
    QCOMPARE(options[2]->objectName(), u"MnuUncertainList"_s);
    QVERIFY(!options[2]->isEnabled());
    QCOMPARE(form().session().scanMode(), ScanMode::Off);
    QVERIFY(!form().session().takeUncertain());
    // Each action listed here is enabled at start and has no keyboard shortcut.
    for (QAction *action : {top[0], top[1], top[2], file[0], file[3], file[5], options[0], options[1]}) {
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY(action->isEnabled());
    }
}

void TestForm1::configTurnsScanOn_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<bool>("on");
    QTest::newRow("YES") << QByteArray("SCAN=YES\r\n") << true;
    QTest::newRow("NO") << QByteArray("SCAN=NO\r\n") << false;
    QTest::newRow("not there") << QByteArray("SCREENSHOT=YES\r\n") << false;
}

// conf.ini must be written before the first call to form(), which happens inside scanAction(),
// because the form reads it when it is built.
void TestForm1::configTurnsScanOn()
{
    QFETCH(QByteArray, conf);
    QFETCH(bool, on);
    QFile file(m_programDir + u"/conf.ini"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(conf);
    file.close();
    QCOMPARE(scanAction()->isChecked(), on);
    // The menu check and the session's mode are compared together, so they cannot drift apart.
    QCOMPARE(form().session().scanMode(), on ? ScanMode::On : ScanMode::Off);
    // Start-up runs nothing.
    QCOMPARE(form().session().store().FrameCount(), 0);
    QVERIFY(!QFile::exists(u"temp.info"_s));

    // A pass on one line: frames at once with scan mode on.
    typeFrames(ReadText(Data + u"/scan/multimon-ng.txt"_s));
    // The fixture's two frames sit inside longer lines, so only scan mode finds them.
    QCOMPARE(form().session().store().FrameCount(), on ? 2 : 0);
}

// With a file open, the scan toggle reads the file again and decodes it in the new mode. While
// scan mode is off, the status line carries a hint that counts the frames found inside longer
// lines.
void TestForm1::scanToggleRereadsFile()
{
    const QString log = copyFixture(u"scan/multimon-ng.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    auto *text7 = child<QLineEdit>(u"Text7"_s);
    auto *text2 = child<QLineEdit>(u"Text2"_s);
    const QString hint
            = u"0 frames on lines of their own; 2 inside longer lines: Options > Scan text for frames"_s;
    // Scan is off, so the two frames inside longer lines are counted for the hint but not decoded.
    QCOMPARE(form().session().store().FrameCount(), 0);
    // Too long for the line: the path gives way, the note stays whole.
    QCOMPARE(text7->toolTip(), log + u"  ("_s + hint + u')');
    QVERIFY2(text7->text().endsWith(u"  ("_s + hint + u')'), qPrintable(text7->text()));
    QCOMPARE(text2->text(), u"#0 / 0"_s);

    // Turning scan on decodes the two frames, drops the hint from the status line, and gives the
    // readout a tool tip naming where the frame was found.
    scanAction()->trigger();
    QVERIFY(scanAction()->isChecked());
    QCOMPARE(form().session().scanMode(), ScanMode::On);
    QCOMPARE(form().session().store().FrameCount(), 2);
    QCOMPARE(text7->text(), log);
    QCOMPARE(text2->text(), u"#1 / 2"_s);
    QCOMPARE(child<QLineEdit>(u"Text6"_s)->text(),
             u"HIHI BB AB 63 45 5D 1D 3F D6 4C 0C CA DC 92 7C 51 EE 3E 41 60 7D 1F 8D 1B"_s);
    QVERIFY2(text2->toolTip().startsWith(u"Found inside line 2: HIHI BBAB63"_s),
             qPrintable(text2->toolTip()));
    // The run wrote its report beside the log, from the file read again.
    QVERIFY(ReadAll(m_dir->filePath(u"pass.info"_s)).startsWith("HIHI BB AB 63"));

    // Turning scan off again returns to zero frames and restores the hint. The readout tip is
    // cleared, and no message box appears.
    scanAction()->trigger();
    QCOMPARE(form().session().store().FrameCount(), 0);
    QCOMPARE(text7->toolTip(), log + u"  ("_s + hint + u')');
    QVERIFY2(text7->text().endsWith(u"  ("_s + hint + u')'), qPrintable(text7->text()));
    QCOMPARE(text2->toolTip(), QString());
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
}

void TestForm1::scanToggleRedecodesText()
{
    // Text after a file: the text is decoded again, not the file.
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    typeFrames(ReadText(Data + u"/scan/by-ear.txt"_s));
    // With scan off, the typed text gives two frames on lines of their own.
    QCOMPARE(form().session().store().FrameCount(), 2);

    scanAction()->trigger();
    // Scan on finds two more inside longer lines, giving four. The source stays the input box,
    // called temp.txt.
    QCOMPARE(form().session().store().FrameCount(), 4);
    QCOMPARE(form().session().TelemetryPath(), u"temp.txt"_s);
    auto *text2 = child<QLineEdit>(u"Text2"_s);
    QVERIFY2(text2->toolTip().startsWith(u"Found inside line "_s), qPrintable(text2->toolTip()));

    // The tool tip follows the frame on view: frame 3 stands on a line of its own.
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    // The tool tip is recomputed for each frame shown, so it is empty for frame 3 and returns for
    // frame 2.
    scroll->setValue(3);
    QCOMPARE(text2->text(), u"#3 / 4"_s);
    QCOMPARE(text2->toolTip(), QString());
    scroll->setValue(2);
    QVERIFY2(text2->toolTip().startsWith(u"Found inside line "_s), qPrintable(text2->toolTip()));

    // Typing on with scan mode on keeps finding them.
    auto *text3 = child<QPlainTextEdit>(u"Text3"_s);
    // Ctrl+End, Return and a few characters add a new line without a full frame. Each key decodes
    // again and still finds the same four.
    QTest::keyClick(text3, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(text3, Qt::Key_Return);
    QTest::keyClicks(text3, u"hihi 00"_s);
    QCOMPARE(form().session().store().FrameCount(), 4);
}

// With nothing decoded yet, the toggle only changes the mode: no run happens and no temp file is
// written.
void TestForm1::scanToggleBeforeAnyRun()
{
    scanAction()->trigger();
    QCOMPARE(form().session().scanMode(), ScanMode::On);
    QCOMPARE(form().session().store().FrameCount(), 0);
    QVERIFY(child<QLineEdit>(u"Text2"_s)->text().isEmpty());
    QVERIFY(!QFile::exists(u"temp.info"_s));
    QVERIFY(!QFile::exists(u"temp.csv"_s));
}

// The frames on view stay those of the old mode, so the mark and the mode
// must say so too.
void TestForm1::scanToggleWhenTheFileIsGone()
{
    // The file is deleted after it is opened, so the reread that the toggle starts must fail.
    const QString log = copyFixture(u"scan/multimon-ng.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    QVERIFY(QFile::remove(log));

    scanAction()->trigger();
    // A failed reread shows one message, leaves the menu unchecked and keeps the mode Off,
    // matching the zero frames still shown.
    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    QVERIFY(!scanAction()->isChecked());
    QCOMPARE(form().session().scanMode(), ScanMode::Off);
    QCOMPARE(form().session().store().FrameCount(), 0);
}

// A lower-case "no", LF line ends and a leading comment line, as a file written on Linux might
// have. The button is hidden and the image path is taken as written.
void TestForm1::configHidesButton()
{
    QFile conf(m_programDir + u"/conf.ini"_s);
    QVERIFY(conf.open(QIODevice::WriteOnly));
    conf.write("# written on Linux\nSCREENSHOT=no\nIMAGE_PATH=/srv/Shots/\n");
    conf.close();
    QVERIFY(!child<QPushButton>(u"Command1"_s)->isVisibleTo(&form()));
    QCOMPARE(form().session().ImagePath(), u"/srv/Shots/"_s);
    // conf.ini was found beside the program, so the session reports that path.
    QCOMPARE(form().session().ConfigPath(), m_programDir + u"/conf.ini"_s);
}

// 46 hex digits give 23 bytes. Text6 shows them after HIHI as 23 pairs.
void TestForm1::typingFrameKeyByKey()
{
    auto *text3 = child<QPlainTextEdit>(u"Text3"_s);
    const QString digits = u"a53cf01122330480124010010a647080992080817f00ff"_s;
    for (int i = 0; i < digits.size(); ++i) {
        QTest::keyClick(text3, digits[i].toLatin1());
        // Each key decodes again, and the frame only appears once the 46th digit, i == 45, is
        // typed.
        QCOMPARE(form().session().store().FrameCount(), i == 45 ? 1 : 0);
        // A blank typed after the 21st digit does not stop the frame from being found once the
        // rest is typed.
        if (i == 20) {
            QTest::keyClick(text3, Qt::Key_Space);
            QCOMPARE(form().session().store().FrameCount(), 0);
        }
    }
    QCOMPARE(child<QLineEdit>(u"Text6"_s)->text(),
             u"HIHI A5 3C F0 11 22 33 04 80 12 40 10 01 0A 64 70 80 99 20 80 81 7F 00 FF"_s);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 1"_s);
    QCOMPARE(form().session().TelemetryPath(), u"temp.txt"_s);
    // The input box's report goes to temp.info and matches the file expected for the same frame
    // from a log.
    QCOMPARE(ReadAll(u"temp.info"_s), ReadAll(Data + u"/expected/pass.info"_s));
    // A 47th digit spoils the frame, so the count drops back to zero.
    QTest::keyClick(text3, 'e');
    QCOMPARE(form().session().store().FrameCount(), 0);
}

void TestForm1::pastedText_data()
{
    QTest::addColumn<QString>("separator");
    QTest::newRow("CR LF") << u"\r\n"_s;
    QTest::newRow("LF") << u"\n"_s;
}

void TestForm1::pastedText()
{
    QFETCH(QString, separator);
    auto *text3 = child<QPlainTextEdit>(u"Text3"_s);
    // Three frames, joined by the row's separator and followed by a line that is not a frame. The
    // non-frame line is ignored under either separator.
    text3->insertPlainText(NumberedFrames(1, 3).replace(u"\n"_s, separator) + separator + u"73"_s);
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
}

// Each fixture appears twice, with and without scan mode, giving 14 rows.
void TestForm1::sameFilesAsTheBatchDecoder_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<bool>("scan");
    for (const char *fixture : {"pass-crlf.txt", "pass-utf16.txt", "pass-nul.txt", "noframe.txt",
                                "near-misses.txt", "cut-short.txt", "scan/multimon-ng.txt"}) {
        QTest::addRow("%s", fixture) << fixture << false;
        QTest::addRow("%s, scan mode", fixture) << fixture << true;
    }
}

// The window and vornak-decode once had a flow each, kept in step only by the
// golden files; now both run one session, and this keeps it so.
void TestForm1::sameFilesAsTheBatchDecoder()
{
    QFETCH(QString, fixture);
    QFETCH(bool, scan);
    const QString log = copyFixture(fixture, u"pass.log"_s);
    // This local shadows the helper of the same name, with the same lookup.
    QAction *scanAction = child<QAction>(u"MnuScan"_s);
    QVERIFY(scanAction);
    // The toggle is triggered only when the mode differs. Before any run it does nothing but
    // switch the mode.
    if (scanAction->isChecked() != scan)
        scanAction->trigger();
    m_fakes.fileDialog.answers << log;
    form().MenuFileOpen_Click();
    QCOMPARE(form().session().TelemetryPath(), log);

    // A folder of its own, so the batch decoder writes pass.info and pass.csv beside its own copy.
    QTemporaryDir batch;
    const QString batchLog = CopyFixture(fixture, batch.path(), u"pass.log"_s);
    QProcess process;
    // VORNAK_DECODE is given at build time. --scan asks for the same mode the menu sets.
    process.start(QStringLiteral(VORNAK_DECODE),
                  scan ? QStringList{u"--scan"_s, batchLog} : QStringList{batchLog});
    // Waits up to 60 s before failing.
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 0);
    // Both outputs must exist, be non-empty and match the batch decoder's byte for byte.
    for (const QString &output : {u"pass.info"_s, u"pass.csv"_s}) {
        const QByteArray window = ReadAll(m_dir->filePath(output));
        QVERIFY(!window.isEmpty());
        QCOMPARE(window, ReadAll(batch.filePath(output)));
    }
}

void TestForm1::fileOpen()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    m_fakes.fileDialog.answers << log;
    form().MenuFileOpen_Click();

    // The dialog's filter text is recorded by the fake, so its first entry can be checked.
    QVERIFY(m_fakes.fileDialog.lastFilter.startsWith(u"Logs and Recordings (*.txt *.log "_s));
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(form().session().TelemetryPath(), log);
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), log);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
    // Under the C locale, channel 21 shows a '.' decimal.
    QCOMPARE(text1(21)->text(), u"143.5"_s);
    QVERIFY(child<QScrollBar>(u"HScroll1"_s)->isEnabled());
    // The same bytes as the batch decoder writes for this log.
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));

    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    // A single step moves from frame 1 to 2, and a page step from 2 to 3.
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    scroll->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#3 / 3"_s);
    // pass.info is rewritten for the frame on view, while pass.csv stays the same as frames are
    // stepped through.
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
}

void TestForm1::fileOpenUnderDecimalComma()
{
    // Set before the form is built, so both the boxes and the files use the comma.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    form().openTelemetryFile(copyFixture(u"pass-lf.txt"_s, u"pass.txt"_s));
    QCOMPARE(text1(21)->text(), u"143,5"_s);
    // 8193 shows no group separator under this locale.
    QCOMPARE(text1(19)->text(), u"8193"_s);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass-comma.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass-comma.csv"_s));
}

void TestForm1::cancelledFileOpen()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    // Boxes 4 and 34 are kept across the cancel and compared afterwards.
    const QString box4 = text1(4)->text();
    const QString box34 = text1(34)->text();
    QVERIFY(!text1(0)->text().isEmpty());

    form().MenuFileOpen_Click(); // no answer queued: the user cancels
    // A cancelled dialog clears the path, the status line and boxes 0 to 3. The decoded frames
    // stay.
    QVERIFY(form().session().TelemetryPath().isEmpty());
    QVERIFY(child<QLineEdit>(u"Text7"_s)->text().isEmpty());
    for (int i = 0; i < 4; ++i)
        QVERIFY(text1(i)->text().isEmpty());
    QCOMPARE(text1(4)->text(), box4);
    QCOMPARE(text1(34)->text(), box34);
    QCOMPARE(form().session().store().FrameCount(), 3);

    // The next frame shown writes both files beside the log, none elsewhere.
    QFile::remove(m_dir->filePath(u"pass.csv"_s));
    child<QScrollBar>(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/pass-frame3.info"_s));
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.csv"_s)), ReadAll(Data + u"/expected/pass.csv"_s));
    // With no path set, the output must not get an empty base name such as .csv.
    QVERIFY(!QFile::exists(m_dir->filePath(u".csv"_s)));
    QVERIFY(!QFile::exists(m_dir->filePath(u"temp.csv"_s)));
}

// Three ways a chosen file cannot be read. Each row expects the message to name both the path and
// its reason.
void TestForm1::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << u"missing.log"_s << u"No such file"_s;
    QTest::newRow("folder") << u"folder.log"_s << u"it is a folder"_s;
    // Its 46-byte stretches were frames.
    QTest::newRow("binary") << u"binary.log"_s << u"it is not a text file"_s;
}

void TestForm1::unreadableFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    // Every row creates all three bad files, though only the row's own one is opened.
    QDir(m_dir->path()).mkdir(u"folder.log"_s);
    QFile binary(m_dir->filePath(u"binary.log"_s));
    QVERIFY(binary.open(QIODevice::WriteOnly));
    // Binary header bytes and NULs, followed by a well-formed frame line. Only recognising the
    // file as non-text keeps that frame from being decoded.
    binary.write("\x7F"
                 "ELF\x02\x01\x01"
                 + QByteArray(9, '\0') + NumberedFrame(1).toLatin1() + '\n');
    binary.close();
    // A good file is opened first, so the test can check that the failed open leaves its results
    // alone.
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    const QByteArray report = ReadAll(m_dir->filePath(u"pass.info"_s));

    const QString path = m_dir->filePath(name);
    m_fakes.fileDialog.answers << path;
    form().MenuFileOpen_Click();
    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    QVERIFY2(m_fakes.messageBox.shown[0].text.contains(path)
                     && m_fakes.messageBox.shown[0].text.contains(reason),
             qPrintable(m_fakes.messageBox.shown[0].text));
    // The earlier file's frames, path, frame text and report all stay as they were.
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(form().session().TelemetryPath(), m_dir->filePath(u"pass.log"_s));
    QCOMPARE(child<QLineEdit>(u"Text6"_s)->text().left(7), u"HIHI A5"_s);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), report);
    // No report is written beside the path that could not be read.
    QVERIFY(!QFile::exists(ReportPathFor(path)));
}

// A run shrinking under the position clamps the readout in two steps: the total changes first and
// the position follows.
void TestForm1::nestedReadoutWhenRunShrinks()
{
    typeFrames(NumberedFrames(1, 10));
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    scroll->setValue(8);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#8 / 10"_s);

    QSignalSpy readouts(child<QLineEdit>(u"Text2"_s), &QLineEdit::textChanged);
    typeFrames(NumberedFrames(101, 103));
    QCOMPARE(readouts.size(), 2);
    // The first change pairs the old position 8 with the new total 3.
    QCOMPARE(readouts[0][0].toString(), u"#8 / 3"_s);
    QCOMPARE(readouts[1][0].toString(), u"#3 / 3"_s);
    QCOMPARE(scroll->value(), 3);
    // Channel 20's box shows the frame's own number, so the third frame of 101 to 103 reads 103.
    QCOMPARE(text1(20)->text(), u"103"_s);
}

// Position 2 still exists in the five-frame run, so it is kept and shows frame 52.
void TestForm1::positionKeptWhenFrameExists()
{
    typeFrames(NumberedFrames(1, 10));
    child<QScrollBar>(u"HScroll1"_s)->setValue(2);
    typeFrames(NumberedFrames(51, 55));
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#2 / 5"_s);
    QCOMPARE(text1(20)->text(), u"52"_s);
}

void TestForm1::fileOpenStartsInLastFolder()
{
    const QString folder = m_dir->filePath(u"logs"_s);
    QVERIFY(QDir().mkpath(folder));
    const QString log = CopyFixture(u"pass-crlf.txt"_s, folder, u"one.log"_s);
    m_fakes.fileDialog.answers << log;
    form().MenuFileOpen_Click();
    // The first dialog gets no starting folder.
    QCOMPARE(m_fakes.fileDialog.lastFolder, QString());
    QCOMPARE(form().session().TelemetryPath(), log);

    m_fakes.fileDialog.answers << QString();
    form().MenuFileOpen_Click();
    // After a successful open from logs, the next dialog starts there.
    QCOMPARE(m_fakes.fileDialog.lastFolder, folder);

    // A file that could not be read leaves the folder as it was.
    m_fakes.fileDialog.answers << m_dir->filePath(u"missing.log"_s) << QString();
    // The first click opens a missing file and fails. The second cancels, and the fake records the
    // folder it was shown.
    form().MenuFileOpen_Click();
    form().MenuFileOpen_Click();
    QCOMPARE(m_fakes.fileDialog.lastFolder, folder);

    // A file opened otherwise (dropped, named on the command line) counts too.
    QVERIFY(form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"two.log"_s)));
    m_fakes.fileDialog.answers << QString();
    form().MenuFileOpen_Click();
    QCOMPARE(m_fakes.fileDialog.lastFolder, m_dir->path());
}

void TestForm1::fileOpenKeepsTheLastFilter()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    form().MenuFileOpen_Click(); // cancelled
    // An empty filter shown means the dialog starts on its first entry.
    QCOMPARE(m_fakes.fileDialog.lastFilterShown, QString()); // the dialog's first entry
    // The third entry of the ";;"-separated filter list.
    const QString recordings = m_fakes.fileDialog.lastFilter.split(u";;"_s).at(2);
    m_fakes.fileDialog.openFilterChosen = recordings;
    m_fakes.fileDialog.answers << log;
    form().MenuFileOpen_Click();
    // Nothing is chosen on the third open, so the filter shown must come from the successful
    // second open.
    m_fakes.fileDialog.openFilterChosen.clear();
    form().MenuFileOpen_Click();
    QCOMPARE(m_fakes.fileDialog.lastFilterShown, recordings);
}

// A run without a frame clears the scroll bar, readout, frame text and boxes, and writes a
// header-only CSV and a title-only report.
void TestForm1::runWithoutFrame()
{
    typeFrames(NumberedFrames(1, 4));
    typeFrames(u"VVV DE VORNAK"_s);
    QCOMPARE(form().session().store().FrameCount(), 0);
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    QVERIFY(!scroll->isEnabled());
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#0 / 0"_s);
    QVERIFY(child<QLineEdit>(u"Text6"_s)->text().isEmpty());
    for (int i = 0; i < ChannelCount; ++i)
        QVERIFY(text1(i)->text().isEmpty());
    QCOMPARE(ReadAll(u"temp.csv"_s), ReadAll(Data + u"/expected/header-only.csv"_s));
    QCOMPARE(ReadAll(u"temp.info"_s), TitleBlock());
    // The chart keeps the points of the run before, grey and under a note.
    auto *chart = child<ChannelChart>(u"MSChart1"_s);
    QCOMPARE(chart->pointCount(), 4);
    QVERIFY(chart->showsEarlierRun());
    QVERIFY(chart->noteText().contains(u"previous run"_s));
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), u"input box: no frame found"_s);
    // The greyed earlier points have no pixel in the line colour.
    QCOMPARE(lineColourPixels(chart->image()), 0);

    typeFrames(NumberedFrames(1, 2));
    QVERIFY(scroll->isEnabled());
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 2"_s);
    QVERIFY(!chart->showsEarlierRun());
    QVERIFY(chart->noteText().isEmpty());
    // A new run with frames brings back the normal chart, with more than 20 line-coloured pixels.
    QVERIFY(lineColourPixels(chart->image()) > 20);
}

// A file with no frame says so, and the earlier run's points are marked as such.
void TestForm1::fileWithoutFrame()
{
    typeFrames(NumberedFrames(1, 4));
    const QString log = copyFixture(u"noframe.txt"_s, u"none.log"_s);
    QVERIFY(form().openTelemetryFile(log));
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#0 / 0"_s);
    // For a file the note follows the path after two blanks. The input box uses its own prefix
    // instead.
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), log + u"  (no frame found)"_s);
    auto *chart = child<ChannelChart>(u"MSChart1"_s);
    QCOMPARE(chart->pointCount(), 4);
    QVERIFY(chart->showsEarlierRun());
    QCOMPARE(lineColourPixels(chart->image()), 0);
}

void TestForm1::frame201()
{
    typeFrames(NumberedFrames(1, 201));
    // Only the first 200 frames are kept, and the status line counts the one dropped.
    QCOMPARE(form().session().store().FrameCount(), 200);
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), u"input box: 1 frame beyond 200 skipped"_s);
    QCOMPARE(child<QScrollBar>(u"HScroll1"_s)->maximum(), 200);
    // Wider than its box, the readout shows its start, "#1 / 2..." and not "...1 / 200".
    child<QScrollBar>(u"HScroll1"_s)->setValue(200);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#200 / 200"_s);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->cursorPosition(), 0);
    // A run within the limit clears the note.
    typeFrames(NumberedFrames(1, 20));
    QVERIFY(child<QLineEdit>(u"Text7"_s)->text().isEmpty());
}

void TestForm1::unwritableOutput()
{
    // A folder named temp.info blocks the report from being written.
    QVERIFY(QDir(m_dir->path()).mkdir(u"temp.info"_s));
    typeFrames(NumberedFrame(5));
    // The value is still shown, and the failure is reported in the status line instead of a
    // message box.
    QCOMPARE(text1(20)->text(), u"5"_s);
    const QString status = child<QLineEdit>(u"Text7"_s)->text();
    QVERIFY2(status.contains(u"temp.info"_s), qPrintable(status));
    QVERIFY2(status.contains(u"Cannot write"_s), qPrintable(status));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    // The CSV does not depend on the report.
    QVERIFY(ReadAll(u"temp.csv"_s).startsWith("Spin Period"));

    // Once the folder is gone, the next run writes the report and clears the status.
    QVERIFY(QDir(m_dir->path()).rmdir(u"temp.info"_s));
    typeFrames(NumberedFrame(6));
    QVERIFY(child<QLineEdit>(u"Text7"_s)->text().isEmpty());
    QVERIFY(QFile::exists(u"temp.info"_s));
}

// One key in the input box replaced temp.csv in the current folder, the
// user's home when started from the desktop's menu.
void TestForm1::foreignTempCsvIsLeftAlone()
{
    // Contents that this program does not write, placed as temp.csv before the run.
    const QByteArray foreign = "Date;Amount\r\n2026-12-01;12.50\r\n";
    {
        QFile file(u"temp.csv"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(foreign);
    }
    typeFrames(NumberedFrame(5));
    QCOMPARE(text1(20)->text(), u"5"_s);
    const QString status = child<QLineEdit>(u"Text7"_s)->text();
    QVERIFY2(status.contains(u"temp.csv: it holds something this program did not write"_s),
             qPrintable(status));
    // The file is left byte for byte as it was, while the report is still written.
    QCOMPARE(ReadAll(u"temp.csv"_s), foreign);
    QCOMPARE(ReadAll(u"temp.info"_s).left(4), QByteArray("HIHI"));
}

// Opening beacon.csv once replaced the log with its own channel CSV, and so
// did a cancelled File/Open followed by a step.
void TestForm1::sourceNamedLikeAnOutput()
{
    // A log named beacon.csv has the same name as the CSV that a log named beacon would produce.
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"beacon.csv"_s);
    const QByteArray original = ReadAll(log);
    form().openTelemetryFile(log);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
    const QString status = child<QLineEdit>(u"Text7"_s)->text();
    // The status names the log and says it is a telemetry log, without a message box.
    QVERIFY2(status.contains(log) && status.contains(u"telemetry log"_s), qPrintable(status));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    QCOMPARE(ReadAll(log), original);
    QCOMPARE(ReadAll(m_dir->filePath(u"beacon.info"_s)), ReadAll(Data + u"/expected/pass.info"_s));

    // A cancelled open followed by a step must still leave the log untouched.
    m_fakes.fileDialog.answers << QString();
    form().MenuFileOpen_Click();
    child<QScrollBar>(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#2 / 3"_s);
    QCOMPARE(ReadAll(log), original);
}

void TestForm1::thumbDragShowsNothingUntilRelease()
{
    typeFrames(NumberedFrames(1, 5));
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    // While the thumb is held down, moving it changes only the slider position. The readout waits
    // for release.
    scroll->setSliderDown(true);
    scroll->setSliderPosition(4);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 5"_s);
    scroll->setSliderDown(false);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#4 / 5"_s);
    QCOMPARE(text1(20)->text(), u"4"_s);
}

void TestForm1::fileVanishesWhileDialogIsOpen()
{
    typeFrames(NumberedFrames(1, 2));
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    m_fakes.fileDialog.answers << log;
    // The fake runs this while the dialog is open, so the file is gone by the time it is read.
    m_fakes.fileDialog.whileOpen = [log] {
        QFile::remove(log);
    };
    form().MenuFileOpen_Click();
    // Cleared so later dialogs in this test do not delete files.
    m_fakes.fileDialog.whileOpen = nullptr;

    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
    QVERIFY(m_fakes.messageBox.shown[0].text.contains(log));
    // The failed open leaves the typed run and its source, temp.txt, in place.
    QCOMPARE(form().session().store().FrameCount(), 2);
    QCOMPARE(form().session().TelemetryPath(), u"temp.txt"_s);
    // The window goes on working.
    typeFrames(NumberedFrames(1, 3));
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
}

void TestForm1::csvReplacedWhileRunning()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    const QString csv = m_dir->filePath(u"pass.csv"_s);
    // Another program puts a folder where the CSV was.
    QVERIFY(QFile::remove(csv));
    QVERIFY(QDir().mkdir(csv));
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    const QString status = child<QLineEdit>(u"Text7"_s)->text();
    // The step still succeeds, and the status line names the CSV that could not be written.
    QVERIFY2(status.contains(csv), qPrintable(status));
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#2 / 3"_s);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)).left(10), QByteArray("HIHI 00 00"));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());

    // With the folder gone, the next step writes the CSV again and the status line returns to the
    // plain path.
    QVERIFY(QDir().rmdir(csv));
    scroll->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), log);
    QCOMPARE(ReadAll(csv), ReadAll(Data + u"/expected/pass.csv"_s));
}

// The first key after File/Open used to empty the status line.
void TestForm1::statusSurvivesTyping()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    auto *text3 = child<QPlainTextEdit>(u"Text3"_s);
    QTest::keyClick(text3, 'a');
    QCOMPARE(form().session().store().FrameCount(), 0);
    // The log's path and the input box's note are joined with "; ", so typing adds to the status
    // rather than replacing it.
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), log + u"; input box: no frame found"_s);
    text3->setPlainText(NumberedFrames(1, 201));
    QCOMPARE(child<QLineEdit>(u"Text7"_s)->text(), log + u"; input box: 1 frame beyond 200 skipped"_s);
}

void TestForm1::longPathGivesWayToTheNote_data()
{
    QTest::addColumn<QString>("fixture");
    // Empty in the second row, which checks only the file's own note.
    QTest::addColumn<QString>("typed"); // fixture typed into the input box afterwards, if any
    QTest::addColumn<QString>("note");
    QTest::newRow("the input box's scan hint")
            << u"pass-crlf.txt"_s << u"scan/multimon-ng.txt"_s
            << u"; input box: 0 frames on lines of their own; 2 inside longer lines: "
               "Options > Scan text for frames"_s;
    QTest::newRow("the file's own word") << u"noframe.txt"_s << QString() << u"  (no frame found)"_s;
}

// A path too long for the status line is shortened in its middle; the note
// after it stays whole and in sight.
void TestForm1::longPathGivesWayToTheNote()
{
    QFETCH(QString, fixture);
    QFETCH(QString, typed);
    QFETCH(QString, note);
    // Two 60-character folder names give a path too long for the status line.
    const QString folder = m_dir->filePath(QString(60, u'd') + u'/' + QString(60, u'e'));
    QVERIFY(QDir().mkpath(folder));
    const QString log = CopyFixture(fixture, folder, u"one.log"_s);
    QVERIFY(form().openTelemetryFile(log));
    if (!typed.isEmpty())
        typeFrames(ReadText(Data + u'/' + typed));

    auto *text7 = child<QLineEdit>(u"Text7"_s);
    const QString shown = text7->text();
    QVERIFY2(shown.endsWith(note), qPrintable(shown));
    // U+2026, the ellipsis, marks where the middle of the path was cut.
    QVERIFY2(shown.contains(u'\u2026'), qPrintable(shown));
    // The start of the path and the file name both survive the shortening.
    QVERIFY2(shown.startsWith(m_dir->path().left(4)) && shown.contains(u"one.log"_s), qPrintable(shown));
    QVERIFY(text7->fontMetrics().horizontalAdvance(shown) < text7->width());
    // The tool tip holds the full path and the note, uncut.
    QCOMPARE(text7->toolTip(), log + note);
}

// True when the whole of the box's text shows: with the cursor at its end,
// the text has not scrolled, and no ink comes within a pixel of the frame.
static bool showsWhole(QLineEdit *box, const QString &text, QString *why)
{
    // With the cursor at the end, a text that scrolled would have some position other than 0 at x
    // = 4.
    box->setText(text);
    box->setCursorPosition(int(text.size()));
    if (box->cursorPositionAt(QPoint(4, box->height() / 2)) != 0) {
        *why = text + u" scrolls in its box"_s;
        return false;
    }
    box->setCursorPosition(0);
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Row 3 at mid width is inside the frame and above any glyph, so it gives the box's ground
    // colour.
    const QColor ground = image.pixelColor(image.width() / 2, 3);
    // The inside of the frame: Qt clips the text 2 pixels short of it, so a
    // text that fills the box has ink in the 4 columns before the frame.
    const int right = image.width() - 1 - (box->hasFrame() ? 2 : 0);
    for (int x = right - 3; x <= right; ++x) {
        for (int y = 3; y < image.height() - 3; ++y) {
            if (image.pixelColor(x, y) != ground) {
                *why = u"%1 touches the border at x=%2"_s.arg(text).arg(x);
                return false;
            }
        }
    }
    return true;
}

void TestForm1::textsFitTheirBoxes_data()
{
    QTest::addColumn<QString>("box");
    // The channel column ties each pinned text to the formatter's own list of longest texts.
    QTest::addColumn<int>("channel"); // whose longest texts must include text; -1 for the readout
    QTest::addColumn<QString>("text");
    QTest::newRow("GAS-Z at its top") << u"Text1_22"_s << 22 << u"125000.0"_s;
    QTest::newRow("GAS-X at its top") << u"Text1_23"_s << 23 << u"125000.0"_s;
    QTest::newRow("UVC PASSIVE") << u"Text1_17"_s << 17 << u"PASSIVE"_s;
    QTest::newRow("battery current at its bottom") << u"Text1_25"_s << 25 << u"-2000.0"_s;
    QTest::newRow("spin period at its top") << u"Text1_19"_s << 19 << u"16383"_s;
    QTest::newRow("readout at the last of 200") << u"Text2"_s << -1 << u"#200 / 200"_s;
}

void TestForm1::textsFitTheirBoxes()
{
    QFETCH(QString, box);
    QFETCH(int, channel);
    QFETCH(QString, text);
    showActive();
    // The readout row, -1, has no channel list to check against.
    if (channel >= 0)
        QVERIFY(LongestDisplayStrings(channel, NumberFormat()).contains(text));
    auto *edit = child<QLineEdit>(box);
    QVERIFY(edit);
    // All the value boxes and the readout are 49 pixels wide.
    QCOMPARE(edit->size().width(), 49);
    QString why;
    QVERIFY2(showsWhole(edit, text, &why), qPrintable(why));
}

void TestForm1::everyValueFitsItsBox()
{
    showActive();
    for (int k = 0; k < ChannelCount; ++k) {
        // The widest of the longest texts, as the box's font draws them.
        const QFontMetrics metrics(text1(k)->font());
        QString widest;
        for (const QString &text : LongestDisplayStrings(k, NumberFormat())) {
            if (metrics.horizontalAdvance(text) > metrics.horizontalAdvance(widest))
                widest = text;
        }
        QString why;
        QVERIFY2(showsWhole(text1(k), widest, &why), qPrintable(u"channel %1: "_s.arg(k) + why));
    }
    // Only the boxes that need it give up size.
    QCOMPARE(text1(0)->font().pointSizeF(), 8.25);
}

void TestForm1::selectionSpansBothBoxes()
{
    typeFrames(NumberedFrames(1, 3));
    // The click at (8, 8) lands inside the 17 x 17 button.
    QTest::mouseClick(option1(3), Qt::LeftButton, {}, QPoint(8, 8));
    QVERIFY(option1(3)->isChecked());
    QTest::mouseClick(option1(25), Qt::LeftButton, {}, QPoint(8, 8));

    // Buttons in both group boxes are counted, and only 25 may be checked after clicking 3 and
    // then 25.
    int selected = 0;
    for (int i = 0; i < ChannelCount; ++i) {
        selected += option1(i)->isChecked();
        QCOMPARE(boxColour(i), i == 25 ? QColor(255, 255, 192) : QColor(255, 255, 255));
    }
    QCOMPARE(selected, 1);
    QVERIFY(option1(25)->isChecked());
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"Battery Current    "_s);
    // Channel 25 reads -2000.0 in each of the three frames.
    QCOMPARE(child<ChannelChart>(u"MSChart1"_s)->values(), QList<double>(3, -2000.0));
}

void TestForm1::chartFollowsRuns()
{
    auto *chart = child<ChannelChart>(u"MSChart1"_s);
    typeFrames(NumberedFrames(1, 10));
    QCOMPARE(chart->pointCount(), 10);
    // A new run replaces the chart's points rather than adding to them.
    typeFrames(NumberedFrames(1, 3));
    QCOMPARE(chart->pointCount(), 3);
    QCOMPARE(chart->labels(), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    // Spin words 0100, 0200, 0300: bit 8 is worth 128, bit 9 worth 64.
    QCOMPARE(chart->values(), QList<double>({128, 64, 192}));
    // QTRY_COMPARE processes events and retries until the series holds three points.
    QTRY_COMPARE(chart->series()->count(), 3);
    QCOMPARE(chart->series()->at(2), QPointF(3, 192));
}

void TestForm1::chart200Points()
{
    typeFrames(NumberedFrames(1, 200));
    auto *chart = child<ChannelChart>(u"MSChart1"_s);
    QCOMPARE(chart->pointCount(), 200);
    QCOMPARE(chart->labels().first(), u"1"_s);
    QCOMPARE(chart->labels().last(), u"200"_s);
    // Spin period, channel 19, is charted by default, so the last point equals frame 200's value
    // at index 19.
    QCOMPARE(chart->values().last(), form().session().store().Frames(200).Values[19]);
    QTRY_COMPARE(chart->series()->count(), 200);
}

void TestForm1::everyRunChartsSpinPeriod()
{
    typeFrames(NumberedFrames(1, 3));
    // Channel 25 is chosen by hand before the next run.
    option1(25)->setChecked(true);
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"Battery Current    "_s);
    // A new run puts the selection back on spin period, channel 19, and clears 25.
    typeFrames(NumberedFrames(1, 4));
    QVERIFY(option1(19)->isChecked());
    QVERIFY(!option1(25)->isChecked());
    QCOMPARE(boxColour(19), QColor(255, 255, 192));
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"Spin Period        "_s);
    QCOMPARE(child<ChannelChart>(u"MSChart1"_s)->pointCount(), 4);

    // The first run after the window opens leaves one selected button too.
    int selected = 0;
    for (int i = 0; i < ChannelCount; ++i)
        selected += option1(i)->isChecked();
    QCOMPARE(selected, 1);
}

void TestForm1::steppingLeavesChartAndHighlight()
{
    typeFrames(NumberedFrames(1, 5));
    // Channel 30 is chosen, then a step is taken.
    option1(30)->setChecked(true);
    const QList<double> values = child<ChannelChart>(u"MSChart1"_s)->values();
    child<QScrollBar>(u"HScroll1"_s)->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#2 / 5"_s);
    QVERIFY(option1(30)->isChecked());
    QCOMPARE(boxColour(30), QColor(255, 255, 192));
    // Stepping changes only the frame on view. The selection, highlight, chart points and title
    // stay.
    QCOMPARE(child<ChannelChart>(u"MSChart1"_s)->values(), values);
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"Structure Temp. 1   "_s);
}

void TestForm1::selectionBeforeAnyRun()
{
    // Choosing a channel before any run sets the title and highlight, but there are no points yet.
    option1(7)->setChecked(true);
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), u"GAS                "_s);
    QCOMPARE(boxColour(7), QColor(255, 255, 192));
    QCOMPARE(child<ChannelChart>(u"MSChart1"_s)->pointCount(), 0);
    QVERIFY(!option1(19)->isChecked());
}

// The chart's picture is offered beside the log, under the log's and the
// channel's names, and never written over the log on view.
void TestForm1::chartSavedBesideTheLogNeverOverIt()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    const QByteArray before = ReadAll(log);
    form().openTelemetryFile(log);
    // The save dialog is answered with the log's own path.
    m_fakes.fileDialog.saveAnswers << log;
    child<QAction>(u"SaveChartAsImage"_s)->trigger();
    // The name proposed is the log's base name and the channel's name, in the log's folder.
    QCOMPARE(m_fakes.fileDialog.lastSaveStart, m_dir->filePath(u"pass Spin Period.png"_s));
    QCOMPARE(ReadAll(log), before);
    // Saving over the log is refused with one message, and the log is unchanged.
    QCOMPARE(m_fakes.messageBox.shown.size(), 1);
}

void TestForm1::groupBoxes_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("System Status") << u"Frame2"_s;
    QTest::newRow("Analog") << u"Frame3"_s;
    QTest::newRow("Graph") << u"Frame1"_s;
}

void TestForm1::groupBoxes()
{
    QFETCH(QString, name);
    auto *box = child<QGroupBox>(name);
    const QImage image = box->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = qRgb(240, 240, 240);
    // Inside the frame, away from the rows: what the converter makes transparent.
    QCOMPARE(image.pixel(box->width() - 5, box->height() - 6), background);
    QCOMPARE(image.pixel(4, box->height() - 6), background);

    int line = -1;
    // Going down column 3, the first pixel that is not background is the frame line.
    for (int y = 0; y < box->height() && line < 0; ++y) {
        if (image.pixel(3, y) != background)
            line = y;
    }
    QVERIFY(line > 0);
    // The caption's glyphs reach above and below the frame line.
    const int captionRight = 8 + box->fontMetrics().horizontalAdvance(box->title());
    int top = image.height();
    int bottom = -1;
    // The caption is searched from row 0 to 3 × line + 4. With the line at row 6, that is rows 0
    // to 21, across the caption's width from x 8.
    for (int y = 0; y < 3 * line + 4 && y < image.height(); ++y) {
        for (int x = 8; x < captionRight; ++x) {
            // Grey below 140 counts as glyph ink.
            if (qGray(image.pixel(x, y)) < 140) {
                top = qMin(top, y);
                bottom = qMax(bottom, y);
            }
        }
    }
    QVERIFY2(top < line && bottom > line,
             qPrintable(u"caption %1 to %2, line at %3"_s.arg(top).arg(bottom).arg(line)));
    // The line stops for the caption and goes on after it.
    QCOMPARE(image.pixel(captionRight + 8, line), image.pixel(3, line));

    // Etched all round: on every edge a grey line, with a white one inside
    // it on the top and left and outside it on the bottom and right.
    const QRgb grey = qRgb(160, 160, 160);
    const QRgb white = qRgb(255, 255, 255);
    const int right = box->width() - 1;
    const int lowest = box->height() - 1;
    const int midX = box->width() / 2;
    const int midY = (line + lowest) / 2;
    // Each edge has a grey line and a white line beside it: white inside on the left and top,
    // white outside on the right and bottom.
    QCOMPARE(image.pixel(0, midY), grey);
    QCOMPARE(image.pixel(1, midY), white);
    QCOMPARE(image.pixel(midX, line), grey);
    QCOMPARE(image.pixel(midX, line + 1), white);
    QCOMPARE(image.pixel(right - 1, midY), grey);
    QCOMPARE(image.pixel(right, midY), white);
    QCOMPARE(image.pixel(midX, lowest - 1), grey);
    QCOMPARE(image.pixel(midX, lowest), white);
    QCOMPARE(image.pixel(right - 1, lowest - 1), grey);
    QCOMPARE(image.pixel(right, lowest), white);
}

void TestForm1::screenshotLeavesNoFocusMark_data()
{
    // Each row gives focus to a different widget before the screenshot.
    QTest::addColumn<QString>("focused");
    QTest::newRow("the button S, as after a click") << u"Command1"_s;
    QTest::newRow("input box") << u"Text3"_s;
    QTest::newRow("status line, its text selected") << u"Text7"_s;
}

void TestForm1::screenshotLeavesNoFocusMark()
{
    QFETCH(QString, focused);
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    // The status line as it looks with no focus anywhere in the window.
    if (QApplication::focusWidget())
        QApplication::focusWidget()->clearFocus();
    const QRect status = child<QLineEdit>(u"Text7"_s)->geometry();
    // The status line grabbed with no focus is the reference the saved image must match.
    const QImage unfocused = grabClient().copy(status);

    auto *widget = child<QWidget>(focused);
    widget->setFocus(Qt::MouseFocusReason);
    // Selecting the status line's text adds a highlight that must not reach the saved picture.
    if (auto *line = qobject_cast<QLineEdit *>(widget))
        line->selectAll();
    QCOMPARE(QApplication::focusWidget(), widget);

    form().TakeScreenshot();
    // Focus is back on the same widget after the screenshot.
    QCOMPARE(QApplication::focusWidget(), widget);
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    const QString bitmap
            = ScreenshotNamesFor(form().session().ImagePath(), form().session().TelemetryPath()).bitmapPath;
    const QImage saved = QImage(bitmap).convertToFormat(QImage::Format_RGB32);
    // The saved picture is exactly the client area, 768 x 798.
    QCOMPARE(saved.size(), QSize(768, 798));
    QCOMPARE(saved.copy(status), unfocused);
}

void TestForm1::tabLeavesInputBox()
{
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    auto *text3 = child<QPlainTextEdit>(u"Text3"_s);
    text3->setFocus(Qt::MouseFocusReason);
    // Tab moves focus on without inserting a tab, so the input box stays empty and nothing is
    // decoded again.
    QTest::keyClick(text3, Qt::Key_Tab);
    QVERIFY(text3->toPlainText().isEmpty());
    QCOMPARE(QApplication::focusWidget(), child<QWidget>(u"HScroll1"_s));
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
    // The log stays the source, so the Tab did not count as typing.
    QCOMPARE(form().session().TelemetryPath(), m_dir->filePath(u"pass.log"_s));

    // Shift+Tab returns to the input box, again without changing the text or the run.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), text3);
    QVERIFY(text3->toPlainText().isEmpty());
    QCOMPARE(form().session().store().FrameCount(), 3);
}

void TestForm1::scrollBarInTabOrder()
{
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    child<QWidget>(u"Text3"_s)->setFocus(Qt::MouseFocusReason);
    // Bounded at 200 presses, so a scroll bar left out of the tab chain fails the test instead of
    // looping forever.
    for (int tabs = 0; tabs < 200 && QApplication::focusWidget() != scroll; ++tabs)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), scroll);
    QCOMPARE(form().session().store().FrameCount(), 3);

    // A click puts the focus there too, as on the platform's scroll bar.
    child<QWidget>(u"Text3"_s)->setFocus(Qt::MouseFocusReason);
    // The click is at the bar's centre.
    QTest::mouseClick(scroll, Qt::LeftButton, {}, QPoint(scroll->width() / 2, scroll->height() / 2));
    QCOMPARE(QApplication::focusWidget(), scroll);
}

// Tab stops at the controls that act, not at the 35 read-only value boxes.
void TestForm1::tabOrder()
{
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    child<QWidget>(u"Text3"_s)->setFocus(Qt::TabFocusReason);
    QStringList stops;
    // At most 60 presses. The loop stops once focus returns to Text3.
    for (int tabs = 0; tabs < 60; ++tabs) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        stops << QApplication::focusWidget()->objectName();
        if (stops.last() == u"Text3")
            break;
    }
    // One stop a box: its selected button, or its first when the selection
    // is in the other box.
    QCOMPARE(stops, (QStringList{u"HScroll1"_s, u"Command1"_s, u"Option1_0"_s, u"Option1_19"_s, u"Text3"_s}));

    // The value boxes still take a click, to select and copy.
    QTest::mouseClick(text1(20), Qt::LeftButton);
    // The read-only boxes take focus from a click even though Tab passes them by.
    QCOMPARE(QApplication::focusWidget(), text1(20));
}

// The arrow keys move among a box's buttons and select, as option buttons do.
void TestForm1::arrowKeysMoveAmongButtons()
{
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    option1(19)->setFocus(Qt::TabFocusReason);
    // Down moves focus to the next button in the box and checks it, which also changes the chart's
    // channel.
    QTest::keyClick(option1(19), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), option1(20));
    QVERIFY(option1(20)->isChecked());
    // The title comes straight from the channel table's name for 20.
    QCOMPARE(child<QGroupBox>(u"Frame1"_s)->title(), ChannelTable[20].Name);
}

// The scroll bar shows that the keys go to it.
void TestForm1::scrollBarShowsFocus()
{
    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    showActive();
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    child<QWidget>(u"Text3"_s)->setFocus(Qt::TabFocusReason);
    // The bar is grabbed without focus, then with it, and the two images are compared pixel by
    // pixel.
    const QImage without = scroll->grab().toImage().convertToFormat(QImage::Format_RGB32);
    scroll->setFocus(Qt::TabFocusReason);
    QVERIFY(scroll->hasFocus());
    const QImage with = scroll->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int changed = 0;
    int dark = 0;
    for (int y = 0; y < with.height(); ++y) {
        for (int x = 0; x < with.width(); ++x) {
            if (with.pixel(x, y) != without.pixel(x, y)) {
                ++changed;
                // Changed pixels darker than grey 64 are counted as part of the focus mark.
                dark += qGray(with.pixel(x, y)) < 64;
            }
        }
    }
    // A frame of dots, not a pixel or two of a changed shade.
    QVERIFY2(dark >= 10, qPrintable(u"%1 pixels changed, %2 dark"_s.arg(changed).arg(dark)));
}

// The thumb is the button face, raised; the trough around it is dithered
// with white, so the thumb reads as the part that moves.
void TestForm1::scrollBarClassicLook()
{
    typeFrames(NumberedFrames(1, 5));
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    // At value 1 the thumb sits at the left, leaving trough to its right.
    scroll->setValue(1);
    const QImage image = scroll->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The option mirrors the bar's state, so the style reports where it draws the thumb and
    // groove.
    QStyleOptionSlider option;
    option.initFrom(scroll);
    option.orientation = Qt::Horizontal;
    option.minimum = scroll->minimum();
    option.maximum = scroll->maximum();
    option.sliderPosition = scroll->sliderPosition();
    option.sliderValue = scroll->value();
    option.singleStep = scroll->singleStep();
    option.pageStep = scroll->pageStep();
    option.subControls = QStyle::SC_All;
    const QRect thumb = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                        QStyle::SC_ScrollBarSlider, scroll);
    const QRect groove = scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option,
                                                         QStyle::SC_ScrollBarGroove, scroll);
    // The thumb must be wider than 6 pixels with at least 7 pixels of groove after it, enough room
    // for the checks below.
    QVERIFY(thumb.width() > 6 && groove.right() > thumb.right() + 6);

    const QRgb face = qRgb(240, 240, 240);
    QCOMPARE(image.pixel(thumb.center()), face);
    // Raised: light on the top left, dark on the bottom right.
    QCOMPARE(image.pixel(thumb.left(), thumb.center().y()), qRgb(255, 255, 255));
    QVERIFY(qGray(image.pixel(thumb.right(), thumb.center().y())) < 128);
    // Beyond the thumb, neighbouring pixels of the trough alternate.
    const QPoint trough((thumb.right() + groove.right()) / 2, groove.center().y());
    // Diagonal neighbours match and horizontal ones differ, which is a checkerboard.
    QCOMPARE(image.pixel(trough), image.pixel(trough + QPoint(1, 1)));
    QVERIFY(image.pixel(trough) != image.pixel(trough + QPoint(1, 0)));
    const QSet<QRgb> dither{image.pixel(trough), image.pixel(trough + QPoint(1, 0))};
    QCOMPARE(dither, (QSet<QRgb>{face, qRgb(255, 255, 255)}));
}

void TestForm1::scrollBarKeys_data()
{
    // from and to are frame positions out of 3. The key is stored as an int.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");

    QTest::newRow("Right") << 1 << int(Qt::Key_Right) << 2;
    QTest::newRow("Left") << 2 << int(Qt::Key_Left) << 1;
    QTest::newRow("Down") << 1 << int(Qt::Key_Down) << 2;
    QTest::newRow("Up") << 3 << int(Qt::Key_Up) << 2;
    QTest::newRow("Page Down") << 1 << int(Qt::Key_PageDown) << 2;
    QTest::newRow("Page Up") << 3 << int(Qt::Key_PageUp) << 2;
    QTest::newRow("End") << 1 << int(Qt::Key_End) << 3;
    QTest::newRow("Home") << 3 << int(Qt::Key_Home) << 1;
}

void TestForm1::scrollBarKeys()
{
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);

    form().openTelemetryFile(copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s));
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    // The value is set before the window shows and before the spy exists, so only the key's move
    // is counted.
    scroll->setValue(from);
    showActive();
    scroll->setFocus(Qt::TabFocusReason);
    QSignalSpy moves(scroll, &QScrollBar::valueChanged);
    QTest::keyClick(scroll, Qt::Key(key));
    // Each key moves exactly one step. Page Down moves from 1 to 2, so the page here is one frame.
    QCOMPARE(moves.size(), 1);
    QCOMPARE(scroll->value(), to);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#%1 / 3"_s.arg(to));
    // Frames 1 and 3 have expected reports. For frame 2 only its start is checked.
    const QString expected = to == 1 ? u"pass.info"_s : to == 3 ? u"pass-frame3.info"_s : QString();
    if (!expected.isEmpty())
        QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(Data + u"/expected/"_s + expected));
    else
        QVERIFY(ReadAll(m_dir->filePath(u"pass.info"_s)).startsWith("HIHI 00 00"));
}

void TestForm1::darkDesktop()
{
    const QString log = copyFixture(u"pass-crlf.txt"_s, u"pass.log"_s);
    form().openTelemetryFile(log);
    QTRY_COMPARE(child<ChannelChart>(u"MSChart1"_s)->series()->count(), 3);
    // The reference picture under the light palette.
    const QImage light = grabClient();
    // The form is dropped so form() builds a new one under the dark palette.
    m_form.reset();

    const QPalette before = QApplication::palette();
    // Restores the palette even when a check below returns early.
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    QPalette dark(QColor(53, 53, 53), QColor(42, 42, 42));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::Text, QColor(250, 250, 250));
    dark.setColor(QPalette::WindowText, QColor(235, 235, 235));
    dark.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    QApplication::setPalette(dark);

    form().openTelemetryFile(log);
    QTRY_COMPARE(child<ChannelChart>(u"MSChart1"_s)->series()->count(), 3);
    const QImage darkShown = grabClient();
    // Value text and labels stay black under a dark palette.
    QCOMPARE(child<QLineEdit>(u"Text1_0"_s)->palette().color(QPalette::Text), QColor(0, 0, 0));
    QCOMPARE(child<QLabel>(u"Label1_0"_s)->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Pixel for pixel what a light desktop shows.
    QCOMPARE(darkShown, light);
}

void TestForm1::smallScreen_data()
{
    QTest::addColumn<QString>("screenName");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("1920 x 1200: as laid out") << u"desktop"_s << false;
    QTest::newRow("1366 x 768: too low") << u"laptop"_s << true;
    QTest::newRow("1024 x 600") << u"netbook"_s << true;
    QTest::newRow("1920 x 1080 at 150%: too low") << u"scaled"_s << true;
}

void TestForm1::smallScreen()
{
    QFETCH(QString, screenName);
    QFETCH(bool, scrolls);
    // The screen is looked up by name, and the test fails if none matches.
    QScreen *target = nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (screen->name() == screenName)
            target = screen;
    }
    QVERIFY(target);
    form().setScreen(target);
    // The window is placed at the screen's top left.
    form().move(target->geometry().topLeft());
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));

    const QRect available = target->availableGeometry();
    // The window's frame must fit inside the screen's available area. The message gives its
    // geometry.
    QVERIFY2(available.contains(form().frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(form().frameGeometry().x())
                                .arg(form().frameGeometry().y())
                                .arg(form().frameGeometry().width())
                                .arg(form().frameGeometry().height())));
    QCOMPARE(form().minimumSize(), form().maximumSize());
    auto *client = child<QWidget>(u"ClientArea"_s);
    QCOMPARE(client->size(), QSize(768, 798));
    auto *scroller = child<QScrollArea>(u"ClientScroller"_s);
    // The scroller exists only on screens too low for the fixed layout.
    QCOMPARE(scroller != nullptr, scrolls);
    if (!scroller) {
        QCOMPARE(form().centralWidget(), client);
        return;
    }
    QCOMPARE(form().centralWidget(), scroller);
    // The screen is wide enough for the layout and a vertical bar: no
    // horizontal one.
    QVERIFY(available.width() >= form().frameGeometry().width());
    QVERIFY(!scroller->horizontalScrollBar()->isVisible());
    QVERIFY(scroller->verticalScrollBar()->isVisible());
    // Every control can be brought into view.
    for (const char *name : {"Text3", "Command1", "Text7", "HScroll1", "Text1_34", "Text1_18", "Image1"}) {
        auto *widget = child<QWidget>(QString::fromLatin1(name));
        // Margins of 0, so the control must fit fully inside the viewport once scrolled to.
        scroller->ensureWidgetVisible(widget, 0, 0);
        const QRect onView(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size());
        QVERIFY2(scroller->viewport()->rect().contains(onView), name);
    }
}

QTEST_MAIN(TestForm1)
#include "tst_form1.moc"
