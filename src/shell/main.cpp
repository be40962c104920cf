// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/form1.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>

namespace {

struct QuitWhenPainted : QObject {
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vornak-decoder"));
    QApplication::setApplicationVersion(QStringLiteral(VORNAK_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("VORNAK CW Telemetry Decoder"));
    parser.addHelpOption();
    parser.addVersionOption();
    // For the start-up benchmark: quit as soon as the window has been painted.
    QCommandLineOption quitWhenShown(QStringLiteral("quit-when-shown"));
    quitWhenShown.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(quitWhenShown);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("Telemetry log to open, as with File/Open."),
                                 QStringLiteral("[FILE]"));
    parser.process(app);

    QtFileDialog fileDialog;
    QtMessageBox messageBox;
    QtProcessStarter realProcessStarter;
    ConverterFallbackStarter processStarter(&realProcessStarter);
    SystemClock clock;
    const Platform platform{&fileDialog, &messageBox, &processStarter, &clock,
                            QCoreApplication::applicationDirPath()};

    Form1 window(platform);
    QuitWhenPainted quitter;
    if (parser.isSet(quitWhenShown))
        window.centralWidget()->installEventFilter(&quitter);
    window.show();

    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        // Once the window is on screen, so that a message about an unreadable
        // file has a window to stand over.
        QTimer::singleShot(0, &window, [&window, file = files.first()] {
            window.openTelemetryFile(file);
        });
    }
    return app.exec();
}
