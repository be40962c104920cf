// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recordingspectrum.h"

#include "decoding/audio/recordingfile.h"
#include "decoding/audio/spectrumcolumns.h"

#include <QFile>

#include <vector>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

constexpr long long BlockSamples = 1 << 16;
// Half a minute of audio a batch: the picture grows as it is read, and the
// window is not woken for every tenth of a second.
constexpr qsizetype BatchColumns = 300;

} // namespace

RecordingSpectrum::RecordingSpectrum(QObject *parent)
    : QObject(parent)
{}

RecordingSpectrum::~RecordingSpectrum()
{
    stop();
}

void RecordingSpectrum::stop()
{
    // Raising the run number makes every post from the read under way stale, even ones already
    // queued, so none of its signals reach the window after this; it is raised even when no worker
    // exists.
    ++m_run;
    m_running = false;
    if (!m_worker.joinable())
        return;
    // The worker checks this flag between blocks, so the join waits at most for the block being
    // transformed.
    m_stopAsked = true;
    m_worker.join();
}

void RecordingSpectrum::start(const QString &path)
{
    stop();
    // Cleared only after the join, so the old worker cannot miss its stop and the new one does not
    // start stopped.
    m_stopAsked = false;
    m_running = true;
    // The run number is captured by value here, so the worker tags every post with the start that
    // made it, and later starts cannot change it.
    m_worker = std::thread([this, path, run = m_run] { this->run(path, run); });
}

template<typename Call> void RecordingSpectrum::post(int run, Call call)
{
    // The queued call runs on this object's thread, where m_run is also written, so comparing run
    // there needs no atomic.
    QMetaObject::invokeMethod(
            this,
            [this, run, call] {
                if (run == m_run)
                    call();
            },
            Qt::QueuedConnection);
}

void RecordingSpectrum::run(const QString &path, int run)
{
    // Each way out of the read posts finish once, which clears m_running on the window's thread
    // along with the signal.
    const auto finish = [this, run](const QString &failure) {
        post(run, [this, failure] {
            m_running = false;
            emit finished(failure);
        });
    };
    QFile file(path);
    RecordingFile recording;
    QString why;
    if (!file.open(QIODevice::ReadOnly))
        return finish(file.errorString());
    if (!recording.open(file.handle(), &why))
        return finish(why);
    dsp::SpectrumColumns spectrum(recording.sampleRate());
    const long long total = recording.totalSamples();
    // The column count is seconds over ColumnSeconds, for example 172800000 samples at 48000 Hz
    // are 3600 s, which at 0.1 s a column are 36000 columns; an unknown length gives -1.
    const long long expected
            = total < 0 ? -1 : (long long)(double(total) / recording.sampleRate() / spectrum.ColumnSeconds);
    post(run, [this, bandHz = spectrum.bandHz(), expected] { emit opened(bandHz, expected); });
    std::vector<float> block(static_cast<size_t>(BlockSamples));
    QList<QVector<float>> batch;
    // Called by feed for each finished column, so one block can add none, one or several columns
    // to the batch.
    const auto keep = [&batch](const std::vector<float> &column) {
        batch.append(QVector<float>(column.begin(), column.end()));
    };
    long long read = 0;
    // The loop ends on a stop, on the end (0) or on an error (negative); read keeps its last value
    // so the finish can tell an error from the end.
    while (!m_stopAsked && (read = recording.read(block.data(), BlockSamples)) > 0) {
        spectrum.feed(block.data(), read, keep);
        if (batch.size() >= BatchColumns) {
            // The batch is copied into the posted call, so clearing it here leaves the posted
            // columns whole.
            post(run, [this, batch] { emit columns(batch); });
            batch.clear();
        }
    }
    // The last columns, fewer than BatchColumns, go out before the finish.
    if (!batch.isEmpty())
        post(run, [this, batch] { emit columns(batch); });
    // A stopped read's end is never posted: stop() made the run stale.
    finish(read < 0 ? recording.errorString() : recording.damage());
}

} // namespace vornak
