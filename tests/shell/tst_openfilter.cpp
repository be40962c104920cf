// SPDX-License-Identifier: GPL-3.0-or-later
#include "fakeplatform.h"

#include "shell/form1.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

using namespace vornak;

// The filter File/Open hands to the dialog, tried in Qt's own (non-native)
// Open dialog on a folder of telemetry files.
class TestOpenFilter : public QObject
{
    Q_OBJECT

private slots:
    void firstEntryShowsLogsAndTextFiles();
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

QTEST_MAIN(TestOpenFilter)
#include "tst_openfilter.moc"
