// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode: writes beside each telemetry log the frame report and the
// channel CSV that the window writes after opening it, without a display.

#include "decoding/audio/recordingfile.h"
#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/filename.h"
#include "decoding/framescanner.h"
#include "decoding/frametime.h"
#include "presentation/archivestore.h"
#include "presentation/decodesession.h"
#include "presentation/runtexts.h"
#include "shell/commandline.h"
#include "shell/config.h"
#include "shell/listenrun.h"
#include "shell/soundcard.h"
#include "version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QRegularExpression>
#include <QStandardPaths>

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
    QList<ArchiveFrame> frames; // what the archive is to keep
};

struct Options {
    std::optional<int> frameOnView;
    ScanMode mode = ScanMode::Off;
    RecordingOptions recording;
    bool printText = false; // a recording's decoded text to stdout
    std::optional<QDateTime> start; // of every recording given
    bool archiveOn = true;
    QString archivePath;
    QString exportPath; // empty: no export
    ArchiveSpan exportSpan;
    bool recordHeard = true; // --listen keeps what it hears as a recording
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
    session.setRecordingStart(options.start);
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
    if (options.archiveOn)
        result.frames = session.archiveFrames();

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

    QCommandLineOption start{QStringLiteral("start"),
                             QStringLiteral("The UTC time the recordings began (2026-03-05T10:12:00Z), "
                                            "instead of what their names or headers say."),
                             QStringLiteral("TIME")};
    QCommandLineOption noArchive{QStringLiteral("no-archive"),
                                 QStringLiteral("Keep the frames out of the archive.")};
    QCommandLineOption archive{QStringLiteral("archive"),
                               QStringLiteral("The archive of every frame taken (default "
                                              "$XDG_DATA_HOME/vornak-decoder/archive.sqlite)."),
                               QStringLiteral("PATH")};
    QCommandLineOption exportArchive{QStringLiteral("export-archive"),
                                     QStringLiteral("Write the archive's frames, with their 35 channels, "
                                                    "to the CSV file OUT, after decoding any FILE."),
                                     QStringLiteral("OUT")};
    QCommandLineOption from{QStringLiteral("from"),
                            QStringLiteral("Export only frames heard at or after TIME (UTC)."),
                            QStringLiteral("TIME")};
    QCommandLineOption to{QStringLiteral("to"),
                          QStringLiteral("Export only frames heard at or before TIME (UTC)."),
                          QStringLiteral("TIME")};
    QCommandLineOption listen{
            QStringLiteral("listen"),
            QStringLiteral(
                    "Decode the beacon as it is heard: SOURCE is - (raw signed 16-bit mono PCM on "
                    "standard input), udp:PORT (gqrx's or SDR++'s UDP audio; udp:HOST:PORT to "
                    "listen on another address than 127.0.0.1), audio (the default sound card input) "
                    "or audio:DEVICE (an input as --list-inputs names it). Each frame taken is printed "
                    "at once; on SIGINT, SIGTERM or the end of the audio the frames go into a log "
                    "listen-<UTC start>.log in the current folder, with its report and CSV, and "
                    "what was heard into $XDG_DATA_HOME/vornak-decoder/recordings/listen-<UTC start>.flac."),
            QStringLiteral("SOURCE")};
    QCommandLineOption rate{QStringLiteral("rate"),
                            QStringLiteral("The sample rate of --listen's audio in Hz (default 48000); a "
                                           "sound card records at its own."),
                            QStringLiteral("HZ")};
    QCommandLineOption noRecording{QStringLiteral("no-recording"),
                                   QStringLiteral("With --listen, keep no recording of what is heard.")};
    QCommandLineOption listInputs{
            QStringLiteral("list-inputs"),
            QStringLiteral("Print the sound card inputs that can be opened, one a line: "
                           "its id, a tab, its description; --listen audio:DEVICE takes "
                           "either.")};

    CommandLine()
    {
        parser.setApplicationDescription(QStringLiteral(
                "Decodes VORNAK CW telemetry logs and recordings of the beacon (WAV, FLAC, OGG, MP3) "
                "and writes beside each FILE its frame report (.info) and channel CSV (.csv), as the "
                "window does after opening it.\n"
                "A FILE whose name begins with \"-\" is named after -- (vornak-decode -- -heard.log) "
                "or with its folder (./-heard.log)."));
        parser.addOptions({frame, scan, uncertain, text, start, noArchive, archive, exportArchive, from, to,
                           listen, rate, noRecording, listInputs});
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

// The time an option gives, into time when it is set; false, said on
// stderr, for one that is no time. A date alone is its day's first moment,
// or with endOfDay its last.
bool timeOption(const CommandLine &line, const QCommandLineOption &option, bool endOfDay,
                std::optional<QDateTime> &time)
{
    if (!line.parser.isSet(option))
        return true;
    const QString value = line.parser.value(option);
    time = ParseUtcTime(value);
    const QDate day = QDate::fromString(value.trimmed(), Qt::ISODate);
    if (!time && day.isValid()) {
        time = endOfDay ? QDateTime(day, QTime(23, 59, 59, 999), Qt::UTC)
                        : QDateTime(day, QTime(0, 0), Qt::UTC);
    }
    if (!time) {
        errLine(QStringLiteral(
                        "vornak-decode: --%1 needs a UTC time such as 2026-03-05T10:12:00Z, not \"%2\"")
                        .arg(option.names().constFirst(), value));
    }
    return time.has_value();
}

// conf.ini's ARCHIVE, read as the window reads it, and the command line's
// options over it.
void archiveOptionsOf(const CommandLine &line, Options &options)
{
    Config config;
    const QString userConfig
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/vornak-decoder"_s;
    LoadConfig(ConfigPathFor(QCoreApplication::applicationDirPath(), userConfig), config);
    options.archiveOn = config.archiveOn;
    options.archivePath = config.archivePath;
    if (line.parser.isSet(line.archive)) {
        options.archiveOn = true;
        options.archivePath = line.parser.value(line.archive);
    }
    if (line.parser.isSet(line.noArchive))
        options.archiveOn = false;
    if (options.archivePath.isEmpty())
        options.archivePath = ArchiveStore::defaultPath();
    options.exportPath = line.parser.value(line.exportArchive);
}

// The times and the archive; false when one of them could not be read, said
// on stderr.
bool timeAndArchiveOptionsOf(const CommandLine &line, Options &options)
{
    std::optional<QDateTime> from;
    std::optional<QDateTime> to;
    if (!timeOption(line, line.start, false, options.start) || !timeOption(line, line.from, false, from)
        || !timeOption(line, line.to, true, to))
        return false;
    options.exportSpan = {from.value_or(QDateTime()), to.value_or(QDateTime())};
    archiveOptionsOf(line, options);
    if (!options.exportPath.isEmpty() && line.parser.isSet(line.noArchive)) {
        errLine(u"vornak-decode: --export-archive reads the archive, which --no-archive leaves out"_s);
        return false;
    }
    if ((from || to) && options.exportPath.isEmpty()) {
        errLine(u"vornak-decode: --from and --to choose what --export-archive writes"_s);
        return false;
    }
    return true;
}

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
    options.recordHeard = !line.parser.isSet(line.noRecording);
    if (!timeAndArchiveOptionsOf(line, options))
        return std::nullopt;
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

// Keeps the frames of every file in the archive. The decode and its files
// never wait on it: what could not be stored is said once, and the run goes on.
class Archiving
{
public:
    explicit Archiving(const Options &options)
    {
        if (options.archiveOn)
            m_store = std::make_unique<ArchiveStore>(options.archivePath);
    }

    void keep(const QList<ArchiveFrame> &frames)
    {
        if (!m_store || m_failed || frames.isEmpty())
            return;
        if (!m_store->add(frames)) {
            m_failed = true;
            errLine(u"vornak-decode: frames not archived: "_s + m_store->errorString());
        }
    }

private:
    std::unique_ptr<ArchiveStore> m_store;
    bool m_failed = false;
};

// Decodes every file, whatever became of the others; the exit status.
int decodeAll(const QStringList &files, const Options &options)
{
    const NumberFormat format{QLocale::system()};

    Archiving archiving(options);
    SharedOutputs shared;
    int failed = 0;
    int replacing = 0;
    for (const QString &path : files) {
        const FileResult result = runSession(path, options, format);
        if (!result.ok)
            ++failed;
        if (shared.note(path, result.written))
            ++replacing;
        archiving.keep(result.frames);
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

// --export-archive: the archive's frames of the span into one CSV file.
int exportArchive(const Options &options)
{
    if (!QFileInfo::exists(options.archivePath)) {
        errLine(u"vornak-decode: no archive at "_s + options.archivePath);
        return ExitFileFailed;
    }
    ArchiveStore store(options.archivePath);
    qint64 rows = 0;
    if (const QString error = ExportArchive(store, options.exportSpan, options.exportPath, &rows);
        !error.isEmpty()) {
        errLine(u"vornak-decode: "_s + error);
        return ExitFileFailed;
    }
    out().writeLine(
            QStringLiteral("%1: %2 from %3").arg(options.exportPath, framesText(int(rows)), store.path()));
    if (const QString reason = out().failure(); !reason.isEmpty()) {
        errLine(u"vornak-decode: could not write to standard output: "_s + reason);
        return ExitFileFailed;
    }
    return ExitOk;
}

// The source --listen names at --rate; nothing, said on stderr, for one
// that cannot be read.
std::optional<ListenSource> listenSourceOf(const CommandLine &line)
{
    bool ok = true;
    const double rate = line.parser.isSet(line.rate) ? line.parser.value(line.rate).toDouble(&ok) : 48000;
    if (!ok || !(rate >= 4000 && rate <= 192000)) {
        errLine(u"vornak-decode: --rate needs a sample rate from 4000 to 192000 Hz, not \""_s
                + line.parser.value(line.rate) + u'"');
        return std::nullopt;
    }
    QString why;
    std::optional<ListenSource> source = ParseListenSource(line.parser.value(line.listen), rate, &why);
    if (!source)
        errLine(u"vornak-decode: "_s + why);
    if (source && source->kind == ListenSource::Kind::SoundCard && line.parser.isSet(line.rate)) {
        errLine(u"vornak-decode: a sound card records at its own rate; --rate is for - and udp:PORT"_s);
        return std::nullopt;
    }
    return source;
}

// --list-inputs: the inputs --listen audio:DEVICE can open.
int listInputs()
{
    const QList<SoundInput> inputs = AvailableSoundInputs();
    if (inputs.isEmpty()) {
        errLine(u"vornak-decode: no sound card input can be opened"_s);
        return ExitFileFailed;
    }
    for (const SoundInput &input : inputs)
        out().writeLine(QString::fromUtf8(input.id) + u'\t' + input.name);
    if (const QString reason = out().failure(); !reason.isEmpty()) {
        errLine(u"vornak-decode: could not write to standard output: "_s + reason);
        return ExitFileFailed;
    }
    return ExitOk;
}

// What is heard is kept with the user's data, beside the archive, where no
// folder a run was started in fills up with audio.
QString recordingFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + u"/vornak-decoder/recordings"_s;
}

// --listen: each frame as it is taken, into the archive as it comes, and at
// the end the report and CSV of the frames taken, as for a log of them.
int listen(const ListenSource &source, const Options &options)
{
    Archiving archiving(options);
    ListenHooks hooks;
    hooks.outLine = [](const QString &line) {
        out().writeLine(line);
    };
    hooks.errLine = errLine;
    if (options.recordHeard)
        hooks.recordingFolder = recordingFolder();
    if (options.archiveOn)
        hooks.archive = [&archiving](const ArchiveFrame &frame) {
            archiving.keep({frame});
        };
    const ListenOutcome outcome = Listen(source, hooks);
    if (!outcome.opened)
        return ExitFileFailed;
    if (outcome.lostSamples > 0) {
        errLine(QStringLiteral("vornak-decode: %1 s of audio lost while the decoder was behind")
                        .arg(double(outcome.lostSamples) / outcome.rate, 0, 'f', 1));
    }
    if (!outcome.recordingPath.isEmpty())
        errLine(u"vornak-decode: what was heard is in "_s + outcome.recordingPath);
    if (!outcome.failure.isEmpty())
        errLine(u"vornak-decode: "_s + outcome.failure);
    bool ok = !outcome.logPath.isEmpty() && outcome.failure.isEmpty();
    if (!outcome.logPath.isEmpty()) {
        Options logOptions = options;
        logOptions.archiveOn = false; // its frames are there already, as heard live
        logOptions.frameOnView.reset();
        ok = runSession(outcome.logPath, logOptions, NumberFormat{QLocale::system()}).ok && ok;
    }
    if (const QString reason = out().failure(); !reason.isEmpty()) {
        errLine(u"vornak-decode: could not write to standard output: "_s + reason);
        return ExitFileFailed;
    }
    return ok ? ExitOk : ExitFileFailed;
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
    if (line.parser.isSet(line.listInputs))
        return ExitStatusAfterSoundCards(listInputs());
    if (line.parser.isSet(line.listen)) {
        if (!files.isEmpty() || !options->exportPath.isEmpty()) {
            errLine(u"vornak-decode: --listen takes no FILE and no --export-archive"_s);
            return ExitUsage;
        }
        const std::optional<ListenSource> source = listenSourceOf(line);
        if (!source)
            return ExitUsage;
        InitChannelTable();
        InitSunAngleTable();
        return ExitStatusAfterSoundCards(listen(*source, *options));
    }
    if (files.isEmpty() && options->exportPath.isEmpty()) {
        errLine(u"vornak-decode: no FILE given. See --help."_s);
        return ExitUsage;
    }
    InitChannelTable();
    InitSunAngleTable();
    const int decoded = files.isEmpty() ? int(ExitOk) : decodeAll(files, *options);
    const int exported = options->exportPath.isEmpty() ? int(ExitOk) : exportArchive(*options);
    return decoded != ExitOk ? decoded : exported;
}
