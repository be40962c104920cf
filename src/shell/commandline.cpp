// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

bool isHelpOrVersion(const QString &argument)
{
    static const QStringList names{u"-h"_s, u"-?"_s, u"--help"_s, u"--help-all"_s, u"-v"_s,
                                   u"--version"_s};
    return names.contains(argument);
}

} // namespace

QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

bool AsksForHelpOrVersion(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == u"--")
            return false;
        if (isHelpOrVersion(arguments[i]))
            return true;
    }
    return false;
}

std::optional<int> ReadCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                   const QString &exitStatusHelp)
{
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const bool parsed = parser.parse(arguments);
    const QString program = QCoreApplication::applicationName();

    // Asked for help, the user gets it even beside a mistyped option.
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // Without an application object the usage line cannot know its name.
        text.replace(u"<executable_name>"_s, program);
        QTextStream(stdout) << text << u"\nExit status:\n"_s << exitStatusHelp;
        return ExitOk;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << program << u' ' << QCoreApplication::applicationVersion() << u'\n';
        return ExitOk;
    }
    if (!parsed) {
        QTextStream(stderr) << program << u": "_s << parser.errorText() << u" See --help.\n"_s;
        return ExitUsage;
    }
    return std::nullopt;
}

} // namespace vornak
