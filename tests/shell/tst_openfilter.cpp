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

// The filter File/Open hands to the dialog, tried in Qt's own (non-native)
// Open dialog on a folder of telemetry files.
class TestOpenFilter : public QObject
{
    Q_OBJECT

private slots:
    void firstEntryShowsLogsAndTextFiles();
    void saveDialogAddsTheSuffixBeforeAsking_data();
    void saveDialogAddsTheSuffixBeforeAsking();
};

void TestOpenFilter::firstEntryShowsLogsAndTextFiles()
{
    QTemporaryDir program;
    FakePlatform fakes;
    Form1 form(fakes.platform(program.path()));
    form.MenuFileOpen_Click();
    const QStringList filters = fakes.fileDialog.lastFilter.split(u";;"_s);
    QVERIFY(filters.size() >= 2);
    QVERIFY2(filters[0].startsWith(u"Log Files (Text Files ("_s), qPrintable(filters[0]));

    QTemporaryDir logs;
    for (const char *name : {"pass.log", "notes.txt", "shot.png", "pass.csv"}) {
        QFile file(logs.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    QFileDialog dialog(nullptr, QString(), logs.path());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters[0]);
    auto *model = dialog.findChild<QFileSystemModel *>();
    QVERIFY(model);

    const auto shown = [&] {
        QStringList names;
        const QModelIndex folder = model->index(logs.path());
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex index = model->index(row, 0, folder);
            if (model->flags(index) & Qt::ItemIsEnabled)
                names << index.data().toString();
        }
        names.sort();
        return names;
    };
    QTRY_COMPARE(shown(), QStringList({u"notes.txt"_s, u"pass.log"_s}));

    // The last entry still shows every file.
    dialog.selectNameFilter(filters.last());
    QTRY_COMPARE(shown().size(), 4);
}

void TestOpenFilter::saveDialogAddsTheSuffixBeforeAsking_data()
{
    QTest::addColumn<QString>("start"); // a name suggested in the folder, or none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("entry"); // of "PNG image (*.png);;SVG image (*.svg)"
    QTest::addColumn<QString>("question"); // the file the dialog asks about replacing
    QTest::addColumn<QString>("returned");
    QTest::newRow("photo typed, photo.png there")
            << QString() << u"photo"_s << 0 << u"photo.png"_s << QString();
    QTest::newRow("photo typed, SVG entry") << QString() << u"photo"_s << 1 << QString() << u"photo.svg"_s;
    QTest::newRow("suggested name taken")
            << u"pass Spin Period.png"_s << QString() << 0 << QString() << u"pass Spin Period.png"_s;
}

// Qt's own Save dialog as the window runs it: typing "photo" once replaced
// photo.png without a question, since the suffix came after the dialog.
void TestOpenFilter::saveDialogAddsTheSuffixBeforeAsking()
{
    QFETCH(QString, start);
    QFETCH(QString, typed);
    QFETCH(int, entry);
    QFETCH(QString, question);
    QFETCH(QString, returned);
    QTemporaryDir dir;
    QFile existing(dir.filePath(u"photo.png"_s));
    QVERIFY(existing.open(QIODevice::WriteOnly));
    existing.write("an earlier picture");
    existing.close();

    QString asked;
    const auto answerNo = [&asked] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->text();
        box->button(QMessageBox::No)->click();
    };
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
        if (dialog->isVisible())
            dialog->reject();
    };
    QTimer::singleShot(0, drive);
    QtFileDialog dialogs;
    const QString path = dialogs.saveFileName(nullptr, u"PNG image (*.png);;SVG image (*.svg)"_s,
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
