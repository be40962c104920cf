// SPDX-License-Identifier: GPL-3.0-or-later
// Every file the two programs write, at a target that is not theirs to
// replace: nothing outside the output path may change, and the write must
// say it failed. The same test runs as root and as an unprivileged user.
#include "decoding/channeldecoding.h"
#include "presentation/chart.h"
#include "presentation/decodesession.h"
#include "presentation/screenshot.h"
#include "presentation/screenshotconverter.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// The six writers under test: the report and CSV come out of a decode session, the bitmap and
// built-in PNG come from the screenshot code, and the chart writes either PNG or SVG.
enum class Writer { Report, Csv, Bitmap, BuiltInPng, ChartPng, ChartSvg };
// What already stands at the output path before the write: a link to a file elsewhere, a link to a
// name that does not exist, a FIFO, or a plain file holding the user's own content.
enum class Target { LinkToFile, DanglingLink, Fifo, ForeignFile };

// Gives the file name each writer produces in the output folder; hostileTargets places the hostile
// entry at exactly this name. For Report and Csv the names follow from the log being called
// pass.log, and for BuiltInPng from the bitmap vornak_pass.bmp.
QString targetName(Writer writer)
{
    switch (writer) {
    case Writer::Report:
        return u"pass.info"_s;
    case Writer::Csv:
        return u"pass.csv"_s;
    case Writer::Bitmap:
        return u"vornak_pass.bmp"_s;
    case Writer::BuiltInPng:
        return u"vornak_pass.png"_s;
    case Writer::ChartPng:
        return u"chart.png"_s;
    case Writer::ChartSvg:
        return u"chart.svg"_s;
    }
    return {};
}

QImage smallImage()
{
    // Any content will do, since only where the image is written is checked; the image only has to
    // be a valid picture to save.
    QImage image(800, 800, QImage::Format_RGB32);
    image.fill(QColor(240, 240, 240));
    return image;
}

// Writes with the program's own code; false with the reason when it refused.
bool write(Writer writer, const QString &folder, QString *error)
{
    // Built the same way as the path hostileTargets prepares, so the writer aims at the hostile
    // entry.
    const QString target = folder + u'/' + targetName(writer);
    switch (writer) {
    case Writer::Report:
    case Writer::Csv: {
        // Written here rather than copied from the test data, which an
        // unprivileged user may not be able to read.
        const QString log = folder + u"/pass.log"_s;
        QFile file(log);
        // A log of frames 1 to 3 is written beside the outputs, because the session derives
        // pass.info and pass.csv from pass.log's name and folder.
        if (!file.open(QIODevice::WriteOnly) || file.write(NumberedFrames(1, 3).toLatin1()) < 0) {
            *error = u"setup: cannot write the log"_s;
            return false;
        }
        file.close();
        DecodeSession session;
        if (!session.fileChosen(log).decoded) {
            *error = u"setup: cannot decode the log"_s;
            return false;
        }
        // Showing a frame makes the session write the report and CSV, and any trouble comes back
        // only as status text. Both writers run the same session; only the pre-placed target
        // differs.
        const StatusChange status = session.frameShown(1);
        *error = status.value_or(QString());
        // The write counts as refused when the status names the target's full path: a status
        // mentioning .../pass.csv returns false for Writer::Csv.
        return !error->contains(target);
    }
    case Writer::Bitmap:
        // Saved straight at the target path, so the bitmap code itself meets the hostile entry.
        return SaveBitmap(smallImage(), target, error);
    case Writer::BuiltInPng: {
        const QString bitmap = folder + u"/vornak_pass.bmp"_s;
        // The bitmap is saved first at a free name, since only vornak_pass.png is hostile here;
        // the converter then has to refuse the PNG, not the bitmap.
        if (!SaveBitmap(smallImage(), bitmap, error))
            return false;
        return RunBuiltInConverter(ScreenshotConverterJob(bitmap), error);
    }
    case Writer::ChartPng:
    case Writer::ChartSvg: {
        ChannelChart chart{NumberFormat()};
        chart.resize(400, 300);
        chart.setPoints({QPointF(1, 3), QPointF(2, 1), QPointF(3, 4)});
        return chart.saveImage(target, error);
    }
    }
    return false;
}

// Everything about a path that a write could change: type, permission bits, owner, bytes for a
// regular file and the target of a link. The defaulted == compares every field.
struct Snapshot {
    bool exists = false;
    mode_t type = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    QByteArray content;
    QByteArray linkTarget;

    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const QString &path)
{
    Snapshot s;
    struct stat st {};
    const QByteArray name = QFile::encodeName(path);
    // lstat does not follow a link, so the link's own state is recorded; a path that does not
    // exist gives a Snapshot with exists false.
    if (::lstat(name.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.type = st.st_mode & S_IFMT;
    // 07777 keeps the setuid, setgid and sticky bits along with rwx, so a change to any of them
    // shows.
    s.mode = st.st_mode & 07777;
    s.owner = st.st_uid;
    // Content is read only from regular files; opening a FIFO to read it would wait for a writer.
    if (S_ISREG(st.st_mode))
        s.content = ReadAll(path);
    if (S_ISLNK(st.st_mode))
        s.linkTarget = QFile::symLinkTarget(path).toUtf8();
    return s;
}

} // namespace

class TestOutputPaths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        InitChannelTable();
        InitSunAngleTable();
    }
    void hostileTargets_data();
    void hostileTargets();
};

void TestOutputPaths::hostileTargets_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<Target>("target");
    // Six writers by four targets give 24 rows, named for example "CSV at a FIFO".
    const std::pair<Writer, const char *> writers[]
            = {{Writer::Report, "report"},      {Writer::Csv, "CSV"},
               {Writer::Bitmap, "bitmap"},      {Writer::BuiltInPng, "built-in PNG"},
               {Writer::ChartPng, "chart PNG"}, {Writer::ChartSvg, "chart SVG"}};
    const std::pair<Target, const char *> targets[] = {{Target::LinkToFile, "link to a file"},
                                                       {Target::DanglingLink, "dangling link"},
                                                       {Target::Fifo, "FIFO"},
                                                       {Target::ForeignFile, "foreign file"}};
    for (const auto &[writer, writerName] : writers) {
        for (const auto &[target, targetName] : targets)
            QTest::addRow("%s at a %s", writerName, targetName) << writer << target;
    }
}

void TestOutputPaths::hostileTargets()
{
    QFETCH(Writer, writer);
    QFETCH(Target, target);
    QTemporaryDir outputs;
    // Two folders: outputs is the one the writers may touch, and elsewhere holds thesis.txt, which
    // links point into.
    QTemporaryDir elsewhere;
    const QString path = outputs.filePath(targetName(writer));
    const QString thesis = elsewhere.filePath(u"thesis.txt"_s);
    {
        QFile file(thesis);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("chapter one\n");
    }
    // A fixed mode, so that a write through the link that altered the permissions would show in
    // the snapshot.
    QCOMPARE(::chmod(QFile::encodeName(thesis).constData(), 0600), 0);
    switch (target) {
    case Target::LinkToFile:
        QVERIFY(QFile::link(thesis, path));
        break;
    case Target::DanglingLink:
        // If the write followed this link, missing.txt would come into being in elsewhere; the
        // check after the write looks for it.
        QVERIFY(QFile::link(elsewhere.filePath(u"missing.txt"_s), path));
        break;
    case Target::Fifo:
        // A FIFO with no reader: a writer that opened it for writing would wait for a reader.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
        break;
    case Target::ForeignFile: {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("the user's own\n");
        break;
    }
    }
    // Both snapshots are taken after the setup, so only the write itself can make them differ.
    const Snapshot thesisBefore = snapshot(thesis);
    const Snapshot targetBefore = snapshot(path);

    QString error;
    const bool written = write(writer, outputs.path(), &error);
    // A failure in the test's own setup fails the row with its message rather than passing for a
    // refusal.
    QVERIFY2(!error.startsWith(u"setup:"_s), qPrintable(error));

    QCOMPARE(snapshot(thesis), thesisBefore);
    QVERIFY(!QFile::exists(elsewhere.filePath(u"missing.txt"_s)));
    // A count of 1 means elsewhere still holds only thesis.txt: nothing was created next to it.
    QCOMPARE(QDir(elsewhere.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
             1);
    // Charts take their path from a save dialog that has already confirmed the overwrite, so only
    // for them may a plain file be replaced.
    const bool chosenInDialog = writer == Writer::ChartPng || writer == Writer::ChartSvg;
    if (target == Target::ForeignFile && chosenInDialog) {
        // The save dialog asked before the file was replaced.
        QVERIFY2(written, qPrintable(error));
        QVERIFY(snapshot(path).content != targetBefore.content);
    } else {
        // Every other case must refuse, name the full path in its message and leave the target
        // exactly as it was, links and FIFOs included.
        QVERIFY2(!written, "the write claimed success");
        QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(snapshot(path), targetBefore);
    }
    // No temporary file is left among the outputs.
    for (const QString &name :
         QDir(outputs.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot))
        QVERIFY2(!name.startsWith(u".vornak-"_s), qPrintable(name));
}

QTEST_MAIN(TestOutputPaths)
#include "tst_outputpaths.moc"
