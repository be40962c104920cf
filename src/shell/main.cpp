// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/commandline.h"
#include "shell/form1.h"
#include "shell/soundcard.h"
#include "version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStandardPaths>
#include <QTextStream>
#include <QTimer>

using namespace vornak;

namespace {

struct QuitWhenPainted : QObject {
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

void describe(QCommandLineParser &parser, QCommandLineOption &quitWhenShown)
{
    parser.setApplicationDescription(QStringLiteral("VORNAK CW Telemetry Decoder"));
    // For the start-up benchmark: quit as soon as the window has been painted.
    quitWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitWhenShown);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Telemetry log to open, as with File/Open."),
                                 QStringLiteral("[FILE]"));
}

QString exitStatusHelp()
{
    return QStringLiteral(
            "  0  the window was closed (a file that cannot be read is reported in the window)\n"
            "  2  the command line could not be read\n");
}

// Shows the window until it is closed; the event loop's status.
int runWindow(QApplication &app, const QCommandLineParser &parser, const QCommandLineOption &quitWhenShown)
{
    QtFileDialog fileDialog;
    QtMessageBox messageBox;
    QtProcessStarter realProcessStarter;
    ConverterFallbackStarter processStarter(&realProcessStarter);
    SystemClock clock;
    QtProgressDialog progressDialog;
    const Platform platform{&fileDialog,
                            &messageBox,
                            &processStarter,
                            &clock,
                            QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation),
                            QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                            &progressDialog};

    Form1 window(platform);
    QuitWhenPainted quitter;
    if (parser.isSet(quitWhenShown))
        window.centralWidget()->installEventFilter(&quitter);
    window.show();

    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // Once the window is on screen, so that a message about an unreadable
        // file has a window to stand over.
        QTimer::singleShot(0, &window, [&window, file = files.first()] { window.openTelemetryFile(file); });
    }
    return app.exec();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("vornak-decoder"));
    QCoreApplication::setApplicationVersion(QLatin1StringView(VornakVersion::Full));
    QCommandLineOption quitWhenShown(QStringLiteral("quit-when-shown"));

    // Answered before the window system is asked for, so that they work
    // where no display is.
    if (const QStringList arguments = ArgumentsOf(argc, argv); AsksForHelpOrVersion(arguments)) {
        QCommandLineParser parser;
        describe(parser, quitWhenShown);
        if (const std::optional<int> status = ReadCommandLine(parser, arguments, exitStatusHelp()))
            return *status;
    }

    QApplication app(argc, argv);
    QCommandLineParser parser;
    describe(parser, quitWhenShown);
    // argc and argv as QApplication left them, its own options taken out.
    if (const std::optional<int> status = ReadCommandLine(parser, ArgumentsOf(argc, argv), exitStatusHelp()))
        return *status;
    if (parser.positionalArguments().size() > 1) {
        QTextStream(stderr) << QCoreApplication::applicationName() << ": one FILE at most. See --help.\n";
        return ExitUsage;
    }

    // The window, and any listening with it, has closed its files by the
    // time it returns.
    return ExitStatusAfterSoundCards(runWindow(app, parser, quitWhenShown));
}
