// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode: writes beside each telemetry log the frame report and the
// channel CSV that the window writes after opening it, without a display.

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/framescanner.h"
#include "presentation/outputfiles.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Returns false when something about this file failed; the message has gone
// to stderr by then.
bool decodeOne(const QString &path, std::optional<int> frameOnView, ScanMode mode,
               const NumberFormat &format)
{
    FrameStore store;
    QString error;
    const std::optional<RunSummary> summary = DecodeTelemetryFile(path, store, &error, mode);
    if (!summary) {
        err() << error << Qt::endl;
        return false;
    }

    const int frames = summary->frames;
    if (frameOnView && (*frameOnView < 1 || *frameOnView > frames)) {
        err() << path << QStringLiteral(": frame %1 does not exist; the file has %2 frames")
                             .arg(*frameOnView).arg(frames)
              << Qt::endl;
        return false;
    }

    const QByteArray report = frames > 0
            ? FrameReport(ReportTextsFor(store.Frames(frameOnView.value_or(1)), format))
            : TitleBlock();
    const QByteArray csv = ChannelCsv(ChannelNames(), store, format);

    const QString reportPath = ReportPathFor(path);
    const QString csvPath = CsvPathFor(path);
    bool ok = true;
    for (const auto &[target, bytes] : {std::pair{reportPath, report}, std::pair{csvPath, csv}}) {
        if (!WriteOutputFile(target, bytes, &error)) {
            err() << error << Qt::endl;
            ok = false;
        }
    }

    QString line = path + u": "_s;
    line += frames > 0 ? FramesFoundText(*summary) : QStringLiteral("no frame found");
    if (summary->skipped > 0)
        line += u", "_s + SkippedFramesText(*summary);
    if (ok)
        line += QStringLiteral("; wrote %1 and %2").arg(reportPath, csvPath);
    out() << line << Qt::endl;
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornak-decode"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VORNAK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
            "Decodes VORNAK CW telemetry logs and writes beside each FILE its frame report "
            "(.info) and channel CSV (.csv), as the window does after opening it."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption frameOption(QStringLiteral("frame"),
                                         QStringLiteral("Write the report of frame <N> (default 1)."),
                                         QStringLiteral("N"));
    parser.addOption(frameOption);
    const QCommandLineOption scanOption(
            QStringLiteral("scan"),
            QStringLiteral("Also find frames inside longer lines, as Morse decoding programs "
                           "write a whole pass on one line."));
    parser.addOption(scanOption);
    parser.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("Telemetry log to decode."),
                                 QStringLiteral("FILE..."));
    parser.process(app);

    std::optional<int> frameOnView;
    if (parser.isSet(frameOption)) {
        bool ok = false;
        frameOnView = parser.value(frameOption).toInt(&ok);
        if (!ok) {
            err() << QStringLiteral("vornak-decode: --frame needs a whole number, not \"%1\"")
                             .arg(parser.value(frameOption))
                  << Qt::endl;
            return 2;
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty()) {
        err() << "vornak-decode: no FILE given; see --help" << Qt::endl;
        return 2;
    }

    InitChannelTable();
    InitSunAngleTable();
    const NumberFormat format{QLocale::system()};

    const ScanMode mode = parser.isSet(scanOption) ? ScanMode::On : ScanMode::Off;
    bool allOk = true;
    for (const QString &path : files)
        allOk = decodeOne(path, frameOnView, mode, format) && allOk;
    return allOk ? 0 : 1;
}
