// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <thread>

namespace vornak {

// A recording's waterfall columns, read and transformed on a thread of its
// own so that an hour of audio never holds up the window; what it finds
// comes to the window's thread as signals, a batch at a time.
class RecordingSpectrum : public QObject
{
    Q_OBJECT

public:
    explicit RecordingSpectrum(QObject *parent = nullptr);
    ~RecordingSpectrum() override;

    // Reads path from its start; a read already running is stopped first,
    // and none of its signals come after this.
    void start(const QString &path);
    void stop();
    bool running() const { return m_running; }

signals:
    // The recording opened: its columns will be bandHz apart, about
    // expectedColumns of them (-1 when its length is not known).
    void opened(double bandHz, long long expectedColumns);
    void columns(const QList<QVector<float>> &columns);
    // The read is over; failure says why it ended early, empty when it read to the end.
    void finished(const QString &failure);

private:
    void run(const QString &path, int run);
    // Runs on the window's thread, unless a later start() made the run stale.
    template<typename Call> void post(int run, Call call);

    std::thread m_worker;
    std::atomic<bool> m_stopAsked{false};
    int m_run = 0; // the latest start's, read and written on the window's thread only
    bool m_running = false;
};

} // namespace vornak
