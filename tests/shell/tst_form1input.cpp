// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the window besides the menu: big pastes into the input box,
// files dropped onto the window, and a long File/Open with its Cancel.

#include "fakeplatform.h"

#include "decoding/channeldecoding.h"
#include "presentation/chart.h"
#include "presentation/outputfiles.h"
#include "presentation/pastedtext.h"
#include "presentation/runtexts.h"
#include "shell/form1.h"
#include "shell/inputbox.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QUrl>
#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Cancels at the given call of advance; -1 never.
struct FakeProgressDialog : ProgressDialog {
    int cancelAt = -1;
    QString label;
    qint64 total = -1;
    QList<qint64> advances;
    int ends = 0;
    std::function<void()> whileReading; // what the user does between two blocks
    void begin(QWidget *, const QString &text, qint64 size) override
    {
        label = text;
        total = size;
        advances.clear();
    }
    bool advance(qint64 done) override
    {
        advances << done;
        if (whileReading)
            whileReading();
        return advances.size() - 1 != cancelAt;
    }
    void end() override { ++ends; }
};

QMimeData *filesData(const QStringList &paths)
{
    auto *data = new QMimeData;
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << (path.contains(u"://"_s) ? QUrl(path) : QUrl::fromLocalFile(path));
    data->setUrls(urls);
    // File managers offer the addresses as text as well.
    data->setText(paths.join(u'\n'));
    return data;
}

// What the view, the chart and the files show, to compare before and after.
struct Snapshot {
    QStringList texts;
    QList<double> chart;
    int position = 0;
    int maximum = 0;
    QByteArray report;
    QByteArray csv;
    bool operator==(const Snapshot &) const = default;
};

} // namespace

class TestForm1Input : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { InitSunAngleTable(); }
    void init();
    void cleanup();

    void editsDecodeAsTheWholeText_data();
    void editsDecodeAsTheWholeText();
    void longPastedLineIsCutAndSaid();
    void pasteIntoLongLineCountsItsNeighbours();
    void shortPasteSaysNothing();
    void manyPastedLinesShowDecodeAndCopyAsPasted_data();
    void manyPastedLinesShowDecodeAndCopyAsPasted();
    void tripleClickSelectsOnePastedLine();
    void pastedFramesAreAllDecoded_data();
    void pastedFramesAreAllDecoded();
    void deletingAroundTheCutPart();
    void keysInALongPastedLineDecodeAsTheWholeText_data();
    void keysInALongPastedLineDecodeAsTheWholeText();

    void droppedFileOpens_data();
    void droppedFileOpens();
    void droppedFileNamedInBytesThatAreNoUtf8();
    void dropTakenAsCopy_data();
    void dropTakenAsCopy();
    void refusedDrops_data();
    void refusedDrops();
    void droppedTextIsTyped();

    void openTellsProgress();
    void cancelledOpenChangesNothing();
    void progressDialogCancel();
    void scanCommandWaitsForRead();
    void noDialogForAShortRead();

private:
    Form1 &form();
    template<typename T> T *child(const QString &name) { return form().findChild<T *>(name); }
    QPlainTextEdit *text3() { return child<QPlainTextEdit>(u"Text3"_s); }
    QString status() { return child<QLineEdit>(u"Text7"_s)->text(); }
    void compareWithWholeText();
    void compareFramesWith(const QString &text, RunSummary *summary);
    Snapshot snapshot(const QString &prefix);
    // Drags data over the client area point and drops it; whether the
    // window or a control took the drag.
    bool drop(QMimeData *data, const QPoint &clientPoint, Qt::DropActions offered = Qt::CopyAction,
              QList<Qt::DropAction> *taken = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previousCurrent;
    FakePlatform m_fakes;
    FakeProgressDialog m_progress;
    std::unique_ptr<Form1> m_form;
};

void TestForm1Input::init()
{
    QLocale::setDefault(QLocale::c());
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_previousCurrent = QDir::currentPath();
    QDir::setCurrent(m_dir->path());
    QDir().mkpath(m_dir->filePath(u"program"_s));
    m_fakes.messageBox.shown.clear();
    m_progress = FakeProgressDialog();
}

void TestForm1Input::cleanup()
{
    m_form.reset();
    QDir::setCurrent(m_previousCurrent);
    m_dir.reset();
}

Form1 &TestForm1Input::form()
{
    if (!m_form) {
        Platform platform = m_fakes.platform(m_dir->filePath(u"program"_s));
        platform.progressDialog = &m_progress;
        m_form = std::make_unique<Form1>(platform);
    }
    return *m_form;
}

void TestForm1Input::compareWithWholeText()
{
    RunSummary summary;
    compareFramesWith(text3()->toPlainText(), &summary);
    if (QTest::currentTestFailed())
        return;
    // Its notes too: the skipped frames, and the frames a scan would add.
    const bool nothing
            = summary.frames == 0 && ScanHintText(summary).isEmpty() && !text3()->toPlainText().isEmpty();
    QStringList notes{nothing ? u"no frame found"_s : QString(), SkippedFramesText(summary),
                      ScanHintText(summary)};
    notes.removeAll(QString());
    QCOMPARE(status(), notes.isEmpty() ? QString() : u"input box: "_s + notes.join(u"; "_s));
}

// The frames of the latest run, frame by frame, against a run over text.
void TestForm1Input::compareFramesWith(const QString &text, RunSummary *summary)
{
    FrameStore expected;
    *summary = DecodeTelemetryText(text, expected, form().session().scanMode());
    const FrameStore &actual = form().session().store();
    QCOMPARE(actual.FrameCount(), expected.FrameCount());
    for (int i = 1; i <= expected.FrameCount(); ++i) {
        QCOMPARE(actual.Frames(i).FrameText, expected.Frames(i).FrameText);
        QCOMPARE(actual.Frames(i).Values, expected.Frames(i).Values);
        QCOMPARE(actual.Frames(i).FoundByScan, expected.Frames(i).FoundByScan);
        QCOMPARE(actual.Frames(i).SourceLine, expected.Frames(i).SourceLine);
        QCOMPARE(actual.Frames(i).SourceText, expected.Frames(i).SourceText);
    }
}

void TestForm1Input::editsDecodeAsTheWholeText_data()
{
    QTest::addColumn<bool>("scan");
    QTest::newRow("scan off") << false;
    QTest::newRow("scan on, frames inside lines and over line ends") << true;
}

void TestForm1Input::editsDecodeAsTheWholeText()
{
    // Every way the box's text changes, checked against a run over the
    // whole text after each change.
    QFETCH(bool, scan);
    if (scan)
        form().findChild<QAction *>(u"MnuScan"_s)->trigger();
    QRandomGenerator random(12);
    auto someLines = [&random, scan] {
        QStringList lines;
        const int count = random.bounded(1, 40);
        for (int i = 0; i < count; ++i) {
            const int n = random.bounded(256);
            switch (random.bounded(scan ? 8 : 6)) {
            case 6:
                lines << u"DE G4XYZ "_s + NumberedFrame(n) + u" K"_s;
                break;
            case 7:
                lines << u"QSB "_s + NumberedFrame(n).left(30) << NumberedFrame(n).mid(30) + u" 73"_s;
                break;
            case 0:
                lines << NumberedFrame(n).sliced(4).toLower();
                break;
            case 1:
                lines << u"CQ DE G4XYZ"_s;
                break;
            case 2:
                lines << NumberedFrame(n) + QChar(0x2028) + NumberedFrame(n + 1);
                break;
            case 3:
                lines << NumberedFrame(n).replace(u'0', QChar::Nbsp);
                break;
            default:
                lines << NumberedFrame(n);
                break;
            }
        }
        const char *const ends[] = {"\r\n", "\n", "\r"};
        return lines.join(QString::fromLatin1(ends[random.bounded(3)]));
    };

    QPlainTextEdit *box = text3();
    QSignalSpy changes(box, &QPlainTextEdit::textChanged);
    box->setPlainText(NumberedFrames(1, 230));
    QCOMPARE(changes.size(), 1);
    compareWithWholeText();
    for (int edit = 0; edit < 200; ++edit) {
        QTextCursor cursor(box->document());
        cursor.setPosition(random.bounded(box->document()->characterCount()));
        switch (random.bounded(9)) {
        case 0:
            cursor.insertText(someLines());
            break;
        case 1: {
            const int end = random.bounded(cursor.position(), box->document()->characterCount());
            cursor.setPosition(end, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
            break;
        }
        case 2:
            box->setTextCursor(cursor);
            QTest::keyClick(box, Qt::Key_Return);
            break;
        case 3:
            box->setTextCursor(cursor);
            QTest::keyClick(box, Qt::Key_Backspace);
            break;
        case 4:
            box->setTextCursor(cursor);
            QTest::keyClicks(box, u"0a"_s);
            break;
        case 5:
            box->undo();
            break;
        case 6:
            box->redo();
            break;
        case 7:
            if (random.bounded(4) == 0)
                box->clear();
            else
                box->setPlainText(someLines());
            break;
        default:
            box->setTextCursor(cursor);
            QApplication::clipboard()->setText(someLines());
            box->paste();
            break;
        }
        compareWithWholeText();
    }
}

void TestForm1Input::longPastedLineIsCutAndSaid()
{
    QApplication::clipboard()->setText(NumberedFrame(5) + u"\r\n"_s + QString(50'000, u'A') + u"\r\n"_s
                                       + NumberedFrame(6));
    text3()->setFocus();
    QTest::keyClick(text3(), Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(text3()->toPlainText(),
             NumberedFrame(5) + u'\n' + QString(10'000, u'A') + u'\n' + NumberedFrame(6));
    QCOMPARE(status(),
             u"Paste: 1 line shown cut at 10000 characters, 40000 characters not shown but decoded"_s);
    QCOMPARE(form().session().store().FrameCount(), 2);
    QCOMPARE(form().session().store().Frames(2).Values[20], 6.0);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 2"_s);

    // The note stays while the user types on.
    QTest::keyClick(text3(), Qt::Key_Return);
    QCOMPARE(status(),
             u"Paste: 1 line shown cut at 10000 characters, 40000 characters not shown but decoded"_s);
}

void TestForm1Input::pasteIntoLongLineCountsItsNeighbours()
{
    text3()->setPlainText(QString(9'990, u'x') + u"\nnext"_s);
    QTextCursor cursor(text3()->document());
    cursor.setPosition(5);
    text3()->setTextCursor(cursor);
    QApplication::clipboard()->setText(u"0123456789ABCDEF"_s);
    text3()->paste();

    QCOMPARE(text3()->document()->firstBlock().length() - 1, 10'000);
    QCOMPARE(text3()->document()->firstBlock().text().mid(5, 11), u"0123456789x"_s);
    QCOMPARE(status(),
             u"Paste: 1 line shown cut at 10000 characters, 6 characters not shown but decoded; "
             "input box: no frame found"_s);
}

namespace {

QString groupedFrame(int n)
{
    QString frame = NumberedFrame(n);
    for (qsizetype i = frame.size() - 2; i >= 4; i -= 2)
        frame.insert(i, u' ');
    return frame;
}

} // namespace

void TestForm1Input::manyPastedLinesShowDecodeAndCopyAsPasted_data()
{
    QTest::addColumn<bool>("scan");
    QTest::addColumn<bool>("cut"); // one of the lines too long to show whole
    QTest::newRow("scan off") << false << false;
    QTest::newRow("scan on, frames inside lines and over line ends") << true << false;
    QTest::newRow("scan on, a frame in the part of a line not shown") << true << true;
}

// A paste of thousands of lines goes into the box as fewer lines of the box,
// several of its lines in each; the box still shows, decodes, copies and
// undoes the paste as it was.
void TestForm1Input::manyPastedLinesShowDecodeAndCopyAsPasted()
{
    QFETCH(bool, scan);
    QFETCH(bool, cut);
    if (scan)
        form().findChild<QAction *>(u"MnuScan"_s)->trigger();
    QRandomGenerator random(20);
    QString pasted;
    QString hidden;
    const char *const ends[] = {"\r\n", "\n", "\r"};
    for (int n = 0; n < 3000; ++n) {
        if (n > 0)
            pasted += QString::fromLatin1(ends[random.bounded(3)]);
        const QString frame = NumberedFrame(n % 256);
        if (cut && n == 1500) {
            pasted += QString(10'000, u'E');
            hidden = u" HIHI "_s + groupedFrame(5);
            pasted += hidden;
            continue;
        }
        switch (random.bounded(5)) {
        case 0:
            pasted += frame;
            break;
        case 1:
            pasted += u"DE G4XYZ "_s + frame + u" K"_s;
            break;
        case 2:
            pasted += u"QSB "_s + frame.left(30) + u"\n"_s + frame.mid(30) + u" 73"_s;
            break;
        default:
            pasted += u"CQ DE G4XYZ"_s;
            break;
        }
    }
    auto asShown = [](QString text) {
        return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
    };
    QPlainTextEdit *box = text3();
    box->setPlainText(u"CQ CQ\nK"_s);
    QTextCursor cursor(box->document());
    cursor.setPosition(2);
    box->setTextCursor(cursor);
    QApplication::clipboard()->setText(pasted);
    box->paste();

    const QString decoded = u"CQ"_s + asShown(pasted) + u" CQ\nK"_s;
    const QString expected = QString(decoded).remove(hidden);
    QCOMPARE(box->toPlainText(), expected);
    const int lines = int(expected.count(u'\n')) + 1;
    QVERIFY2(box->document()->blockCount() < lines / 4,
             qPrintable(QString::number(box->document()->blockCount())));
    for (QTextBlock block = box->document()->firstBlock(); block.isValid(); block = block.next())
        QVERIFY(block.text().count(QChar::LineSeparator) < PackedLines);
    QVERIFY(form().session().store().FrameCount() > 0);
    if (cut) {
        // Its frame is decoded, and counted among the frames that go on
        // over the store's end.
        RunSummary summary;
        compareFramesWith(decoded, &summary);
        QVERIFY2(status().startsWith(u"Paste: 1 line shown cut at 10000 characters"_s), qPrintable(status()));
        QVERIFY2(status().contains(SkippedFramesText(summary)), qPrintable(status()));
        QVERIFY(decoded.count(u"HIHI"_s) > FrameStore::Capacity);
        QCOMPARE(static_cast<InputBox *>(box)->decodedSize(), decoded.size());
        return;
    }
    compareWithWholeText();

    box->selectAll();
    box->copy();
    QCOMPARE(QApplication::clipboard()->text(), expected);

    // Keys inside a line of the box that holds several pasted lines: a line
    // end typed where one of them ends, one taken out where one begins.
    QTextBlock packed = box->document()->findBlockByNumber(box->document()->blockCount() / 2);
    while (packed.text().count(QChar::LineSeparator) < 3)
        packed = packed.next();
    const int second = packed.position() + int(packed.text().indexOf(QChar::LineSeparator)) + 1;
    cursor.setPosition(second);
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_Backspace);
    compareWithWholeText();
    QTest::keyClicks(box, u"0a"_s);
    compareWithWholeText();
    cursor.setPosition(packed.position() + int(packed.text().lastIndexOf(QChar::LineSeparator)));
    box->setTextCursor(cursor);
    QTest::keyClick(box, Qt::Key_Return);
    compareWithWholeText();
    QCOMPARE(box->toPlainText().count(u'\n'), lines - 1);

    while (box->document()->isUndoAvailable())
        box->undo();
    QCOMPARE(box->toPlainText(), u"CQ CQ\nK"_s);
    compareWithWholeText();
}

// Qt's triple click selects a line of the box; where that holds several
// pasted lines, it selects the one under the pointer.
void TestForm1Input::tripleClickSelectsOnePastedLine()
{
    QStringList lines;
    for (int n = 0; n < 2000; ++n)
        lines << u"line %1"_s.arg(n);
    QApplication::clipboard()->setText(lines.join(u'\n'));
    QPlainTextEdit *box = text3();
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    box->paste();

    const QTextBlock block = box->document()->findBlockByNumber(3);
    const QString text = block.text();
    QVERIFY(text.count(QChar::LineSeparator) >= 2);
    const int start = int(text.indexOf(QChar::LineSeparator)) + 1;
    const int end = int(text.indexOf(QChar::LineSeparator, start));
    const QString line = text.mid(start, end - start);
    QTextCursor cursor(box->document());
    cursor.setPosition(block.position() + start + 2);
    box->setTextCursor(cursor);
    box->ensureCursorVisible();
    QApplication::processEvents(); // lays out what is now shown
    const QPoint at = box->cursorRect().center();
    QCOMPARE(box->cursorForPosition(at).position(), cursor.position());

    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, at);
    const int scrolled = box->verticalScrollBar()->value();
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(box->textCursor().selectedText(), line + QChar(QChar::LineSeparator));
    QVERIFY(lines.contains(line));
    QCOMPARE(box->verticalScrollBar()->value(), scrolled);

    // A move of the pointer inside the line keeps the selection to it.
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(box->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseMove(box->viewport(), at + QPoint(3, 0));
    QTest::mouseRelease(box->viewport(), Qt::LeftButton, {}, at + QPoint(3, 0));
    QCOMPARE(box->textCursor().selectedText(), line + QChar(QChar::LineSeparator));

    // A line of the box with one line is selected as Qt selects it.
    box->setPlainText(u"CQ DE G4XYZ\nK"_s);
    const QPoint first = box->cursorRect(QTextCursor(box->document())).center() + QPoint(10, 0);
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, first);
    QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, first);
    QCOMPARE(box->textCursor().selectedText(), u"CQ DE G4XYZ"_s + QChar(QChar::ParagraphSeparator));
}

void TestForm1Input::pastedFramesAreAllDecoded_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<bool>("scan");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("note"); // the run's note in the status line

    // One frame each, a gap between them, on one line of 22 KB: 134 were found.
    QStringList many;
    for (int n = 1; n <= 300; ++n)
        many << groupedFrame(n);
    QTest::newRow("a 22 KB line of 300 frames, scan on")
            << many.join(u' ') << true << 200 << u"100 frames beyond 200 skipped"_s;
    const QString lateFrames = QString(15'000, u'E') + u" HIHI "_s + groupedFrame(7) + u" VVV HIHI "_s
            + groupedFrame(8) + u" K"_s;
    QTest::newRow("frames past the cut, scan on") << lateFrames << true << 2 << QString();
    QTest::newRow("frames past the cut, scan off, counted")
            << lateFrames << false << 0
            << u"0 frames on lines of their own; 2 inside longer lines: Options > Scan text for frames"_s;
    QTest::newRow("frame lines after a cut line, CR LF")
            << QString(12'000, u'E') + u"\r\n"_s + NumberedFrames(1, 3) << false << 3 << QString();
}

// A pasted line longer than the box shows was cut, and the frames in the cut
// part were lost for the decode.
void TestForm1Input::pastedFramesAreAllDecoded()
{
    QFETCH(QString, pasted);
    QFETCH(bool, scan);
    QFETCH(int, frames);
    QFETCH(QString, note);
    if (scan)
        form().findChild<QAction *>(u"MnuScan"_s)->trigger();
    QApplication::clipboard()->setText(pasted);
    text3()->paste();

    QVERIFY(text3()->document()->firstBlock().length() - 1 <= 10'000);
    QCOMPARE(form().session().store().FrameCount(), frames);
    QVERIFY2(status().startsWith(u"Paste: 1 line shown cut at 10000 characters"_s), qPrintable(status()));
    QVERIFY2(status().contains(note), qPrintable(status()));
    // An edit elsewhere keeps them.
    QTextCursor start(text3()->document());
    text3()->setTextCursor(start);
    QTest::keyClick(text3(), Qt::Key_Space);
    QCOMPARE(form().session().store().FrameCount(), frames);
}

// The part not shown stays with its line through edits beside it, and goes
// when the line goes or the box is emptied.
void TestForm1Input::deletingAroundTheCutPart()
{
    form().findChild<QAction *>(u"MnuScan"_s)->trigger();
    QApplication::clipboard()->setText(QString(10'000, u'E') + u" HIHI "_s + groupedFrame(9) + u"\r\n"_s
                                       + NumberedFrame(3));
    text3()->paste();
    auto *box = static_cast<InputBox *>(text3());
    QCOMPARE(box->decodedSize(), 10'000 + 6 + 73 + 1 + 50);
    QCOMPARE(form().session().store().FrameCount(), 2);

    // A Backspace where the line is cut takes the character in front.
    QTextCursor cursor(text3()->document());
    cursor.setPosition(10'000);
    text3()->setTextCursor(cursor);
    QTest::keyClick(text3(), Qt::Key_Backspace);
    QCOMPARE(form().session().store().FrameCount(), 2);
    QCOMPARE(form().session().store().Frames(1).Values[20], 9.0);

    // The cut line deleted whole, its line end with it.
    cursor.setPosition(0);
    cursor.setPosition(text3()->document()->firstBlock().next().position(), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    QCOMPARE(text3()->toPlainText(), NumberedFrame(3));
    QCOMPARE(box->decodedSize(), 50);
    QCOMPARE(form().session().store().FrameCount(), 1);
    QCOMPARE(form().session().store().Frames(1).Values[20], 3.0);

    // Emptied, the box keeps nothing.
    QApplication::clipboard()->setText(QString(10'000, u'E') + u" HIHI "_s + groupedFrame(9));
    text3()->selectAll();
    text3()->paste();
    QCOMPARE(form().session().store().FrameCount(), 1);
    text3()->selectAll();
    QTest::keyClick(text3(), Qt::Key_Delete);
    QCOMPARE(box->decodedSize(), 0);
    QCOMPARE(form().session().store().FrameCount(), 0);
}

namespace {

// A pasted line of length characters, frames and what comes near them: the
// box shows its start, and keys near the cut change frames that run over it.
QString longLineOfFrames(QRandomGenerator &random, int length)
{
    QString line;
    while (line.size() < length) {
        const QString frame = NumberedFrame(int(random.bounded(256)));
        switch (random.bounded(6)) {
        case 0:
            line += frame;
            break;
        case 1:
            line += groupedFrame(int(random.bounded(256)));
            break;
        case 2: // a head that fades out
            line += frame.left(int(random.bounded(4, 50)));
            break;
        case 3: // digits without a mark
            line += frame.mid(4);
            break;
        case 4:
            line += u"<195><152> HIH hi"_s;
            break;
        default:
            line += u"E T EE "_s.repeated(int(random.bounded(1, 200)));
            break;
        }
        line += u' ';
    }
    return line;
}

// A key at position in the box: a Backspace, a Delete or a character. cut,
// where the part the box does not show stands, moves with it.
void randomKeyAt(QRandomGenerator &random, QPlainTextEdit *box, int position, int &cut)
{
    QTextCursor cursor(box->document());
    cursor.setPosition(position);
    box->setTextCursor(cursor);
    const int length = box->document()->characterCount() - 1;
    switch (random.bounded(4)) {
    case 0:
        QTest::keyClick(box, Qt::Key_Backspace);
        cut -= position > 0 && position - 1 < cut ? 1 : 0;
        break;
    case 1:
        QTest::keyClick(box, Qt::Key_Delete);
        cut -= position < length && position < cut ? 1 : 0;
        break;
    default: {
        static const QString Keys = u"HIhi0123456789ABCDEF Z<>"_s;
        QTest::keyClicks(box, QString(Keys.at(random.bounded(int(Keys.size())))));
        cut += position <= cut ? 1 : 0;
        break;
    }
    }
}

} // namespace

void TestForm1Input::keysInALongPastedLineDecodeAsTheWholeText_data()
{
    QTest::addColumn<QString>("before"); // the box's text before the paste
    QTest::addColumn<int>("at"); // where the paste goes in
    QTest::newRow("into the empty box") << QString() << 0;
    // Keys after the cut add a 46th digit there or take it away.
    QTest::newRow("into the middle of a line, a frame's head after it")
            << u"CQ\nabc HIHI"_s + NumberedFrame(9).mid(4, 45) + u" K\nK"_s << 6;
}

// Keys in a line whose end the box keeps unshown, with scan mode on: the
// box tells the index where in the line a key fell, the part it does not
// show counted in, and the run reads again only around it.
void TestForm1Input::keysInALongPastedLineDecodeAsTheWholeText()
{
    QFETCH(QString, before);
    QFETCH(int, at);
    form().findChild<QAction *>(u"MnuScan"_s)->trigger();
    QPlainTextEdit *box = text3();
    box->setPlainText(before);
    QRandomGenerator random(31);
    // Over 200 frames: the store fills inside the part not shown, and the
    // frames after that are counted from what the index kept.
    const QString pasted = longLineOfFrames(random, 120'000);
    QTextCursor cursor(box->document());
    cursor.setPosition(at);
    box->setTextCursor(cursor);
    QApplication::clipboard()->setText(pasted);
    box->paste();
    // What the box does not show stands at cut, and moves with the keys.
    int cut = at + int(box->toPlainText().size() - before.size());
    const QString hidden = pasted.mid(cut - at);
    RunSummary summary;
    auto check = [&] {
        compareFramesWith(box->toPlainText().insert(cut, hidden), &summary);
        QVERIFY2(summary.skipped > 0 && status().endsWith(SkippedFramesText(summary)), qPrintable(status()));
    };
    check();
    for (int key = 0; key < 150 && !QTest::currentTestFailed(); ++key) {
        if (box->toPlainText().mid(cut, 5) == u" HIHI"_s && random.bounded(4) == 0) {
            // A 46th digit after the cut makes a frame in the part of the
            // line the run counts from what the index kept; a Backspace
            // takes it again.
            QTextCursor cursor(box->document());
            cursor.setPosition(cut + 5 + int(random.bounded(46)));
            box->setTextCursor(cursor);
            QTest::keyClick(box, Qt::Key_7);
            check();
            QTest::keyClick(box, Qt::Key_Backspace);
        } else {
            // Near the cut, on either side, or anywhere.
            const int length = box->document()->characterCount() - 1;
            const int near = qBound(0, cut + int(random.bounded(-60, 60)), length);
            randomKeyAt(random, box, random.bounded(3) != 0 ? near : int(random.bounded(length + 1)), cut);
        }
        check();
        if (QTest::currentTestFailed())
            qWarning() << "after key" << key;
    }
}

void TestForm1Input::shortPasteSaysNothing()
{
    QApplication::clipboard()->setText(NumberedFrames(1, 3));
    text3()->paste();
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(text3()->toPlainText(), NumberedFrames(1, 3, u"\n"_s));
    QCOMPARE(status(), QString());
}

bool TestForm1Input::drop(QMimeData *data, const QPoint &clientPoint, Qt::DropActions offered,
                          QList<Qt::DropAction> *taken)
{
    QWidget *client = form().centralWidget();
    QWidget *target = client->childAt(clientPoint);
    if (!target)
        target = client;
    const QPoint at = target->mapFrom(client, clientPoint);
    QDragEnterEvent enter(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return false;
    }
    QDragMoveEvent move(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent dropped(at, offered, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    if (taken)
        *taken = {enter.dropAction(), move.dropAction(), dropped.dropAction()};
    return move.isAccepted() && dropped.isAccepted();
}

void TestForm1Input::dropTakenAsCopy_data()
{
    QTest::addColumn<int>("offered");
    QTest::addColumn<int>("taken"); // 0: refused while dragging
    QTest::addColumn<QPoint>("point");
    const QPoint background(4, 180);
    QTest::newRow("move or copy") << int(Qt::MoveAction | Qt::CopyAction) << int(Qt::CopyAction)
                                  << background;
    QTest::newRow("move, copy or link")
            << int(Qt::MoveAction | Qt::CopyAction | Qt::LinkAction) << int(Qt::CopyAction) << background;
    QTest::newRow("move or link") << int(Qt::MoveAction | Qt::LinkAction) << int(Qt::LinkAction)
                                  << background;
    QTest::newRow("move only") << int(Qt::MoveAction) << 0 << background;
    QTest::newRow("move or copy onto the input box")
            << int(Qt::MoveAction | Qt::CopyAction) << int(Qt::CopyAction) << QPoint(100, 50);
    QTest::newRow("move or copy onto a value box")
            << int(Qt::MoveAction | Qt::CopyAction) << int(Qt::CopyAction) << QPoint(172, 222);
}

// A source that honours a move deletes its file once the drop is taken.
void TestForm1Input::dropTakenAsCopy()
{
    QFETCH(int, offered);
    QFETCH(int, taken);
    QFETCH(QPoint, point);
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    const QString log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    std::unique_ptr<QMimeData> data(filesData({log}));
    QList<Qt::DropAction> actions;
    const bool dropped = drop(data.get(), point, Qt::DropActions(offered), &actions);
    QCOMPARE(dropped, taken != 0);
    if (taken) {
        QCOMPARE(actions, QList<Qt::DropAction>(3, Qt::DropAction(taken)));
        QTRY_COMPARE(form().session().TelemetryPath(), log);
    }
    QVERIFY(QFile::exists(log));
}

void TestForm1Input::droppedFileOpens_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::newRow("onto the input box") << QPoint(100, 50);
    QTest::newRow("onto the status line") << QPoint(200, 772);
    QTest::newRow("onto a value box") << QPoint(172, 222);
    QTest::newRow("onto the chart") << QPoint(380, 640);
    QTest::newRow("onto the window background") << QPoint(4, 180);
}

void TestForm1Input::droppedFileOpens()
{
    QFETCH(QPoint, point);
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    const QString log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    std::unique_ptr<QMimeData> data(filesData({log}));

    QVERIFY(drop(data.get(), point));
    QTRY_COMPARE(form().session().TelemetryPath(), log);
    // As File/Open: the frames, the status line and both files.
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(status(), log);
    QCOMPARE(child<QLineEdit>(u"Text2"_s)->text(), u"#1 / 3"_s);
    QCOMPARE(ReadAll(m_dir->filePath(u"pass.info"_s)), ReadAll(TestData() + u"/expected/pass.info"_s));
    // The address is no text of the box, and no text run followed.
    QCOMPARE(text3()->toPlainText(), QString());
    QVERIFY(!QFile::exists(m_dir->filePath(u"temp.info"_s)));
}

// A file manager offers the name's bytes percent-encoded; Qt's toLocalFile()
// turned E9 FF into U+FFFD, and the file was not found.
void TestForm1Input::droppedFileNamedInBytesThatAreNoUtf8()
{
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    const QByteArray folder = QFile::encodeName(m_dir->path());
    QVERIFY(QFile::copy(TestData() + u"/pass-crlf.txt"_s, m_dir->filePath(u"pass.tmp"_s)));
    QCOMPARE(::rename((folder + "/pass.tmp").constData(), (folder + "/pass-\xE9\xFF.log").constData()), 0);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromEncoded("file://" + folder.toPercentEncoding("/") + "/pass-%E9%FF.log")});
    std::unique_ptr<QMimeData> owner(data);

    QVERIFY(drop(data, QPoint(4, 180)));
    QTRY_COMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(m_fakes.messageBox.shown.size(), 0);
    QVERIFY(::access((folder + "/pass-\xE9\xFF.csv").constData(), F_OK) == 0);
    QVERIFY(::access((folder + "/pass-\xE9\xFF.info").constData(), F_OK) == 0);
}

void TestForm1Input::refusedDrops_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QPoint>("point");
    QTest::newRow("two files onto the window") << QStringList{u"a.log"_s, u"b.log"_s} << QPoint(4, 180);
    QTest::newRow("two files onto the input box") << QStringList{u"a.log"_s, u"b.log"_s} << QPoint(100, 50);
    QTest::newRow("web address onto the input box")
            << QStringList{u"https://example.org/pass.log"_s} << QPoint(100, 50);
    QTest::newRow("a folder onto the window") << QStringList{u"<folder>"_s} << QPoint(4, 180);
    QTest::newRow("a folder onto the chart") << QStringList{u"<folder>"_s} << QPoint(380, 640);
}

void TestForm1Input::refusedDrops()
{
    QFETCH(QStringList, paths);
    QFETCH(QPoint, point);
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    for (QString &path : paths) {
        if (path == u"<folder>") {
            path = m_dir->filePath(u"logs.log"_s);
            QVERIFY(QDir().mkdir(path));
        } else if (!path.contains(u"://"_s)) {
            path = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), path);
        }
    }
    std::unique_ptr<QMimeData> data(filesData(paths));

    // Refused while dragging: drop() only drops what the drag was let in.
    QVERIFY(!drop(data.get(), point));
    QCoreApplication::processEvents();
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    QCOMPARE(form().session().TelemetryPath(), QString());
    QCOMPARE(form().session().store().FrameCount(), 0);
    QCOMPARE(text3()->toPlainText(), QString());
}

void TestForm1Input::droppedTextIsTyped()
{
    form().show();
    QVERIFY(QTest::qWaitForWindowExposed(&form()));
    QMimeData data;
    data.setText(NumberedFrames(1, 2));
    QVERIFY(drop(&data, QPoint(100, 50)));
    QCOMPARE(text3()->toPlainText(), NumberedFrames(1, 2, u"\n"_s));
    QCOMPARE(form().session().store().FrameCount(), 2);
    QCOMPARE(form().session().TelemetryPath(), u"temp.txt"_s);
}

Snapshot TestForm1Input::snapshot(const QString &prefix)
{
    Snapshot shot;
    for (int i = 0; i < ChannelCount; ++i)
        shot.texts << child<QLineEdit>(u"Text1_"_s + QString::number(i))->text();
    for (const char *name : {"Text6", "Text7", "Text2"})
        shot.texts << child<QLineEdit>(QString::fromLatin1(name))->text();
    shot.texts << form().session().TelemetryPath() << form().session().ReportPath();
    shot.chart = child<ChannelChart>(u"MSChart1"_s)->values();
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    shot.position = scroll->value();
    shot.maximum = scroll->maximum();
    shot.report = ReadAll(prefix + u".info"_s);
    shot.csv = ReadAll(prefix + u".csv"_s);
    return shot;
}

void TestForm1Input::openTellsProgress()
{
    const QString log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    form().openTelemetryFile(log);
    QCOMPARE(m_progress.label, u"Reading pass.log"_s);
    QCOMPARE(m_progress.total, QFileInfo(log).size());
    QCOMPARE(m_progress.advances, QList<qint64>{QFileInfo(log).size()});
    QCOMPARE(m_progress.ends, 1);
    QCOMPARE(form().session().store().FrameCount(), 3);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestForm1Input::cancelledOpenChangesNothing()
{
    const QString log = CopyFixture(u"pass-crlf.txt"_s, m_dir->path(), u"pass.log"_s);
    form().openTelemetryFile(log);
    auto *scroll = child<QScrollBar>(u"HScroll1"_s);
    scroll->setValue(2);
    const QString prefix = m_dir->filePath(u"pass"_s);
    const Snapshot before = snapshot(prefix);
    QVERIFY(!before.texts[0].isEmpty()); // a box that a new table would empty

    const QString other = m_dir->filePath(u"other.log"_s);
    QFile file(other);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(NumberedFrames(1, 201).toLatin1());
    file.close();
    m_progress.cancelAt = 0;
    form().openTelemetryFile(other);

    QCOMPARE(m_progress.advances.size(), 1);
    QCOMPARE(m_progress.ends, 2);
    QCOMPARE(snapshot(prefix), before);
    QCOMPARE(form().session().store().FrameCount(), 3);
    QVERIFY(!QFile::exists(m_dir->filePath(u"other.info"_s)));
    QVERIFY(!QFile::exists(m_dir->filePath(u"other.csv"_s)));
    QVERIFY(m_fakes.messageBox.shown.isEmpty());
    QCOMPARE(QApplication::overrideCursor(), nullptr);

    // The next Open runs as any other.
    m_progress.cancelAt = -1;
    form().openTelemetryFile(other);
    QCOMPARE(form().session().store().FrameCount(), 200);
    QVERIFY(QFile::exists(m_dir->filePath(u"other.info"_s)));
}

void TestForm1Input::progressDialogCancel()
{
    form().show();
    QtProgressDialog progress(std::chrono::milliseconds(0));
    progress.begin(&form(), u"Reading big.log"_s, 1000);
    qint64 done = 0;
    QPointer<QProgressDialog> shown;
    bool cancelled = false;
    QTRY_VERIFY([&] {
        if (!progress.advance(++done % 1000)) {
            cancelled = true;
            return true;
        }
        if (!shown && (shown = form().findChild<QProgressDialog *>(u"ProgressDialog"_s))) {
            if (shown->windowModality() != Qt::ApplicationModal || !shown->isVisible()
                || shown->labelText() != u"Reading big.log"_s)
                return true;
            // Wide enough for its title, which a dialog as narrow as its
            // label cut: "VORNAK CW Telem...".
            QFont bold = shown->font();
            bold.setBold(true);
            if (shown->width() < QFontMetrics(bold).horizontalAdvance(shown->windowTitle()) * 5 / 4)
                return true;
            for (QPushButton *button : shown->findChildren<QPushButton *>()) {
                if (button->text() == u"Cancel"_s)
                    button->click();
            }
        }
        return false;
    }());
    QVERIFY(cancelled);
    QVERIFY(shown);
    QCOMPARE(shown->windowModality(), Qt::ApplicationModal);
    // Once cancelled, it stays so until the read is over.
    QVERIFY(!progress.advance(++done));
    progress.end();
    QVERIFY(!shown);
    QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void TestForm1Input::noDialogForAShortRead()
{
    form().show();
    QtProgressDialog progress(std::chrono::hours(1));
    progress.begin(&form(), u"Reading pass.log"_s, 1000);
    for (int done = 1; done <= 1000; ++done)
        QVERIFY(progress.advance(done));
    QCOMPARE(form().findChild<QProgressDialog *>(), nullptr);
    progress.end();
}

// The read goes on in the mode it began with, and the command's mark says so.
void TestForm1Input::scanCommandWaitsForRead()
{
    const QString log = CopyFixture(u"scan/multimon-ng.txt"_s, m_dir->path(), u"pass.log"_s);
    QVERIFY(!log.isEmpty());
    auto *scan = form().findChild<QAction *>(u"MnuScan"_s);
    bool enabledWhileReading = true;
    m_progress.whileReading = [&] {
        enabledWhileReading = scan->isEnabled();
        scan->trigger();
    };
    form().openTelemetryFile(log);
    m_progress.whileReading = {};
    QVERIFY(!m_progress.advances.isEmpty());
    QVERIFY(!enabledWhileReading);
    QVERIFY(!scan->isChecked());
    QCOMPARE(form().session().scanMode(), ScanMode::Off);
    QCOMPARE(form().session().store().FrameCount(), 0);

    QVERIFY(scan->isEnabled());
    scan->trigger();
    QCOMPARE(form().session().store().FrameCount(), 2);
}

QTEST_MAIN(TestForm1Input)
#include "tst_form1input.moc"
