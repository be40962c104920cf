// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/audioreader.h"

#include "shell/soundcard.h"

#include <QStringList>

#include <cerrno>
#include <chrono>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// A UDP datagram holds at most this much, whatever its header claims.
constexpr size_t LargestDatagram = 65536;
// Bytes asked of standard input per read; a read can return fewer.
constexpr size_t ReadBytes = 16384;
// How often the reader looks up to see whether it is to stop.
constexpr int PollMs = 100;
// A larger socket buffer rides out a burst while the reader is descheduled.
constexpr int SocketBufferBytes = 4 << 20;

// Little-endian signed 16-bit to a float in [-1, 1): bytes 0x00, 0x80 give -32768 / 32768 = -1.0.
float sampleOf(unsigned char low, unsigned char high)
{
    return float(qint16(quint16(low) | quint16(high) << 8)) / 32768.0f;
}

} // namespace

// "-" keeps the defaults, standard input. Both "audio" and "audio:" give an empty device, the
// default, since mid(6) of either is empty.
std::optional<ListenSource> ParseListenSource(const QString &text, double rate, QString *why)
{
    ListenSource source;
    source.name = text;
    source.rate = rate;
    if (text == u"-"_s)
        return source;
    if (text == u"audio"_s || text.startsWith(u"audio:"_s)) {
        source.kind = ListenSource::Kind::SoundCard;
        source.device = text.mid(6);
        return source;
    }
    const QStringList parts = text.split(u':');
    bool ok = false;
    // The port is always the last part, so udp:7355 and udp:HOST:7355 share this parse; udp:7355
    // listens on 127.0.0.1.
    const uint port = parts.last().toUInt(&ok);
    if (parts.size() < 2 || parts.size() > 3 || parts.first() != u"udp"_s || !ok || port == 0
        || port > 65535) {
        *why = u"--listen takes \"-\" (standard input), udp:PORT, udp:HOST:PORT, audio or audio:DEVICE, not \"%1\""_s
                       .arg(text);
        return std::nullopt;
    }
    source.kind = ListenSource::Kind::Udp;
    source.port = quint16(port);
    source.host = parts.size() == 3 ? parts[1] : u"127.0.0.1"_s;
    in_addr address{};
    // The host is checked here, so a bad address fails while parsing rather than when the socket
    // is bound.
    if (::inet_pton(AF_INET, source.host.toLatin1().constData(), &address) != 1) {
        *why = u"--listen udp:HOST:PORT needs an IPv4 address as HOST, not \"%1\""_s.arg(source.host);
        return std::nullopt;
    }
    return source;
}

// Only a sound card source changes: the found input's id and rate replace the given device and
// rate.
std::optional<ListenSource> ResolveListenSource(const ListenSource &source, QString *why)
{
    if (source.kind != ListenSource::Kind::SoundCard)
        return source;
    const std::optional<SoundInput> input = FindSoundInput(source.device, why);
    if (!input)
        return std::nullopt;
    ListenSource found = source;
    found.device = QString::fromUtf8(input->id);
    found.rate = input->rate;
    return found;
}

AudioQueue::AudioQueue(size_t capacitySamples)
    : m_capacity(capacitySamples)
{}

bool AudioQueue::push(std::vector<float> &&block)
{
    {
        const std::lock_guard lock(m_mutex);
        // Never waits and never trims: with capacity 48000 and 40000 held, a 10000-sample block is
        // dropped whole and counted.
        if (m_held + block.size() > m_capacity) {
            m_dropped += (long long)block.size();
            return false;
        }
        m_held += block.size();
        m_blocks.push_back(std::move(block));
    }
    m_changed.notify_all();
    return true;
}

bool AudioQueue::waitForRoom(size_t samples, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_held + samples <= m_capacity; });
}

bool AudioQueue::takeAll(std::vector<float> &samples, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    // A timeout is not an error; whatever is queued, possibly nothing, is taken.
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                       [this] { return !m_blocks.empty() || m_closed; });
    for (const std::vector<float> &block : m_blocks)
        samples.insert(samples.end(), block.begin(), block.end());
    m_blocks.clear();
    m_held = 0;
    // The samples just taken are appended even when this returns false, so a caller should use
    // them before stopping.
    const bool open = !m_closed;
    lock.unlock();
    // Wakes a reader in waitForRoom now that the queue is empty.
    m_changed.notify_all();
    return open;
}

void AudioQueue::close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

long long AudioQueue::droppedSamples() const
{
    const std::lock_guard lock(m_mutex);
    return m_dropped;
}

AudioReader::AudioReader(AudioQueue &queue)
    : m_queue(queue)
{}

// The thread is joined before the descriptor is closed; standard input is not owned and stays
// open.
AudioReader::~AudioReader()
{
    stop();
    if (m_ownsFd && m_fd >= 0)
        ::close(m_fd);
}

bool AudioReader::start(const ListenSource &source, QString *why)
{
    if (source.kind == ListenSource::Kind::SoundCard)
        return startSoundCard(source, why);
    const bool udp = source.kind == ListenSource::Kind::Udp;
    if (!udp) {
        m_fd = STDIN_FILENO;
    } else {
        m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        m_ownsFd = m_fd >= 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(source.port);
        const bool parsed = ::inet_pton(AF_INET, source.host.toLatin1().constData(), &address.sin_addr) == 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &SocketBufferBytes, sizeof SocketBufferBytes);
        if (m_fd < 0 || !parsed
            || ::bind(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            *why = u"cannot listen on %1: %2"_s.arg(source.name, qt_error_string(errno));
            return false;
        }
    }
    // A datagram gets the largest size one can have, so recv takes it whole.
    m_buffer.resize(udp ? LargestDatagram : ReadBytes);
    // The thread starts last, after m_fd and m_buffer are set, since run uses both.
    m_thread = std::thread([this, udp] { run(udp); });
    return true;
}

// A sound card, like a UDP stream, does not wait: what does not fit is
// dropped and counted.
bool AudioReader::startSoundCard(const ListenSource &source, QString *why)
{
    // Blocks are pushed without waiting, so a full queue drops and counts them; the capture's end
    // closes the queue.
    m_soundCard = std::make_unique<SoundCardCapture>(
            [this](std::vector<float> &&block) { m_queue.push(std::move(block)); },
            [this] { m_queue.close(); });
    const SoundInput input{source.name, source.device.toUtf8(), source.rate};
    return m_soundCard->start(input, why);
}

void AudioReader::stop()
{
    // Set before the join, so run's loop sees it within one poll interval.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_soundCard) {
        m_soundCard->stop();
        // For a sound card the queue is closed here; for other sources run closes it as it ends.
        m_queue.close();
    }
}

QString AudioReader::failure() const
{
    if (m_soundCard)
        return m_soundCard->failure();
    const std::lock_guard lock(m_failureMutex);
    return m_failure;
}

void AudioReader::run(bool udp)
{
    // A poll with a timeout rather than a blocking read, so the stop flag is checked at least
    // every PollMs.
    while (!m_stop) {
        pollfd ready{m_fd, POLLIN, 0};
        const int n = ::poll(&ready, 1, PollMs);
        // EINTR counts as nothing ready; any other poll error ends reading.
        if (n < 0 && errno != EINTR)
            break;
        if (n <= 0)
            continue;
        if (!(udp ? readDatagrams(false) : readStandardInput()))
            break;
    }
    // On a requested stop, datagrams the system already holds are read before the queue closes; an
    // end caused by an error skips this.
    if (udp && m_stop)
        readDatagrams(true);
    m_queue.close();
}

// false at the end of the input or when it cannot be read.
bool AudioReader::readStandardInput()
{
    const ssize_t got = ::read(m_fd, m_buffer.data(), m_buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return true;
    // A read of 0 is the end of input and sets no failure, which leaves failure() empty.
    if (got <= 0) {
        if (got < 0) {
            const std::lock_guard lock(m_failureMutex);
            m_failure = u"standard input: "_s + qt_error_string(errno);
        }
        return false;
    }
    // A pipe waits for the decoder rather than lose what it holds.
    while (!m_stop && !m_queue.waitForRoom(size_t(got) / 2 + 1, PollMs)) {}
    // Room was asked for got / 2 + 1 samples: a held odd byte and 1001 new bytes make 1002 bytes,
    // 501 samples.
    pushBytes(m_buffer.data(), size_t(got));
    return true;
}

// Every datagram waiting; with drain, until none is left. Each is taken at
// the length the system says it had, never more than the buffer.
bool AudioReader::readDatagrams(bool drain)
{
    for (;;) {
        const ssize_t got = ::recv(m_fd, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT);
        // Nothing waiting, or an interrupt, ends the call normally; any other error returns false
        // and ends run.
        if (got < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        // A datagram stands alone: no byte of one joins the next.
        m_oddByte.reset();
        // A trailing odd byte is cut off, so each datagram becomes whole samples: 1001 bytes give
        // 500.
        pushBytes(m_buffer.data(), std::min(size_t(got), m_buffer.size()) & ~size_t(1));
        if (!drain)
            return true;
    }
}

// First completes a sample whose low byte was held from the previous call, then pairs the rest,
// keeping any new trailing byte for the next call.
void AudioReader::pushBytes(const char *bytes, size_t count)
{
    std::vector<float> block;
    block.reserve(count / 2 + 1);
    size_t at = 0;
    if (m_oddByte && count > 0) {
        block.push_back(sampleOf((unsigned char)*m_oddByte, (unsigned char)bytes[0]));
        m_oddByte.reset();
        at = 1;
    }
    for (; at + 1 < count; at += 2)
        block.push_back(sampleOf((unsigned char)bytes[at], (unsigned char)bytes[at + 1]));
    if (at < count)
        m_oddByte = bytes[at];
    // A single byte with nothing held yields no sample and pushes nothing.
    if (!block.empty())
        m_queue.push(std::move(block));
}

} // namespace vornak
