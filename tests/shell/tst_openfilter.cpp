// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "shell/form1.h"
#include "testsupport.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

using namespace vornak;

// The file dialogs as the window runs them, in Qt's own (non-native) form.
class TestOpenFilter : public QObject
{
    Q_OBJECT

private slots:
    void entriesShowWhatTheySay_data();
    void entriesShowWhatTheySay();
    void saveDialogAddsTheSuffixBeforeAsking_data();
    void saveDialogAddsTheSuffixBeforeAsking();
};

// Each row gives an entry of the Open filter by index, the text its label must begin with, and the
// sorted names of the test folder's files that entry should let through.
void TestOpenFilter::entriesShowWhatTheySay_data()
{
    QTest::addColumn<int>("entry"); // -1: the last
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("first: every file the program reads")
            << 0 << u"Logs and Recordings ("_s << QStringList({u"notes.txt"_s, u"pass.log"_s, u"pass.wav"_s});
    // The label keeps its inner bracket closed before the patterns open, which is what the bracket
    // count below checks.
    QTest::newRow("logs") << 1 << u"Log Files (Text Files) ("_s
                          << QStringList({u"notes.txt"_s, u"pass.log"_s});
    QTest::newRow("recordings") << 2 << u"Recordings ("_s << QStringList({u"pass.wav"_s});
    // With four entries, -1 reaches the same entry as index 3.
    QTest::newRow("last: every file")
            << -1 << u"All Files ("_s
            << QStringList({u"notes.txt"_s, u"pass.csv"_s, u"pass.log"_s, u"pass.wav"_s, u"shot.png"_s});
}

// The filter File/Open hands to the dialog, tried in Qt's own (non-native)
// Open dialog on a folder of telemetry files.
void TestOpenFilter::entriesShowWhatTheySay()
{
    QFETCH(int, entry);
    QFETCH(QString, label);
    QFETCH(QStringList, shown);
    QTemporaryDir program;
    FakePlatform fakes;
    Form1 form(fakes.platform(program.path()));
    form.MenuFileOpen_Click();
    // The fake dialog keeps the filter string the window passed, and Qt separates its entries with
    // ";;", so the split gives one string per entry.
    const QStringList filters = fakes.fileDialog.lastFilter.split(u";;"_s);
    QCOMPARE(filters.size(), 4);
    const QString chosen = entry < 0 ? filters.last() : filters[entry];
    QVERIFY2(chosen.startsWith(label), qPrintable(chosen));
    // "Log Files (Text Files (*.txt)" once left a bracket open.
    QCOMPARE(chosen.count(u'('), chosen.count(u')'));

    // Empty files are enough, since the dialog sorts them by name alone.
    QTemporaryDir logs;
    for (const char *name : {"pass.log", "notes.txt", "shot.png", "pass.csv", "pass.wav"}) {
        QFile file(logs.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QFileDialog dialog(nullptr, QString(), logs.path());
    // Qt's own dialog is forced so that its file list, held in a QFileSystemModel child, is there
    // to read.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(chosen);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);

    // Only enabled rows count, so a name the filter leaves out is dropped whether the model hides
    // it or greys it.
    const auto listed = [&] {
        QStringList names;
        const QModelIndex folder = model->index(logs.path());
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex index = model->index(row, 0, folder);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        // Sorted so the comparison does not depend on the order the model reads the folder in.
        names.sort();
        return names;
    };
    // Retried, since the model fills the folder after the dialog is built and rowCount starts at
    // zero.
    QTRY_COMPARE(listed(), shown);
}

// The folder always holds photo.png; entry counts Down presses on the type combo, and an empty
// question means no replace question may appear.
void TestOpenFilter::saveDialogAddsTheSuffixBeforeAsking_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("start"); // a name suggested in the folder, or none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("entry"); // of the filter's entries
    QTest::addColumn<QString>("question"); // the file the dialog asks about replacing
    QTest::addColumn<QString>("returned");
    const QString images = u"PNG image (*.png);;SVG image (*.svg)"_s;
    const QString logs = u"Log Files (*.log *.txt)"_s;
    // "photo" becomes photo.png, which exists, so the question comes, is answered No, and nothing
    // is returned.
    QTest::newRow("photo typed, photo.png there")
            << images << QString() << u"photo"_s << 0 << u"photo.png"_s << QString();
    // Under the SVG entry the name becomes photo.svg, which is not there, so no question is asked.
    QTest::newRow("photo typed, SVG entry")
            << images << QString() << u"photo"_s << 1 << QString() << u"photo.svg"_s;
    // Nothing is typed, so the suggested name in the field is returned as it stands.
    QTest::newRow("suggested name taken") << images << u"pass Spin Period.png"_s << QString() << 0
                                          << QString() << u"pass Spin Period.png"_s;
    QTest::newRow("recording text typed without suffix")
            << logs << u"pass.log"_s << u"heard"_s << 0 << QString() << u"heard.log"_s;
}

// Qt's own Save dialog as the window runs it: typing "photo" once replaced
// photo.png without a question, since the suffix came after the dialog.
void TestOpenFilter::saveDialogAddsTheSuffixBeforeAsking()
{
    QFETCH(QString, filter);
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, question);
    QFETCH(QString, returned);
    QTemporaryDir dir;
    // The old picture has content, so that a replaced file would show in the last check.
    QFile existing(dir.filePath(u"photo.png"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier picture");
    existing.close();

    QString asked;
    // Posted just before Return, it runs inside the question box's own loop if one opens;
    // otherwise it finds no box and does nothing.
    const auto answerNo = [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        box->button(QMessageBox::No)->click();
    };
    // Runs inside the Save dialog's loop, once the dialog is the active modal widget.
    const auto drive = [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (entry > 0) {
            auto *types = dialog->findChild<QComboBox *>(u"fileTypeCombo"_s);
            types->setFocus();
            for (int i = 0; i < entry; ++i)
                QTest::keyClick(types, Qt::Key_Down);
        }
        auto *name = dialog->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (!typed.isEmpty()) {
            name->clear();
            QTest::keyClicks(name, typed);
        }
        QTimer::singleShot(0, dialog, answerNo);
        QTest::keyClick(name, Qt::Key_Return);
        // After a No the dialog is still open; rejecting it ends the call with an empty path.
        if (dialog->isVisible())
            dialog->reject();
    };
    // A zero timer, so drive runs only after saveFileName has shown the dialog and is waiting on
    // it.
    QTimer::singleShot(0, drive);
    QtFileDialog dialogs;
    // Without a suggested name the dialog opens on the folder alone.
    const QString path = dialogs.saveFileName(nullptr, filter,
                                              start.isEmpty() ? dir.path() : dir.filePath(start), nullptr);

    QCOMPARE(path, returned.isEmpty() ? QString() : dir.filePath(returned));
    if (question.isEmpty())
        QCOMPARE(asked, QString());
    else
        QVERIFY2(asked.startsWith(question + u" already exists"_s), qPrintable(asked));
    QCOMPARE(ReadAll(existing.fileName()), QByteArray("an earlier picture"));
}

QTEST_MAIN(TestOpenFilter)
#include "tst_openfilter.moc"
