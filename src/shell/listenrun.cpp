// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/listenrun.h"

#include "decoding/audio/heardrecording.h"
#include "decoding/audio/streamdecoder.h"

#include <QDir>
#include <QSaveFile>

#include <csignal>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// A minute of audio between the reader and the decoder: longer than any
// analysis takes on a busy machine.
constexpr double QueueSeconds = 60;
constexpr int WaitMs = 100;

volatile std::sig_atomic_t stopSignal = 0;

// The first SIGINT or SIGTERM asks for a clean stop; a second one ends the
// program at once, as a user pressing Ctrl-C again expects.
void onStopSignal(int signal)
{
    stopSignal = signal;
    std::signal(signal, SIG_DFL);
}

void catchStopSignals()
{
    stopSignal = 0;
    struct sigaction action = {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The frames as they are taken: printed at once, kept for the log and the archive.
class FrameTaker
{
public:
    FrameTaker(const QString &logPath, const ListenHooks &hooks)
        : m_logPath(logPath)
        , m_hooks(hooks)
    {}

    // When the first sample was heard: a receiver may start sending long
    // after the program starts listening.
    void setStart(const QDateTime &start) { m_start = start; }
    bool started() const { return m_start.isValid(); }

    void take(const RecordedFrame &frame)
    {
        const auto ms = qint64(frame.seconds * 1000);
        const QDateTime utc = m_start.addMSecs(ms);
        const QString line = ListenedLine(utc, frame);
        if (!frame.certain) {
            m_hooks.errLine(u"(uncertain) "_s + line);
            return;
        }
        m_hooks.outLine(line);
        m_log += ListenedLogEntry(utc, frame);
        ++m_frames;
        if (m_hooks.archive) {
            m_hooks.archive(ArchiveFrame{frame.frameLine.mid(4), FrameTime{utc, TimeSource::Clock, ms},
                                         QDir::current().absoluteFilePath(m_logPath), SourceKind::Live,
                                         frame.confidence});
        }
    }

    int frames() const { return m_frames; }
    const QString &log() const { return m_log; }

private:
    QDateTime m_start;
    QString m_logPath;
    const ListenHooks &m_hooks;
    QString m_log; // each frame's time and confidence on a line, then the frame
    int m_frames = 0;
};

// What is heard, kept as a recording. A recording that cannot be written
// (a full disk) is said once and costs only the copy, never the listening.
class HeardKeeper
{
public:
    HeardKeeper(const ListenHooks &hooks, const QDateTime &start, double rate)
        : m_hooks(hooks)
    {
        QString why;
        if (!hooks.recordingFolder.isEmpty() && !m_recorder.open(hooks.recordingFolder, start, rate, &why))
            hooks.errLine(u"vornak-decode: what is heard is not recorded: "_s + why);
    }

    void write(const std::vector<float> &samples)
    {
        QString why;
        if (m_recorder.isOpen() && !m_recorder.failed() && !samples.empty()
            && !m_recorder.write(samples.data(), (long long)samples.size(), &why))
            m_hooks.errLine(u"vornak-decode: the recording of what is heard ends here, listening goes on: "_s
                            + why);
    }

    // The recording's path once it is finished; empty when none was made.
    QString finish()
    {
        m_recorder.close();
        return m_recorder.path();
    }

private:
    const ListenHooks &m_hooks;
    HeardAudioRecorder m_recorder;
};

// Feeds the decoder what the reader brings until the end of the source or a
// stop signal; after a signal the reader hands over what has already
// arrived, and that is decoded too.
void decodeUntilStopped(AudioQueue &queue, AudioReader &reader, StreamDecoder &decoder, FrameTaker &taker,
                        double rate, HeardKeeper &heard)
{
    bool stopping = false;
    std::vector<float> samples;
    for (bool open = true; open;) {
        if (stopSignal != 0 && !stopping) {
            stopping = true;
            reader.stop();
        }
        samples.clear();
        open = queue.takeAll(samples, WaitMs);
        heard.write(samples);
        if (!samples.empty() && !taker.started()) {
            const auto heardMs = qint64(double(samples.size()) / rate * 1000);
            taker.setStart(QDateTime::currentDateTimeUtc().addMSecs(-heardMs));
        }
        if (!samples.empty())
            decoder.feed(samples.data(), (long long)samples.size());
    }
    decoder.finish();
}

bool writeLog(const QString &path, const QString &text, const ListenHooks &hooks)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) == text.toUtf8().size() && file.commit())
        return true;
    hooks.errLine(u"vornak-decode: cannot write %1: %2"_s.arg(path, file.errorString()));
    return false;
}

} // namespace

QString ListenLogName(const QDateTime &start)
{
    return u"listen-"_s + start.toUTC().toString(u"yyyyMMdd'T'HHmmss'Z'"_s) + u".log"_s;
}

QString ListenedLine(const QDateTime &utc, const RecordedFrame &frame)
{
    return utc.toString(Qt::ISODate) + u' ' + QString::number(frame.confidence, 'f', 1) + u' ' + frame.text;
}

QString ListenedLogEntry(const QDateTime &utc, const RecordedFrame &frame)
{
    return utc.toString(Qt::ISODate) + u' ' + QString::number(frame.confidence, 'f', 1) + u'\n' + frame.text
            + u'\n';
}

ListenOutcome Listen(const ListenSource &asked, const ListenHooks &hooks)
{
    ListenOutcome outcome;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    QString why;
    const std::optional<ListenSource> found = ResolveListenSource(asked, &why);
    if (!found) {
        hooks.errLine(u"vornak-decode: "_s + why);
        return outcome;
    }
    const ListenSource &source = *found;
    outcome.rate = source.rate;
    AudioQueue queue(size_t(QueueSeconds * source.rate));
    AudioReader reader(queue);
    catchStopSignals();
    if (!reader.start(source, &why)) {
        hooks.errLine(u"vornak-decode: "_s + why);
        return outcome;
    }
    outcome.opened = true;
    hooks.errLine(u"vornak-decode: listening on %1 at %2 Hz"_s.arg(source.name).arg(source.rate));
    const QString logPath = ListenLogName(start);
    FrameTaker taker(logPath, hooks);
    StreamDecoder decoder(source.rate, [&taker](const RecordedFrame &frame) { taker.take(frame); });
    HeardKeeper heard(hooks, start, source.rate);
    decodeUntilStopped(queue, reader, decoder, taker, source.rate, heard);
    reader.stop();
    outcome.recordingPath = heard.finish();
    outcome.failure = reader.failure();
    outcome.lostSamples = queue.droppedSamples();
    outcome.frames = taker.frames();
    if (writeLog(logPath, taker.log(), hooks))
        outcome.logPath = logPath;
    return outcome;
}

} // namespace vornak
