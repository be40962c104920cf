// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/soundcard.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

std::atomic<bool> g_soundAskedFor = false;

bool opens(const QAudioDevice &device)
{
    const QAudioFormat format = device.preferredFormat();
    if (!format.isValid())
        return false;
    QAudioSource source(device, format);
    source.start();
    const bool ok = source.error() == QAudio::NoError && source.state() != QAudio::StoppedState;
    source.stop();
    return ok;
}

SoundInput inputOf(const QAudioDevice &device)
{
    return SoundInput{device.description(), device.id(), double(device.preferredFormat().sampleRate())};
}

QAudioDevice deviceOf(const QByteArray &id)
{
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() == id)
            return device;
    }
    return {};
}

QString reasonOf(QAudio::Error error)
{
    switch (error) {
    case QAudio::OpenError:
        return u"it could not be opened"_s;
    case QAudio::IOError:
        return u"it could not be read"_s;
    case QAudio::UnderrunError:
        return u"it fell behind"_s;
    default:
        return u"the sound server or the card went away"_s;
    }
}

// Whole frames of interleaved samples, in whatever sample format the input
// prefers, averaged to one channel; a frame split between two reads waits
// in bytes for its end.
void takeFrames(const QAudioFormat &format, QByteArray &bytes, std::vector<float> &mono)
{
    const int frameBytes = format.bytesPerFrame();
    const int sampleBytes = format.bytesPerSample();
    const int channels = format.channelCount();
    if (frameBytes <= 0 || channels <= 0)
        return;
    const qsizetype frames = bytes.size() / frameBytes;
    mono.reserve(size_t(frames));
    const char *at = bytes.constData();
    for (qsizetype i = 0; i < frames; ++i, at += frameBytes) {
        float sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += format.normalizedSampleValue(at + c * sampleBytes);
        mono.push_back(sum / float(channels));
    }
    bytes.remove(0, frames * frameBytes);
}

// Qt's PulseAudio engine belongs to the thread that first asks for a device,
// and it tells a stream that the server went away through that thread's
// event loop; a program whose main thread is busy decoding would never hear
// of it. So every call into Qt Multimedia runs on this one thread, whose
// loop runs as long as the program.
class SoundThread
{
public:
    SoundThread()
    {
        g_soundAskedFor = true;
        m_context.moveToThread(&m_thread);
        m_thread.start();
        // Ended with the application, before Qt's own statics (the
        // PulseAudio engine among them) are torn down at exit.
        qAddPostRoutine([] { instance().finish(); });
    }
    ~SoundThread() { finish(); }

    static SoundThread &instance()
    {
        static SoundThread thread;
        return thread;
    }

    template<typename Work> void run(Work work)
    {
        if (QThread::currentThread() == &m_thread)
            work();
        else
            QMetaObject::invokeMethod(&m_context, work, Qt::BlockingQueuedConnection);
    }

private:
    void finish()
    {
        m_thread.quit();
        m_thread.wait();
    }

    QThread m_thread;
    QObject m_context;
};

QList<SoundInput> inputsThatOpen()
{
    QList<SoundInput> inputs;
    const QAudioDevice preferred = QMediaDevices::defaultAudioInput();
    if (!preferred.isNull() && opens(preferred))
        inputs << inputOf(preferred);
    for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
        if (device.id() != preferred.id() && opens(device))
            inputs << inputOf(device);
    }
    return inputs;
}

} // namespace

QList<SoundInput> AvailableSoundInputs()
{
    QList<SoundInput> inputs;
    SoundThread::instance().run([&inputs] { inputs = inputsThatOpen(); });
    return inputs;
}
std::optional<SoundInput> FindSoundInput(const QString &name, QString *why)
{
    const QList<SoundInput> inputs = AvailableSoundInputs();
    if (inputs.isEmpty()) {
        *why = u"no sound card input can be opened"_s;
        return std::nullopt;
    }
    if (name.isEmpty())
        return inputs.first();
    for (const SoundInput &input : inputs) {
        if (QString::fromUtf8(input.id) == name)
            return input;
    }
    for (const SoundInput &input : inputs) {
        if (input.name.compare(name, Qt::CaseInsensitive) == 0)
            return input;
    }
    QStringList known;
    for (const SoundInput &input : inputs)
        known << u"%1 (%2)"_s.arg(QString::fromUtf8(input.id), input.name);
    *why = u"no sound card input \"%1\" can be opened; these can: %2"_s.arg(name, known.join(u", "_s));
    return std::nullopt;
}

int ExitStatusAfterSoundCards(int status)
{
    if (!g_soundAskedFor)
        return status;
    std::fflush(nullptr);
    std::_Exit(status);
}

// The audio source and what it has handed over, on the sound thread.
struct SoundCardCapture::Recording {
    explicit Recording(const QAudioDevice &device)
        : source(device, device.preferredFormat())
        , name(device.description())
    {}

    QObject context; // what the source signals runs through it, on the sound thread
    QAudioSource source;
    QString name;
    QPointer<QIODevice> io; // Qt deletes it when the source fails
    QByteArray partial; // the start of a frame whose end has not come
    bool stopping = false;
};

SoundCardCapture::SoundCardCapture(Deliver deliver, std::function<void()> ended)
    : m_deliver(std::move(deliver))
    , m_ended(std::move(ended))
{}

SoundCardCapture::~SoundCardCapture()
{
    stop();
}

bool SoundCardCapture::start(const SoundInput &input, QString *why)
{
    bool opened = false;
    SoundThread::instance().run([&] { opened = open(input, why); });
    return opened;
}

void SoundCardCapture::stop()
{
    SoundThread::instance().run([this] {
        if (!m_recording)
            return;
        if (!m_recording->stopping)
            takeWaiting();
        m_recording->stopping = true;
        // Stopped before it is deleted: Qt 6.4's PulseAudio source, deleted
        // while running, still answers a read it had queued, on a stream it
        // has already closed, and aborts.
        m_recording->source.stop();
        m_recording.reset();
    });
}

QString SoundCardCapture::failure() const
{
    const std::lock_guard lock(m_failureMutex);
    return m_failure;
}

bool SoundCardCapture::open(const SoundInput &input, QString *why)
{
    const QAudioDevice device = deviceOf(input.id);
    if (device.isNull()) {
        *why = u"the sound card input %1 is gone"_s.arg(input.name);
        return false;
    }
    auto recording = std::make_unique<Recording>(device);
    recording->io = recording->source.start();
    if (!recording->io || recording->source.error() != QAudio::NoError) {
        *why = u"cannot record from %1: %2"_s.arg(input.name, reasonOf(recording->source.error()));
        return false;
    }
    QObject::connect(recording->io, &QIODevice::readyRead, &recording->context, [this] {
        if (m_recording && !m_recording->stopping)
            takeWaiting();
    });
    QObject::connect(&recording->source, &QAudioSource::stateChanged, &recording->context,
                     [this](QAudio::State state) {
                         if (state == QAudio::StoppedState && m_recording && !m_recording->stopping
                             && m_recording->source.error() != QAudio::NoError)
                             fail();
                     });
    m_recording = std::move(recording);
    return true;
}

void SoundCardCapture::takeWaiting()
{
    Recording &recording = *m_recording;
    if (!recording.io)
        return;
    recording.partial += recording.io->readAll();
    std::vector<float> mono;
    takeFrames(recording.source.format(), recording.partial, mono);
    if (!mono.empty())
        m_deliver(std::move(mono));
}

// Everything handed over so far stays; the decoder is told the input ended.
void SoundCardCapture::fail()
{
    m_recording->stopping = true;
    {
        const std::lock_guard lock(m_failureMutex);
        m_failure = u"%1 stopped: %2"_s.arg(m_recording->name, reasonOf(m_recording->source.error()));
    }
    m_ended();
}

} // namespace vornak
