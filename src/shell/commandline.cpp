// SPDX-License-Identifier: GPL-3.0-or-later
#include "commandline.h"

#include "decoding/filename.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <unistd.h>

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

// The help or version on standard output; a write that fails (a full disk,
// a closed output) is said on stderr and fails the run.
int answered(const QString &program, const QString &text)
{
    QFile output;
    if (output.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QByteArray bytes = text.toLocal8Bit();
        if (output.write(bytes) == bytes.size())
            return ExitOk;
    }
    QTextStream(stderr) << program << u": could not write to standard output: "_s << output.errorString()
                        << u'\n';
    return ExitFileFailed;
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

    // Asked for help, the user gets it even beside a mistyped option. The
    // program has no options of Qt's own to show, so --help-all is --help.
    if (parser.isSet(help) || parser.isSet(u"help-all"_s)) {
        QString text = parser.helpText();
        // Without an application object the usage line cannot know its name.
        text.replace(u"<executable_name>"_s, program);
        return answered(program, text + u"\nExit status:\n"_s + exitStatusHelp);
    }
    if (parser.isSet(version))
        return answered(program, program + u' ' + QCoreApplication::applicationVersion() + u'\n');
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
