// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/listensession.h"

#include "decoding/audio/heardrecording.h"
#include "decoding/audio/spectrumcolumns.h"
#include "decoding/audio/streamdecoder.h"
#include "shell/listenrun.h"

#include <QDir>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// As for vornak-decode: a minute between the reader and the decoder.
constexpr double QueueSeconds = 60;
// The wait passed to each takeAll; the worker looks at m_stopAsked once per turn of its loop,
// between these waits, so a stop is seen even while no audio arrives.
constexpr int WaitMs = 100;

} // namespace

ListenSession::ListenSession(QObject *parent)
    : QObject(parent)
{
    // HeardFrame travels in the frameHeard signal, and its metatype must be registered for that
    // signal to pass through a queued connection.
    qRegisterMetaType<HeardFrame>();
}

ListenSession::~ListenSession()
{
    // A worker never started, or already joined, has nothing to wait for; otherwise it is asked to
    // stop and joined, so the thread never outlives the members it uses.
    if (!m_worker.joinable())
        return;
    m_stopAsked = true;
    m_worker.join();
}

bool ListenSession::start(const ListenSource &source, const QString &folder, QString *why)
{
    // A worker whose run has ended is joined before a new one is assigned, because assigning to a
    // joinable std::thread terminates the program.
    if (m_worker.joinable()) {
        if (!m_ended) {
            *why = u"already listening"_s;
            return false;
        }
        m_worker.join();
    }
    if (!QDir().mkpath(folder)) {
        *why = u"cannot make the folder %1"_s.arg(QDir::toNativeSeparators(folder));
        return false;
    }
    // A sound card is taken at its own rate.
    const std::optional<ListenSource> resolved = ResolveListenSource(source, why);
    if (!resolved)
        return false;
    m_source = *resolved;
    // The queue holds QueueSeconds of audio at the resolved rate: 60 s at 48000 Hz is 2880000
    // samples. Its droppedSamples is what ended() reports as lost.
    m_queue = std::make_unique<AudioQueue>(size_t(QueueSeconds * m_source.rate));
    m_reader = std::make_unique<AudioReader>(*m_queue);
    // When the reader does not start, no worker is made, so listening() stays false.
    if (!m_reader->start(m_source, why))
        return false;
    const QDateTime start = QDateTime::currentDateTimeUtc();
    m_logPath = QDir(folder).absoluteFilePath(ListenLogName(start));
    // What is heard is kept beside the log, so that the pass can be decoded
    // again; a recording that cannot be made costs only the copy.
    m_recorder = std::make_unique<HeardAudioRecorder>();
    m_recordingError.clear();
    // A recorder that cannot open does not stop the run; only the error is kept for
    // recordingError(). When recording is off, the recorder is never opened, so keep() writes
    // nothing.
    if (m_keepRecording && !m_recorder->open(folder, start, m_source.rate, &m_recordingError))
        m_recordingError = u"what is heard is not recorded: "_s + m_recordingError;
    // The worker's own state is reset before its thread starts, and starting the thread makes
    // these writes visible to it.
    m_heardFrom = QDateTime();
    m_log.clear();
    m_taken = 0;
    m_ended = false;
    m_stopAsked = false;
    m_worker = std::thread([this] { run(); });
    return true;
}

void ListenSession::stop()
{
    m_stopAsked = true;
}

void ListenSession::run()
{
    StreamDecoder decoder(m_source.rate, [this](const RecordedFrame &frame) { take(frame); });
    dsp::SpectrumColumns waterfall(m_source.rate);
    std::vector<float> samples;
    bool stopping = false;
    for (bool open = true; open;) {
        // The reader is stopped once, but the loop goes on until takeAll returns false, so what
        // has already arrived is still decoded.
        if (m_stopAsked && !stopping) {
            stopping = true;
            m_reader->stop();
        }
        samples.clear();
        open = m_queue->takeAll(samples, WaitMs);
        if (samples.empty())
            continue;
        // The first time audio is heard is taken as now minus the length of the first batch: 4800
        // samples at 48000 Hz puts it 100 ms back. The time of each frame is measured from it.
        if (!m_heardFrom.isValid()) {
            const auto heardMs = qint64(double(samples.size()) / m_source.rate * 1000);
            m_heardFrom = QDateTime::currentDateTimeUtc().addMSecs(-heardMs);
        }
        QList<QVector<float>> columns;
        waterfall.feed(samples.data(), (long long)samples.size(),
                       [&columns](const std::vector<float> &column) {
                           columns.append(QVector<float>(column.begin(), column.end()));
                       });
        decoder.feed(samples.data(), (long long)samples.size());
        keep(samples);
        if (!columns.isEmpty()) {
            // Run through a queued call on this object, so spectrum() is emitted on the session's
            // thread and not on the worker's.
            QMetaObject::invokeMethod(
                    this, [this, columns, tone = decoder.followedToneHz()] { emit spectrum(columns, tone); },
                    Qt::QueuedConnection);
        }
    }
    // finish() may still hand frames to take(). Their queued calls are posted before the one that
    // finishRun posts, so the window gets them before ended().
    decoder.finish();
    finishRun();
}

void ListenSession::take(const RecordedFrame &frame)
{
    // The time of a frame is m_heardFrom plus its offset: a frame at 12.5 s adds 12500 ms. An
    // uncertain frame keeps taken at -1 and is not written to the log, but it still reaches the
    // window.
    HeardFrame heard{frame, m_heardFrom.addMSecs(qint64(frame.seconds * 1000)), -1, {}};
    if (frame.certain) {
        heard.taken = m_taken++;
        m_log += ListenedLogEntry(heard.utc, frame);
        // Rewritten whole at each frame: a run that ends badly still leaves
        // every frame before it, and the window reads a complete log. A
        // write that fails keeps the frame for the next one.
        QSaveFile file(m_logPath);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_log.toUtf8()) < 0 || !file.commit())
            heard.logError
                    = u"cannot write %1: %2"_s.arg(QDir::toNativeSeparators(m_logPath), file.errorString());
    }
    QMetaObject::invokeMethod(
            this, [this, heard] { emit frameHeard(heard); }, Qt::QueuedConnection);
}

void ListenSession::keep(const std::vector<float> &samples)
{
    QString why;
    // The error is set through a queued call, because m_recordingError is read on the session's
    // thread.
    if (m_recorder->isOpen() && !m_recorder->failed()
        && !m_recorder->write(samples.data(), (long long)samples.size(), &why)) {
        QMetaObject::invokeMethod(
                this,
                [this, why] { m_recordingError = u"the recording of what is heard ends here: "_s + why; },
                Qt::QueuedConnection);
    }
}

void ListenSession::finishRun()
{
    // m_ended is set on the session's thread just before ended() is emitted, so listening() turns
    // false at the same moment the window is told.
    m_recorder->close();
    m_reader->stop();
    const QString failure = m_reader->failure();
    const long long lost = m_queue->droppedSamples();
    QMetaObject::invokeMethod(
            this,
            [this, failure, lost] {
                m_ended = true;
                emit ended(failure, lost);
            },
            Qt::QueuedConnection);
}

} // namespace vornak
