// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode: writes beside each telemetry log the frame report and the
// channel CSV that the window writes after opening it, without a display.

#include "decoding/audio/recordingfile.h"
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/filename.h"
#include "decoding/framescanner.h"
#include "presentation/decodesession.h"
#include "presentation/runtexts.h"
#include "shell/commandline.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHash>
#include <QMap>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Writing the files is the job: a reader that went away (`| head -1`) or a
// full disk behind standard output must neither stop the logs still to come
// nor pass unnoticed. The first failed write is kept and said at the end.
class StandardOutput
{
public:
    StandardOutput()
    {
        // EPIPE instead of death by SIGPIPE.
        std::signal(SIGPIPE, SIG_IGN);
        // Closed at start (`>&-`): nothing is written, or an output file
        // opened later on descriptor 1 would receive the lines.
        if (::fcntl(STDOUT_FILENO, F_GETFD) == -1)
            m_errno = errno;
    }

    void writeLine(const QString &line)
    {
        const QByteArray bytes = EncodeFileName(line) + '\n';
        for (qsizetype done = 0; m_errno == 0 && done < bytes.size();) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.constData() + done, bytes.size() - done);
            if (n >= 0)
                done += n;
            else if (errno != EINTR)
                m_errno = errno;
        }
    }

    // Empty when every line was written.
    QString failure() const { return m_errno == 0 ? QString() : qt_error_string(m_errno); }

private:
    int m_errno = 0;
};

StandardOutput &out()
{
    static StandardOutput output;
    return output;
}

// A file name's bytes go out as they came in (see EncodeFileName), so the
// terminal shows the name as ls does.
void errLine(const QString &line)
{
    const QByteArray bytes = EncodeFileName(line) + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
}

QString framesText(int n)
{
    return n == 1 ? u"1 frame"_s : QStringLiteral("%1 frames").arg(n);
}

QString missingFrameReason(const RunSummary &summary)
{
    if (summary.skipped == 0)
        return u"the file has "_s + framesText(summary.frames);
    return QStringLiteral("only the first %1 frames are kept (the file has %2)")
            .arg(summary.frames)
            .arg(qint64(summary.frames) + summary.skipped);
}

// The path as the file system names it, links and ".." resolved; by name,
// since a replaced output is a new file.
QString canonicalPath(const QString &path)
{
    char resolved[PATH_MAX];
    return ::realpath(EncodeFileName(path).constData(), resolved) ? DecodeFileName(resolved) : path;
}

struct FileResult {
    bool ok = false;
    QStringList written; // the outputs this file wrote
};

struct Options {
    std::optional<int> frameOnView;
    ScanMode mode = ScanMode::Off;
    RecordingOptions recording;
    bool printText = false; // a recording's decoded text to stdout
};

// Without --scan, what a scan would add; stdout stays as it was, so this goes
// to stderr only.
QString scanHint(const RunSummary &summary)
{
    if (summary.mode == ScanMode::On || summary.insideLongerLines == 0)
        return {};
    const qint64 n = summary.insideLongerLines;
    return QStringLiteral("%1 more %2: try --scan")
            .arg(n)
            .arg(n == 1 ? u"frame inside a longer line"_s : u"frames inside longer lines"_s);
}

QString resultLine(const QString &path, const RunSummary &summary, bool written, const DecodeSession &session)
{
    QString line = path + u": "_s;
    line += summary.frames > 0 ? FramesFoundText(summary) : QStringLiteral("no frame found");
    if (summary.skipped > 0)
        line += u", "_s + SkippedFramesText(summary);
    if (const auto &recording = summary.recording; recording && !recording->uncertain.isEmpty()) {
        line += QStringLiteral(", %1 uncertain%2")
                        .arg(recording->uncertain.size())
                        .arg(recording->uncertainTaken ? QStringLiteral(" taken") : QString());
    }
    if (written) {
        line += QStringLiteral("; wrote %1 and %2")
                        .arg(session.outputsWritten().value(0), session.outputsWritten().value(1));
    }
    return line;
}

void reportRecording(const QString &path, const RecordingSummary &recording, const Options &options)
{
    const QString uncertain = UncertainFramesText(recording);
    if (!uncertain.isEmpty())
        errLine(path + u": "_s + uncertain);
    if (options.printText) {
        for (const QStringView textLine : QStringView(recording.text).trimmed().split(u'\n'))
            out().writeLine(textLine.toString());
    }
}

// One file through the window's own session: the same run, the same report
// and CSV, the same refusals. ok is false when something about this file
// failed; the message has gone to stderr by then.
FileResult runSession(const QString &path, const Options &options, const NumberFormat &format)
{
    FileResult result;
    DecodeSession session(format);
    session.setScanMode(options.mode);
    session.setTakeUncertain(options.recording.takeUncertain);
    const RunAnswer answer = session.fileChosen(path);
    if (!answer.decoded) {
        errLine(answer.error);
        return result;
    }
    const RunSummary &summary = answer.summary;
    const std::optional<int> &frameOnView = options.frameOnView;
    if (frameOnView && (*frameOnView < 1 || *frameOnView > summary.frames)) {
        errLine(path + QStringLiteral(": frame %1 does not exist; ").arg(*frameOnView)
                + missingFrameReason(summary));
        return result;
    }

    if (summary.frames > 0)
        session.frameShown(frameOnView.value_or(1));
    else
        session.noFrameShown();
    for (const QString &error : session.outputErrors())
        errLine(error);
    result.written = session.outputsWritten();
    result.ok = session.outputErrors().isEmpty();

    if (const QString hint = scanHint(summary); !hint.isEmpty())
        errLine(path + u": "_s + hint);
    if (summary.recording)
        reportRecording(path, *summary.recording, options);
    // Part of the file could not be read: its frames are decoded and written,
    // and the run still says it failed.
    if (summary.recording && !summary.recording->damage.isEmpty()) {
        errLine(path + u": "_s + summary.recording->damage);
        result.ok = false;
    }
    out().writeLine(resultLine(path, summary, session.outputErrors().isEmpty(), session));
    return result;
}

// The command line's options and what they mean.
struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption frame{QStringLiteral("frame"),
                             QStringLiteral("Write the report of frame <N> (default 1)."),
                             QStringLiteral("N")};
    QCommandLineOption scan{QStringLiteral("scan"),
                            QStringLiteral("Also find frames inside longer lines, as Morse decoding programs "
                                           "write a whole pass on one line.")};
    QCommandLineOption uncertain{
            QStringLiteral("uncertain"),
            QStringLiteral("From a recording, also take the frames the decoder is unsure of.")};
    QCommandLineOption text{QStringLiteral("text"),
                            QStringLiteral("From a recording, also print its decoded Morse text to standard "
                                           "output; saved as a log, it gives the same frames with --scan.")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral(
                "Decodes VORNAK CW telemetry logs and recordings of the beacon (WAV, FLAC, OGG, MP3) "
                "and writes beside each FILE its frame report (.info) and channel CSV (.csv), as the "
                "window does after opening it.\n"
                "A FILE whose name begins with \"-\" is named after -- (vornak-decode -- -heard.log) "
                "or with its folder (./-heard.log)."));
        parser.addOptions({frame, scan, uncertain, text});
        parser.addPositionalArgument(QStringLiteral("FILE"),
                                     QStringLiteral("Telemetry log or recording to decode."),
                                     QStringLiteral("FILE..."));
    }
};

const QString ExitStatusHelp
        = QStringLiteral("  0  every FILE was decoded and its report and CSV written\n"
                         "  1  a FILE could not be read, or an output not written (named on stderr), or\n"
                         "     standard output could not be written (every FILE is still decoded)\n"
                         "  2  the command line could not be read (one line on stderr)\n");

// The options of a parsed command line; nullopt, said on stderr, for a
// --frame that is no whole number of a frame.
std::optional<Options> optionsOf(const CommandLine &line)
{
    Options options;
    if (line.parser.isSet(line.frame)) {
        const QString value = line.parser.value(line.frame);
        bool ok = false;
        options.frameOnView = value.toInt(&ok);
        if (!ok) {
            static const QRegularExpression wholeNumber(u"^[+-]?[0-9]+$"_s);
            errLine(wholeNumber.match(value).hasMatch()
                            ? QStringLiteral("vornak-decode: --frame %1 is out of range; a log holds "
                                             "at most %2 frames")
                                      .arg(value)
                                      .arg(FrameStore::Capacity)
                            : QStringLiteral("vornak-decode: --frame needs a whole number, not \"%1\"")
                                      .arg(value));
            return std::nullopt;
        }
    }
    options.mode = line.parser.isSet(line.scan) ? ScanMode::On : ScanMode::Off;
    options.recording.takeUncertain = line.parser.isSet(line.uncertain);
    options.printText = line.parser.isSet(line.text);
    return options;
}

// Logs that share a prefix (a.1.log, a.2.log) share their outputs; the
// naming rule stays, but no result is lost without a word.
class SharedOutputs
{
public:
    // true when path's outputs replaced those of an earlier log.
    bool note(const QString &path, const QStringList &written)
    {
        QMap<QString, QStringList> replaced; // earlier log to its outputs replaced now
        for (const QString &output : written) {
            const QString key = canonicalPath(output);
            const auto earlier = m_writtenFor.constFind(key);
            if (earlier != m_writtenFor.cend())
                replaced[*earlier] << output;
            m_writtenFor.insert(key, path);
        }
        for (auto it = replaced.cbegin(); it != replaced.cend(); ++it) {
            errLine(QStringLiteral("%1: its outputs replaced those of %2 (%3)")
                            .arg(path, it.key(), it.value().join(u" and "_s)));
        }
        return !replaced.isEmpty();
    }

private:
    QHash<QString, QString> m_writtenFor; // output, as the file system names it, to its log
};

// Decodes every file, whatever became of the others; the exit status.
int decodeAll(const QStringList &files, const Options &options)
{
    InitChannelTable();
    InitSunAngleTable();
    const NumberFormat format{QLocale::system()};

    SharedOutputs shared;
    int failed = 0;
    int replacing = 0;
    for (const QString &path : files) {
        const FileResult result = runSession(path, options, format);
        if (!result.ok)
            ++failed;
        if (shared.note(path, result.written))
            ++replacing;
    }
    if (files.size() > 1) {
        QString summary = QStringLiteral("%1 files, %2 failed").arg(files.size()).arg(failed);
        if (replacing > 0)
            summary += QStringLiteral(", %1 replaced the outputs of an earlier one").arg(replacing);
        out().writeLine(summary);
    }
    if (const QString reason = out().failure(); !reason.isEmpty()) {
        errLine(u"vornak-decode: could not write to standard output: "_s + reason);
        return ExitFileFailed;
    }
    return failed == 0 ? ExitOk : ExitFileFailed;
}

} // namespace

int main(int argc, char *argv[])
{
    out(); // before anything opens a file that could take a closed descriptor 1
    SilenceLibraryMessages(true);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vornak-decode"));
    QCoreApplication::setApplicationVersion(QLatin1StringView(VornakVersion::Full));

    CommandLine line;
    if (const std::optional<int> status
        = ReadCommandLine(line.parser, ArgumentsOf(argc, argv), ExitStatusHelp))
        return *status;
    const std::optional<Options> options = optionsOf(line);
    if (!options)
        return ExitUsage;
    const QStringList files = line.parser.positionalArguments();
    if (files.isEmpty()) {
        errLine(u"vornak-decode: no FILE given. See --help."_s);
        return ExitUsage;
    }
    return decodeAll(files, *options);
}
