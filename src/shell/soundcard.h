// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vornak {

// A sound card input as the sound server names it.
struct SoundInput {
    QString name; // its description: "Built-in Audio Analog Stereo"
    QByteArray id; // the server's name for it: "alsa_input.pci-0000_00_1f.3.analog-stereo"
    double rate = 0; // the rate it records at by preference, which is the rate we take
};

// The inputs that open now: each is tried, so that one the server lists but
// cannot record from (a card another program holds alone, a stale entry) is
// never offered. The default input first.
QList<SoundInput> AvailableSoundInputs();

// The input named by its id or its description (case aside), or with an
// empty name the default one; nothing, and why, when no input that opens
// has that name.
std::optional<SoundInput> FindSoundInput(const QString &name, QString *why);

// status, or, once this process has asked for a sound card, the process
// ended at once with status. Qt 6.4's PulseAudio engine, torn down at exit
// while its own thread still runs, now and then aborts the process (a race
// inside the library, seen on a busy machine); what the program writes is
// to be written and closed before this is called.
int ExitStatusAfterSoundCards(int status);

// Records an input on a thread of its own, whose event loop Qt's audio
// source needs (one for every input, for as long as the program runs),
// and hands each block on as mono float samples at the
// input's own rate, the channels averaged.
class SoundCardCapture
{
public:
    using Deliver = std::function<void(std::vector<float> &&)>;
    // deliver is called on the sound thread with each block; ended once,
    // on that thread too, when the input stops by itself (the sound server
    // went away, the card was unplugged).
    SoundCardCapture(Deliver deliver, std::function<void()> ended);
    ~SoundCardCapture();
    SoundCardCapture(const SoundCardCapture &) = delete;
    SoundCardCapture &operator=(const SoundCardCapture &) = delete;

    // false, and why, when the input cannot be opened.
    bool start(const SoundInput &input, QString *why);
    // Hands on what the input still holds, then closes it.
    void stop();
    // Why the input stopped by itself; empty while it records or after stop().
    QString failure() const;

private:
    struct Recording;
    bool open(const SoundInput &input, QString *why);
    void takeWaiting();
    void fail();

    Deliver m_deliver;
    std::function<void()> m_ended;
    std::unique_ptr<Recording> m_recording; // touched on the sound thread only
    mutable std::mutex m_failureMutex;
    QString m_failure;
};

} // namespace vornak
