// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode --listen audio with a real PulseAudio server that the test
// starts itself: a pass played into a null sink is heard from a source that
// mirrors the sink, as a receiver's audio reaches a sound card input; and the
// server stopped half-way through is said, the frames heard until then kept.

#include "beacongen.h"
#include "testsupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Qt lists no sink's monitor as an input, so the sink is mirrored by a
// source of its own, as a real card's input would carry the receiver.
constexpr auto SinkName = "vornak_sink";
constexpr auto InputId = "vornak_receiver";
constexpr auto InputName = "VornakReceiver";

gen::Pass makePass(quint64 seed)
{
    gen::PassSettings settings;
    settings.seed = seed;
    settings.sampleRate = 8000;
    settings.frames = 2;
    settings.snrDb = 15;
    // Played in real time: a fast keyer and short margins keep the test short.
    settings.wpm = 36;
    settings.leadInS = 1;
    settings.leadOutS = 1;
    return gen::GeneratePass(settings);
}

QStringList sentDigits(const gen::Pass &pass)
{
    QStringList digits;
    for (const gen::SentFrame &frame : pass.frames)
        digits << QString::fromStdString(frame.digits);
    return digits;
}

// The digits of every frame line among lines; a frame line begins with its
// time, or with HIHI in the decoded text of a recording.
QStringList frameDigits(const QString &text)
{
    static const QRegularExpression frame(u"HIHI((?: [0-9A-F]{2}){23})$"_s,
                                          QRegularExpression::MultilineOption);
    QStringList digits;
    for (auto it = frame.globalMatch(text); it.hasNext();)
        digits << it.next().captured(1).remove(u' ');
    return digits;
}

// A PulseAudio server of the test's own, with its runtime folder, home and
// socket in a temporary folder. PulseAudio refuses to run as root outside
// its system mode, so under root (as CI runs) it runs as nobody.
class PulseServer
{
public:
    ~PulseServer() { stop(); }

    bool start(QString *why)
    {
        if (!m_dir.isValid()) {
            *why = u"no temporary folder"_s;
            return false;
        }
        QStringList command{u"pulseaudio"_s, u"--daemonize=no"_s, u"--exit-idle-time=-1"_s,
                            u"--system=false"_s, u"-n"_s, u"--disallow-module-loading"_s,
                            u"--log-target=stderr"_s,
                            // At the pass's own rate, in stereo: the decoder's work
                            // on a busy machine stays small, and the channels are averaged.
                            u"--load=module-null-sink rate=8000 channels=2 sink_name=%1"_s.arg(
                                    QLatin1StringView(SinkName)),
                            u"--load=module-remap-source master=%1.monitor source_name=%2 "
                            "source_properties=device.description=%3"_s.arg(QLatin1StringView(SinkName),
                                                                            QLatin1StringView(InputId),
                                                                            QLatin1StringView(InputName)),
                            // Last, so that its socket appearing says the sink and the source are there.
                            u"--load=module-native-protocol-unix auth-anonymous=1 socket="_s + socket()};
        if (::geteuid() == 0 && !runAsNobody(command, why))
            return false;
        QProcessEnvironment environment;
        environment.insert(u"PATH"_s, qEnvironmentVariable("PATH"));
        for (const char *name : {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH"})
            environment.insert(QString::fromLatin1(name), m_dir.path());
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(command.takeFirst(), command);
        if (!m_process.waitForStarted()) {
            *why = u"pulseaudio did not start: "_s + m_process.errorString();
            return false;
        }
        while (!QFile::exists(socket())) {
            if (m_process.waitForFinished(100)) {
                *why = u"pulseaudio ended at start"_s;
                return false;
            }
        }
        return true;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(30000))
            m_process.kill();
        m_process.waitForFinished();
    }

    QString socket() const { return m_dir.filePath(u"native"_s); }

private:
    bool runAsNobody(QStringList &command, QString *why)
    {
        const passwd *nobody = ::getpwnam("nobody");
        if (!nobody || QStandardPaths::findExecutable(u"setpriv"_s).isEmpty()) {
            *why = u"running as root, and no user nobody or no setpriv to run pulseaudio as"_s;
            return false;
        }
        if (::chown(QFile::encodeName(m_dir.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0) {
            *why = u"cannot give the runtime folder to nobody"_s;
            return false;
        }
        command = QStringList{u"setpriv"_s, u"--reuid=nobody"_s, u"--regid=nogroup"_s, u"--clear-groups"_s,
                              u"--"_s}
                + command;
        return true;
    }

    QTemporaryDir m_dir;
    QProcess m_process;
};

// Reads a channel until it holds text; false when the process ends first,
// or after five minutes, so that a listener that never hears the frames
// fails the test instead of hanging it.
bool waitFor(QProcess &process, QProcess::ProcessChannel channel, const QRegularExpression &text,
             QByteArray &seen)
{
    process.setReadChannel(channel);
    const auto back = qScopeGuard([&process] { process.setReadChannel(QProcess::StandardOutput); });
    const QDeadlineTimer giveUp(300000);
    while (!text.match(QString::fromUtf8(seen)).hasMatch()) {
        if (giveUp.hasExpired() || (!process.waitForReadyRead(1000) && process.state() != QProcess::Running))
            return false;
        seen += process.readAll();
    }
    return true;
}

} // namespace

class TestSoundCard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void listInputs();
    void unknownInput();
    void passHeard_data();
    void passHeard();
    void serverLost();

private:
    void start(QProcess &process, const QStringList &arguments);
    void play(QProcess &player, const QString &path);
    QString recordingOf(const QByteArray &err);

    QString m_pass; // the pass as a WAV file, for paplay
    gen::Pass m_sent;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<PulseServer> m_server;
};

void TestSoundCard::initTestCase()
{
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"paplay"_s).isEmpty())
        QSKIP("pulseaudio or paplay is not installed (scripts/install-deps test installs them)");
    m_sent = makePass(61);
}

void TestSoundCard::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_pass = m_dir->filePath(u"pass.wav"_s);
    std::string error;
    QVERIFY2(gen::WriteRecording(m_pass.toStdString(), m_sent.samples, m_sent.sampleRate, gen::Format::Wav16,
                                 &error),
             error.c_str());
    m_server = std::make_unique<PulseServer>();
    QString why;
    QVERIFY2(m_server->start(&why), qPrintable(why));
}

void TestSoundCard::cleanup()
{
    m_server.reset();
}

void TestSoundCard::start(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PULSE_SERVER"_s, u"unix:"_s + m_server->socket());
    // The client's cookie and the recordings stay in the test's folder.
    environment.insert(u"HOME"_s, m_dir->path());
    environment.insert(u"XDG_DATA_HOME"_s, m_dir->filePath(u"data"_s));
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_dir->path());
    process.start(arguments.first(), arguments.mid(1));
    QVERIFY(process.waitForStarted());
}

void TestSoundCard::play(QProcess &player, const QString &path)
{
    start(player, {u"paplay"_s, u"--device=%1"_s.arg(QLatin1StringView(SinkName)), path});
}

// The recording vornak-decode says it kept.
QString TestSoundCard::recordingOf(const QByteArray &err)
{
    static const QRegularExpression heard(u"what was heard is in (.*)$"_s,
                                          QRegularExpression::MultilineOption);
    return heard.match(QString::fromUtf8(err)).captured(1);
}

void TestSoundCard::listInputs()
{
    QProcess process;
    start(process, {QStringLiteral(VORNAK_DECODE), u"--list-inputs"_s});
    QVERIFY(process.waitForFinished(60000));
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0,
             process.readAllStandardError().constData());
    const QStringList lines
            = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(u"%1\t%2"_s.arg(QLatin1StringView(InputId), QLatin1StringView(InputName))),
             qPrintable(lines.join(u" | "_s)));
}

void TestSoundCard::unknownInput()
{
    QProcess process;
    start(process,
          {QStringLiteral(VORNAK_DECODE), u"--listen"_s, u"audio:no such input"_s, u"--no-archive"_s});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromUtf8(process.readAllStandardError());
    // The inputs that would open are named, so the user can pick one.
    QVERIFY2(err.contains(u"no sound card input \"no such input\""_s)
                     && err.contains(QLatin1StringView(InputId)),
             qPrintable(err));
    QVERIFY(QDir(m_dir->path()).entryList({u"listen-*"_s}).isEmpty());
}

void TestSoundCard::passHeard_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("by id") << u"audio:%1"_s.arg(QLatin1StringView(InputId));
    QTest::newRow("by description, in another case")
            << u"audio:%1"_s.arg(QString::fromLatin1(InputName).toLower());
}

void TestSoundCard::passHeard()
{
    QFETCH(QString, source);
    QProcess listener;
    start(listener, {QStringLiteral(VORNAK_DECODE), u"--listen"_s, source, u"--no-archive"_s});
    QByteArray err;
    QVERIFY2(waitFor(listener, QProcess::StandardError, QRegularExpression(u"listening on"_s), err),
             err.constData());
    QProcess player;
    play(player, m_pass);
    QVERIFY(player.waitForFinished(600000));
    QCOMPARE(player.exitCode(), 0);
    QByteArray out;
    QVERIFY2(waitFor(listener, QProcess::StandardOutput, QRegularExpression(u"HIHI.*\n.*HIHI.*\n"_s), out),
             err.constData());
    ::kill(pid_t(listener.processId()), SIGINT);
    QVERIFY(listener.waitForFinished(120000));
    out += listener.readAllStandardOutput();
    err += listener.readAllStandardError();
    QVERIFY2(listener.exitStatus() == QProcess::NormalExit && listener.exitCode() == 0, err.constData());
    QCOMPARE(frameDigits(QString::fromUtf8(out)), sentDigits(m_sent));

    // What was heard, kept as a recording, gives the same frames again.
    const QString recording = recordingOf(err);
    QVERIFY2(recording.startsWith(m_dir->filePath(u"data/vornak-decoder/recordings/listen-"_s))
                     && recording.endsWith(u".flac"_s),
             err.constData());
    QProcess decoder;
    start(decoder, {QStringLiteral(VORNAK_DECODE), u"--no-archive"_s, u"--text"_s, recording});
    QVERIFY(decoder.waitForFinished(120000));
    QCOMPARE(decoder.exitCode(), 0);
    QCOMPARE(frameDigits(QString::fromUtf8(decoder.readAllStandardOutput())), sentDigits(m_sent));
}

void TestSoundCard::serverLost()
{
    QProcess listener;
    start(listener, {QStringLiteral(VORNAK_DECODE), u"--listen"_s, u"audio"_s, u"--no-archive"_s});
    QByteArray err;
    QVERIFY2(waitFor(listener, QProcess::StandardError, QRegularExpression(u"listening on"_s), err),
             err.constData());
    QProcess player;
    play(player, m_pass);
    QByteArray out;
    QVERIFY2(waitFor(listener, QProcess::StandardOutput, QRegularExpression(u"HIHI.*\n"_s), out),
             err.constData());
    m_server->stop();

    // It ends by itself, says why, and keeps the frame it had taken.
    QVERIFY(listener.waitForFinished(120000));
    player.waitForFinished(60000);
    out += listener.readAllStandardOutput();
    err += listener.readAllStandardError();
    QCOMPARE(listener.exitStatus(), QProcess::NormalExit);
    QCOMPARE(listener.exitCode(), 1);
    QVERIFY2(err.contains(
                     u"%1 stopped: the sound server or the card went away"_s.arg(QLatin1StringView(InputName))
                             .toUtf8()),
             err.constData());
    const QStringList taken = frameDigits(QString::fromUtf8(out));
    QCOMPARE(taken.value(0), sentDigits(m_sent).first());
    const QStringList logs = QDir(m_dir->path()).entryList({u"listen-*.log"_s});
    QCOMPARE(logs.size(), 1);
    QCOMPARE(frameDigits(ReadText(m_dir->filePath(logs.first()))), taken);
    // The recording holds the audio until the loss: the frame is in it.
    QProcess decoder;
    start(decoder, {QStringLiteral(VORNAK_DECODE), u"--no-archive"_s, u"--text"_s, recordingOf(err)});
    QVERIFY(decoder.waitForFinished(120000));
    QCOMPARE(frameDigits(QString::fromUtf8(decoder.readAllStandardOutput())).value(0), taken.first());
}

QTEST_GUILESS_MAIN(TestSoundCard)
#include "tst_soundcard.moc"
