// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vornak {

class SoundCardCapture;

// Where live audio comes from: raw signed 16-bit little-endian mono PCM on
// standard input, an SDR program's UDP audio (gqrx, SDR++: the same
// samples, one datagram after another, no header), or a sound card input.
struct ListenSource {
    enum class Kind { StandardInput, Udp, SoundCard };
    Kind kind = Kind::StandardInput;
    QString host; // the address a UDP socket listens on
    quint16 port = 0;
    double rate = 48000;
    QString name; // as given: "-", "udp:7355", "audio:Built-in Audio"
    QString device; // the sound card input's id or description; empty for the default
};

// "-", "udp:PORT" or "udp:HOST:PORT" (HOST an IPv4 address; without it the
// socket listens on this machine's loopback only, where gqrx and SDR++ send
// by default), "audio" or "audio:DEVICE". Nothing, and why, for anything else.
std::optional<ListenSource> ParseListenSource(const QString &text, double rate, QString *why);

// The source as it will be read: a sound card input found among those that
// open, named by its id and at its own rate. Nothing, and why, when there
// is no such input. Other sources are as given.
std::optional<ListenSource> ResolveListenSource(const ListenSource &source, QString *why);

// Blocks of samples between the reader and the decoder, holding at most a
// bound of samples, so that a decoder that falls behind costs audio, counted,
// and never memory.
class AudioQueue
{
public:
    explicit AudioQueue(size_t capacitySamples);

    // false when there was no room and the block was dropped.
    bool push(std::vector<float> &&block);
    // Waits for room up to the timeout; false when there was none.
    bool waitForRoom(size_t samples, int timeoutMs);
    // Everything queued appended to samples, after waiting up to the timeout
    // for something; false once the queue is closed and empty.
    bool takeAll(std::vector<float> &samples, int timeoutMs);
    void close();
    long long droppedSamples() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_blocks;
    size_t m_held = 0;
    size_t m_capacity;
    long long m_dropped = 0;
    bool m_closed = false;
};

// Reads the source on a thread of its own into the queue, so that a long
// analysis never keeps the source waiting. Standard input is read as fast as
// the decoder takes it (a pipe waits); a UDP stream is not, so what does
// not fit is dropped and counted.
class AudioReader
{
public:
    explicit AudioReader(AudioQueue &queue);
    ~AudioReader();
    AudioReader(const AudioReader &) = delete;
    AudioReader &operator=(const AudioReader &) = delete;

    // Opens the source and starts reading; false, and why, when it cannot be opened.
    bool start(const ListenSource &source, QString *why);
    // Reads what has already arrived, then closes the queue.
    void stop();
    // Why reading ended before it was stopped; empty at the end of standard input.
    QString failure() const;

private:
    bool startSoundCard(const ListenSource &source, QString *why);
    void run(bool udp);
    bool readStandardInput();
    bool readDatagrams(bool drain);
    void pushBytes(const char *bytes, size_t count);

    AudioQueue &m_queue;
    int m_fd = -1;
    bool m_ownsFd = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<char> m_buffer;
    std::optional<char> m_oddByte; // of a sample split between two reads
    mutable std::mutex m_failureMutex;
    QString m_failure;
    std::unique_ptr<SoundCardCapture> m_soundCard;
};

} // namespace vornak
