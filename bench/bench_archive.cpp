// SPDX-License-Identifier: GPL-3.0-or-later
// The archive at ten years of passes: makes an archive of 1,000,000 frames
// (5,000 passes of 200 frames, one every 17.5 hours), then times storing one
// more pass, the history window's chart of one channel over everything, and
// the export of everything, and gives the file's bytes a frame.
//
//   bench_archive [FOLDER]     (default: a new temporary folder)

#include "decoding/channeldecoding.h"
#include "decoding/channeltable.h"
#include "presentation/archivestore.h"
#include "shell/historywindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

using namespace vornak;

namespace {

constexpr int Passes = 5000;
constexpr int FramesAPass = 200;

// Builds pass number `number` from a fixed start that moves 63,000 s (17.5 hours) for each pass,
// so pass 2 starts 126,000 s after pass 0. Its 200 frames of 46 random hex digits lie 2.9 s apart.
// All frames of one pass share one recording name, made from 8000000 + number and the pass start.
QList<ArchiveFrame> pass(int number, QRandomGenerator &random)
{
    const QDateTime start
            = QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC).addSecs(qint64(number) * 63000);
    QList<ArchiveFrame> frames;
    for (int n = 0; n < FramesAPass; ++n) {
        ArchiveFrame frame;
        for (int digit = 0; digit < 46; ++digit)
            frame.frame += QChar(u"0123456789ABCDEF"[random.bounded(16)]);
        frame.time.utc = start.addMSecs(qint64(n) * 2900);
        frame.time.source = TimeSource::Name;
        // The place is the same millisecond offset that was added to the UTC time, so frame 10 is
        // 29,000 ms into its recording.
        frame.time.place = qint64(n) * 2900;
        frame.source = QStringLiteral("/home/observer/satnogs/satnogs_%1_%2.ogg")
                               .arg(8000000 + number)
                               .arg(start.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")));
        frame.kind = SourceKind::Recording;
        // Confidence falls in [3, 4), because generateDouble returns a value in [0, 1).
        frame.confidence = 3.0 + random.generateDouble();
        frames << frame;
    }
    return frames;
}

// The million frames, unless the archive holds them from an earlier run.
bool makeArchive(ArchiveStore &store, QRandomGenerator &random, QTextStream &out)
{
    // A count that fails is read as 0, so the whole archive is built again. An archive left in a
    // given folder by an earlier run already holds 1,000,000 frames and is used as it is.
    if (store.count().value_or(0) >= qint64(Passes) * FramesAPass)
        return true;
    QElapsedTimer timer;
    timer.start();
    for (int n = 0; n < Passes; ++n) {
        // The first add that fails stops the build and prints the store's error; main then exits
        // with 1.
        if (!store.add(pass(n, random))) {
            out << store.errorString() << Qt::endl;
            return false;
        }
    }
    out << "made " << Passes * FramesAPass << " frames in " << timer.elapsed() << " ms" << Qt::endl;
    return true;
}

void timeStoring(ArchiveStore &store, QRandomGenerator &random, QTextStream &out)
{
    // A pass the archive does not hold yet, however often this runs.
    const QList<ArchiveFrame> next = pass(int(store.count().value_or(0) / FramesAPass) + 1, random);
    QElapsedTimer timer;
    timer.start();
    // add reports how many frames it stored; an empty result is printed as -1.
    const std::optional<int> added = store.add(next);
    out << "store a 200-frame pass: " << timer.nsecsElapsed() / 1000 << " us (" << added.value_or(-1)
        << " added)" << Qt::endl;
}

// The first three timings split out parts of the chart work. The last one times the window's own
// reload over the whole archive.
void timeHistory(ArchiveStore &store, QTextStream &out)
{
    QElapsedTimer timer;
    HeardFrames heard;
    timer.start();
    store.heardFrames(heard);
    out << "  of which reading the archive: " << timer.elapsed() << " ms" << Qt::endl;
    timer.start();
    const QList<HistoryPoint> points = HistoryPoints(heard, 26);
    out << "  of which one channel's values: " << timer.elapsed() << " ms" << Qt::endl;
    timer.start();
    const QList<QPointF> drawn = ChartPoints(points, true);
    out << "  of which the points to draw: " << timer.elapsed() << " ms (" << drawn.size() << ")" << Qt::endl;

    // The window opens the archive by its file path and does not go through this store.
    HistoryWindow window(store.path(), NumberFormat(), nullptr, nullptr);
    window.show();
    timer.start();
    window.reload();
    // Events that show and reload leave pending run here, inside the timed span.
    QCoreApplication::processEvents();
    out << "history chart of one channel over everything: " << timer.elapsed() << " ms ("
        << window.firstPoints().size() << " points)" << Qt::endl;
}

void timeExport(ArchiveStore &store, const QString &folder, QTextStream &out)
{
    QElapsedTimer timer;
    qint64 visited = 0;
    timer.start();
    // Walking every frame with an empty filter gives the reading cost alone, to set against the
    // export below, which uses the same empty filter.
    store.forEach({}, [&visited](const ArchiveFrame &) { ++visited; });
    out << "  reading every frame for the export: " << timer.elapsed() << " ms (" << visited << ")"
        << Qt::endl;

    const QString csv = QDir(folder).filePath(QStringLiteral("export.csv"));
    qint64 rows = 0;
    timer.start();
    const QString error = ExportArchive(store, {}, csv, &rows);
    out << "export of everything: " << timer.elapsed() << " ms, " << rows << " rows, "
        << QFileInfo(csv).size() / (1024 * 1024) << " MiB" << (error.isEmpty() ? QString() : u' ' + error)
        << Qt::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    // The offscreen platform must be set before QApplication exists, so the history window can be
    // shown without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    InitChannelTable();
    InitSunAngleTable();
    // The temporary folder is made even when a folder is given, but it is only used as the
    // default. It is removed when main returns, so only a folder given on the command line keeps
    // its archive for the next run.
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const QString path = QDir(folder).filePath(QStringLiteral("archive.sqlite"));
    QTextStream out(stdout);
    // The fixed seed makes the frame digits the same on every run.
    QRandomGenerator random(27);

    ArchiveStore store(path);
    if (!makeArchive(store, random, out))
        return 1;
    timeStoring(store, random, out);
    timeHistory(store, out);
    timeExport(store, folder, out);
    // Falling back to 1 keeps the division below from dividing by zero when the count fails.
    const qint64 frames = store.count().value_or(1);
    out << "on disk: " << QFileInfo(path).size() / frames << " bytes a frame (" << QFileInfo(path).size()
        << " bytes, " << frames << " frames)" << Qt::endl;
    return 0;
}
