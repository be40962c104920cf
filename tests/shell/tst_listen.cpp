// SPDX-License-Identifier: GPL-3.0-or-later
// vornak-decode --listen as a user runs it: a pass piped into standard input,
// or sent by an SDR program over UDP with datagrams lost and out of order,
// and stopped with a signal; each frame is printed, the report, the CSV and
// the archive hold what was taken, and what was heard is kept as a FLAC
// recording that gives the same frames again.

#include "beacongen.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Two frames at 8000 Hz and 15 dB; each test uses its own seed.
gen::Pass makePass(quint64 seed)
{
    gen::PassSettings settings;
    settings.seed = seed;
    settings.sampleRate = 8000;
    settings.frames = 2;
    settings.snrDb = 15;
    return gen::GeneratePass(settings);
}

QByteArray pcm16(const std::vector<float> &samples)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(samples.size() * 2));
    for (const float s : samples) {
        const auto v = qint16(std::clamp(std::lround(s * 32767.0f), -32768L, 32767L));
        bytes.append(char(quint16(v) & 0xff));
        bytes.append(char(quint16(v) >> 8));
    }
    return bytes;
}

QStringList sentDigits(const gen::Pass &pass)
{
    QStringList digits;
    for (const gen::SentFrame &frame : pass.frames)
        digits << QString::fromStdString(frame.digits);
    return digits;
}

// The frames the lines print, as digits; a line that is not a frame line
// fails the test where the result is compared.
QStringList printedDigits(const QStringList &lines)
{
    // Matches a UTC time, a number with one decimal, "HIHI" and 23 space-separated hex bytes. Only
    // the bytes are captured.
    static const QRegularExpression frameLine(
            u"^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\d+\\.\\d HIHI((?: [0-9A-F]{2}){23})$"_s);
    QStringList digits;
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = frameLine.match(line);
        // A line that does not match becomes text that no sent frame equals, so the comparison
        // fails and shows that line.
        digits << (match.hasMatch() ? match.captured(1).remove(u' ') : u"not a frame line: "_s + line);
    }
    return digits;
}

// A UDP port free on the loopback a moment ago.
quint16 freePort()
{
    // Port 0 lets the kernel choose a free port. The socket is closed again, so another program
    // could take the port before the test binds it.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    // Returns 0 when socket, bind or getsockname fails, and callers check for that.
    return port;
}

bool waitForStderr(QProcess &process, const QByteArray &text, QByteArray &seen)
{
    // waitForReadyRead waits on the current read channel, so stderr is selected here. The guard
    // restores stdout on every return.
    process.setReadChannel(QProcess::StandardError);
    const auto back = qScopeGuard([&process] { process.setReadChannel(QProcess::StandardOutput); });
    while (!seen.contains(text)) {
        // A quiet 30 s only ends the wait once the process has stopped; while it still runs, the
        // loop waits again.
        if (!process.waitForReadyRead(30000) && process.state() != QProcess::Running)
            return false;
        // Everything read is appended to seen, so the caller can show it on failure.
        seen += process.readAllStandardError();
    }
    return true;
}

} // namespace

class TestListen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void standardInput();
    void udp_data();
    void udp();
    void badSource_data();
    void badSource();
    void heardRecording_data();
    void heardRecording();
    void recordingOnFullDisk();

private:
    void start(QProcess &process, const QStringList &arguments);
    // The program keeps its recordings under the data folder that start points XDG_DATA_HOME at.
    QString recordings() const { return m_dir->filePath(u"data/vornak-decoder/recordings"_s); }
    QStringList decodedDigits(const QString &recording);
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestListen::init()
{
    // A new temporary folder for every test, so each test finds only its own listen files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestListen::start(QProcess &process, const QStringList &arguments)
{
    // The recordings of what is heard go into the test's folder.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_DATA_HOME"_s, m_dir->filePath(u"data"_s));
    process.setProcessEnvironment(environment);
    // The run's log, report and CSV appear in the working folder, which is where the tests look
    // for listen-* files.
    process.setWorkingDirectory(m_dir->path());
    // VORNAK_DECODE is a macro holding the program's path.
    process.start(QStringLiteral(VORNAK_DECODE), arguments);
    QVERIFY(process.waitForStarted());
}

void TestListen::standardInput()
{
    const gen::Pass pass = makePass(51);
    QProcess process;
    // "-" means standard input, read as raw samples at 8000 Hz.
    start(process, {u"--listen"_s, u"-"_s, u"--rate"_s, u"8000"_s, u"--no-archive"_s});
    const QByteArray audio = pcm16(pass.samples);
    // In pieces of an odd length, as a pipe may split a sample.
    for (qsizetype at = 0; at < audio.size(); at += 4001)
        process.write(audio.mid(at, 4001));
    // Closing stdin ends the input, so the program finishes on its own, without a signal.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The last output line is the log's summary; every other line must be a frame line.
    const QString summary = lines.takeLast();
    QCOMPARE(printedDigits(lines), sentDigits(pass));

    // The report and the CSV of what was taken, beside the run's log.
    const QStringList logs = QDir(m_dir->path()).entryList({u"listen-*.log"_s});
    QCOMPARE(logs.size(), 1);
    // The summary starts with the log's file name followed by ": 2 frames".
    QVERIFY2(summary.startsWith(logs.first() + u": 2 frames"_s), qPrintable(summary));
    // chopped(4) removes ".log"; the report and the CSV share this prefix.
    const QString prefix = m_dir->filePath(logs.first().chopped(4));
    QVERIFY(QFile::exists(prefix + u".info"_s));
    const QStringList csvLines = ReadText(prefix + u".csv"_s).split(u'\n', Qt::SkipEmptyParts);
    // A header plus one row for each frame sent.
    QCOMPARE(csvLines.size(), 1 + pass.frames.size());
}

void TestListen::udp_data()
{
    // Both signals must stop the run normally, with exit code 0.
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

void TestListen::udp()
{
    QFETCH(int, signal);
    const gen::Pass pass = makePass(52);
    const quint16 port = freePort();
    QVERIFY(port != 0);
    const QString archive = m_dir->filePath(u"archive.sqlite"_s);
    QProcess process;
    start(process, {u"--listen"_s, u"udp:%1"_s.arg(port), u"--rate"_s, u"8000"_s, u"--archive"_s, archive});
    QByteArray err;
    // Waits until the program says it is listening, so no datagram is sent before its socket is
    // bound.
    QVERIFY2(waitForStderr(process, "listening on", err), err.constData());

    // 20 ms datagrams; three lost (in the lead-in, inside the first frame,
    // between the frames) and two swapped, at ten times real time.
    const QByteArray audio = pcm16(pass.samples);
    // 320 bytes is 160 samples, which is 20 ms at 8000 Hz, or 50 datagrams a second.
    constexpr qsizetype Datagram = 320;
    // Rounded up, so a short last piece is still sent.
    const qsizetype count = (audio.size() + Datagram - 1) / Datagram;
    // A frame's start time in seconds times 50 gives its datagram index.
    const qsizetype firstFrame = qsizetype(pass.frames[0].seconds * 50);
    // One second, that is 50 datagrams, before the second frame starts.
    const qsizetype between = qsizetype(pass.frames[1].seconds * 50) - 50;
    // Index 20 lies in the lead-in; firstFrame + 400 is 8 s into the first frame.
    const QList<qsizetype> lost{20, firstFrame + 400, between};
    const qsizetype swapped = firstFrame + 800;
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (qsizetype k = 0; k < count; ++k) {
        // Datagrams swapped and swapped + 1 are sent in each other's place.
        const qsizetype i = k == swapped ? k + 1 : k == swapped + 1 ? k - 1 : k;
        if (lost.contains(i))
            continue;
        const QByteArray datagram = audio.mid(i * Datagram, Datagram);
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to);
        // A 100 ms pause after every 50 datagrams (1 s of audio) gives ten times real time.
        if (k % 50 == 49)
            QTest::qWait(100);
    }
    ::close(fd);
    ::kill(pid_t(process.processId()), signal);
    QVERIFY(process.waitForFinished(120000));
    err += process.readAllStandardError();
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, err.constData());
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    lines.removeLast(); // the log's summary
    QCOMPARE(printedDigits(lines), sentDigits(pass));

    // Both frames in the archive, as heard live.
    QProcess exporter;
    // A second run exports the archive to CSV, so the archived rows can be checked.
    start(exporter, {u"--archive"_s, archive, u"--export-archive"_s, m_dir->filePath(u"out.csv"_s)});
    QVERIFY(exporter.waitForFinished(60000));
    const QStringList rows = ReadText(m_dir->filePath(u"out.csv"_s)).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 1 + pass.frames.size());
    for (size_t i = 0; i < pass.frames.size(); ++i) {
        // Every row must be marked live and hold the digits of the frame in that position.
        QVERIFY2(rows[qsizetype(i) + 1].contains(u",live,"_s), qPrintable(rows[qsizetype(i) + 1]));
        QVERIFY2(rows[qsizetype(i) + 1].contains(QString::fromStdString(pass.frames[i].digits)),
                 qPrintable(rows[qsizetype(i) + 1]));
    }
}

void TestListen::badSource_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    // Every bad source or option ends the run with exit code 2.
    QTest::newRow("no such source") << QStringList{u"--listen"_s, u"pipe"_s} << 2;
    QTest::newRow("port out of range") << QStringList{u"--listen"_s, u"udp:70000"_s} << 2;
    QTest::newRow("host no address") << QStringList{u"--listen"_s, u"udp:gqrx:7355"_s} << 2;
    QTest::newRow("rate no number") << QStringList{u"--listen"_s, u"-"_s, u"--rate"_s, u"fast"_s} << 2;
    QTest::newRow("with a file") << QStringList{u"--listen"_s, u"-"_s, u"pass.wav"_s} << 2;
    QTest::newRow("sound card at a rate")
            << QStringList{u"--listen"_s, u"audio"_s, u"--rate"_s, u"8000"_s} << 2;
}

void TestListen::badSource()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QProcess process;
    start(process, arguments + QStringList{u"--no-archive"_s});
    // Closes stdin so that a run reading "-" is not left waiting for input.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY(process.readAllStandardOutput().isEmpty());
    // No output and no listen-* files, so nothing was started.
    QVERIFY(QDir(m_dir->path()).entryList({u"listen-*"_s}).isEmpty());
}

// The frames vornak-decode finds in a recording, from its decoded text.
QStringList TestListen::decodedDigits(const QString &recording)
{
    QProcess decoder;
    // Decodes the recording file as text, without an archive.
    start(decoder, {u"--no-archive"_s, u"--text"_s, recording});
    if (!decoder.waitForFinished(120000) || decoder.exitCode() != 0)
        return {u"not decoded: "_s + QString::fromUtf8(decoder.readAllStandardError())};
    QStringList digits;
    for (const QString &line : QString::fromUtf8(decoder.readAllStandardOutput()).split(u'\n')) {
        // Frame lines begin "HIHI "; the bytes after that prefix are joined without spaces.
        if (line.startsWith(u"HIHI "_s))
            digits << line.mid(5).remove(u' ');
    }
    return digits;
}

void TestListen::heardRecording_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<bool>("kept");
    QTest::newRow("kept") << QStringList{} << true;
    // With --no-recording, no file is kept and nothing is said about one.
    QTest::newRow("--no-recording") << QStringList{u"--no-recording"_s} << false;
}

void TestListen::heardRecording()
{
    QFETCH(QStringList, options);
    QFETCH(bool, kept);
    const gen::Pass pass = makePass(53);
    QProcess process;
    start(process, QStringList{u"--listen"_s, u"-"_s, u"--rate"_s, u"8000"_s, u"--no-archive"_s} + options);
    process.write(pcm16(pass.samples));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));

    const QStringList files = QDir(recordings()).entryList(QDir::Files);
    if (!kept) {
        QVERIFY2(files.isEmpty(), qPrintable(files.join(u' ')));
        QVERIFY2(!err.contains(u"what was heard"_s), qPrintable(err));
        return;
    }
    // Named after the same start as the run's log.
    const QStringList logs = QDir(m_dir->path()).entryList({u"listen-*.log"_s});
    QCOMPARE(logs.size(), 1);
    // The recording carries the log's name, with .flac in place of .log.
    QCOMPARE(files, QStringList{logs.first().chopped(4) + u".flac"_s});
    const QString recording = QDir(recordings()).filePath(files.first());
    QVERIFY2(err.contains(u"what was heard is in "_s + recording + u'\n'), qPrintable(err));
    // Decoding the kept recording again must give the same frames that were sent.
    QCOMPARE(decodedDigits(recording), sentDigits(pass));
}

// A full disk costs the recording, said once, and never the listening.
void TestListen::recordingOnFullDisk()
{
    // The mount call needs the folder path in the file system's encoding.
    const QByteArray disk = QFile::encodeName(m_dir->filePath(u"data"_s));
    QVERIFY(QDir().mkpath(m_dir->filePath(u"data"_s)));
    // A 32 KiB tmpfs over the data folder, mounted in a private namespace, so the recording soon
    // runs out of space. Without root the test is skipped.
    if (!EnterPrivateMountNamespace() || ::mount("tmpfs", disk.constData(), "tmpfs", 0, "size=32k") != 0)
        QSKIP("cannot mount a small tmpfs in a namespace of its own (needs root); the full-disk case is not "
              "run");
    // The tmpfs is unmounted when the test ends, however it ends.
    const auto unmount = qScopeGuard([&disk] { ::umount(disk.constData()); });

    const gen::Pass pass = makePass(54);
    QProcess process;
    start(process, {u"--listen"_s, u"-"_s, u"--rate"_s, u"8000"_s, u"--no-archive"_s});
    process.write(pcm16(pass.samples));
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(120000));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0, qPrintable(err));
    QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    lines.removeLast(); // the log's summary
    // The frames are still printed in full after the recording has stopped.
    QCOMPARE(printedDigits(lines), sentDigits(pass));
    // The end of the recording is reported exactly once.
    QCOMPARE(err.count(u"the recording of what is heard ends here, listening goes on"_s), 1);
    // The report carries the system's own error text.
    QVERIFY2(err.contains(u"No space left on device"_s), qPrintable(err));
}

QTEST_GUILESS_MAIN(TestListen)
#include "tst_listen.moc"
