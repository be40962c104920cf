// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/audio/beacondecoder.h"
#include "decoding/audio/heardrecording.h"
#include "shell/audioreader.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <memory>
#include <thread>

namespace vornak {

struct HeardFrame {
    RecordedFrame frame;
    QDateTime utc; // when its "HIHI" began
    int taken = -1; // its place among the frames taken, from 0; -1 when uncertain
    QString logError; // why the log could not be written with it; empty when it was
};

// A listening run for the window: the source read and decoded on threads of
// its own, so that the window never waits for an analysis, and what they
// find handed to the window's thread as signals. The frames taken go into a
// log as they come, so that the window reads them as any other log, and its
// report and CSV are written beside it.
class ListenSession : public QObject
{
    Q_OBJECT

public:
    explicit ListenSession(QObject *parent = nullptr);
    ~ListenSession() override;

    // Starts listening, its log in folder; false, and why, when the source
    // or the folder cannot be opened.
    bool start(const ListenSource &source, const QString &folder, QString *why);
    // Asks the run to end: what has already arrived is decoded, then ended().
    void stop();
    bool listening() const { return m_worker.joinable() && !m_ended; }
    const QString &logPath() const { return m_logPath; }
    // Where what is heard is kept; empty when it is not.
    QString recordingPath() const { return m_recorder ? m_recorder->path() : QString(); }
    // Why what is heard is not (or no longer) kept; empty while it is.
    const QString &recordingError() const { return m_recordingError; }
    // Whether the runs started from now on keep what they hear.
    void setKeepRecording(bool keep) { m_keepRecording = keep; }
    double sampleRate() const { return m_source.rate; }

signals:
    void frameHeard(const vornak::HeardFrame &frame);
    // Waterfall columns of the latest audio and the tone the decoder follows
    // (0 before it found one).
    void spectrum(const QList<QVector<float>> &columns, double toneHz);
    // The run is over: failure says why the source ended early (empty at a
    // stop), lostSamples what the decoder fell too far behind to hear.
    void ended(const QString &failure, long long lostSamples);

private:
    void run();
    void take(const RecordedFrame &frame);
    void keep(const std::vector<float> &samples);
    void finishRun();

    ListenSource m_source;
    QString m_logPath;
    std::unique_ptr<AudioQueue> m_queue;
    std::unique_ptr<AudioReader> m_reader;
    std::thread m_worker;
    std::atomic<bool> m_stopAsked{false};
    std::unique_ptr<HeardAudioRecorder> m_recorder; // written by the worker while it runs
    QString m_recordingError;
    bool m_keepRecording = true;
    bool m_ended = false;
    // Owned by the worker while it runs.
    QDateTime m_heardFrom;
    QString m_log;
    int m_taken = 0;
};

} // namespace vornak

Q_DECLARE_METATYPE(vornak::HeardFrame)
