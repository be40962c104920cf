// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "decoding/filename.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

bool isHelpOrVersion(const QString &argument)
{
    static const QStringList names{u"-h"_s, u"-?"_s, u"--help"_s, u"--help-all"_s, u"-v"_s, u"--version"_s};
    return names.contains(argument);
}

// Qt names the unknown option without its dashes; the user is told the word
// as typed, found again among the arguments before "--".
QString unknownOptionAsTyped(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return {};
    for (qsizetype i = 1; i < arguments.size() && arguments[i] != u"--"; ++i) {
        QStringView name(arguments[i]);
        while (name.startsWith(u'-'))
            name = name.sliced(1);
        if (name.left(name.indexOf(u'=')) == unknown.first())
            return arguments[i];
    }
    return unknown.first();
}

} // namespace

QStringList ArgumentsOf(int argc, char *argv[])
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(DecodeFileName(argv[i]));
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
    // A file named "-heard.log" is one unknown option, never -h -e -a ...
    // bundled: read as a bundle it asked for the help and decoded nothing.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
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
        const QString option = unknownOptionAsTyped(parser, arguments);
        QTextStream(stderr) << program << u": "_s
                            << (option.isEmpty()
                                        ? parser.errorText()
                                        : QStringLiteral("unknown option %1; name a FILE that begins "
                                                         "with \"-\" after -- or as ./%1.")
                                                  .arg(option))
                            << u" See --help.\n"_s;
        return ExitUsage;
    }
    return std::nullopt;
}

} // namespace vornak
