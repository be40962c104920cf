// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <optional>

namespace vornak {

// Exit statuses both programs document.
enum ExitStatus : int {
    ExitOk = 0,
    ExitFileFailed = 1,
    ExitUsage = 2,
};

// Reads the command line into parser, which already holds the program's own
// options. Answers --help and --version on stdout and a usage error with one
// line on stderr; then returns the status to exit with. Returns nothing when
// the program should go on. Needs no application object, so it works where no
// display is.
std::optional<int> ReadCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                   const QString &exitStatusHelp);

// True when arguments ask for --help or --version, which need no display.
bool AsksForHelpOrVersion(const QStringList &arguments);

// Qt's own list turns bytes that are no UTF-8 into U+FFFD, so a file named
// with them could not be opened; these keep every byte (see DecodeFileName).
QStringList ArgumentsOf(int argc, char *argv[]);

} // namespace vornak
