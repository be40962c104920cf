// SPDX-License-Identifier: GPL-3.0-or-later
// Listening in the window as a user does it: File > Listen..., an SDR
// program's audio arriving over UDP, each frame listed, marked on the
// waterfall and shown in the main window as it comes, and Stop.

#include "beacongen.h"
#include "fakeplatform.h"

#include "shell/form1.h"
#include "shell/listenwindow.h"
#include "shell/waterfallview.h"
#include "testsupport.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

constexpr double Rate = 8000;

quint16 freePort()
{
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
    return port;
}

// The pass as gqrx sends it: 20 ms datagrams of 16-bit samples, here at
// ten times real time, the window's events handled meanwhile.
void sendPass(const std::vector<float> &samples, quint16 port)
{
    QByteArray audio;
    for (const float s : samples) {
        const auto v = qint16(std::clamp(std::lround(s * 32767.0f), -32768L, 32767L));
        audio.append(char(quint16(v) & 0xff));
        audio.append(char(quint16(v) >> 8));
    }
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr qsizetype Datagram = 320;
    for (qsizetype at = 0, k = 0; at < audio.size(); at += Datagram, ++k) {
        const QByteArray datagram = audio.mid(at, Datagram);
        ::sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr *>(&to),
                 sizeof to);
        if (k % 50 == 49)
            QTest::qWait(100);
    }
    ::close(fd);
}

} // namespace

class TestListenWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesListedMarkedAndShown();
    void portInUseIsSaid();

private:
    QTemporaryDir m_dir;
    gen::Pass m_pass;
    FakePlatform m_fakes;
};

void TestListenWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    gen::PassSettings settings;
    settings.seed = 61;
    settings.sampleRate = int(Rate);
    settings.frames = 2;
    settings.snrDb = 15;
    settings.toneHz = 800;
    m_pass = gen::GeneratePass(settings);
    // Where the window keeps what it hears, out of the user's own folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath(u"data"_s).toUtf8());
}

void TestListenWindow::framesListedMarkedAndShown()
{
    Form1 form(m_fakes.platform(m_dir.filePath(u"program"_s)));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QAction *listen = form.findChild<QAction *>(u"MenuFileListen"_s);
    QAction *stop = form.findChild<QAction *>(u"MenuFileStopListening"_s);
    QVERIFY(listen && stop);
    QVERIFY(!stop->isEnabled());
    listen->trigger();
    ListenWindow *window = form.listenWindow();
    QVERIFY(window && window->isVisible());

    const quint16 port = freePort();
    QString why;
    const std::optional<ListenSource> source = ParseListenSource(u"udp:%1"_s.arg(port), Rate, &why);
    QVERIFY2(source, qPrintable(why));
    QVERIFY(window->startListening(*source));
    QVERIFY(stop->isEnabled());
    sendPass(m_pass.samples, port);

    auto *frames = window->findChild<QTableWidget *>(u"ListenFrames"_s);
    QTRY_COMPARE_WITH_TIMEOUT(frames->rowCount(), int(m_pass.frames.size()), 120000);
    for (int row = 0; row < frames->rowCount(); ++row) {
        QCOMPARE(frames->item(row, 2)->text(), u"taken"_s);
        QCOMPARE(frames->item(row, 3)->text().remove(u' ').mid(4),
                 QString::fromStdString(m_pass.frames[size_t(row)].digits));
    }
    // The log lies in the data folder, and the main window shows the run's
    // latest frame, as it would a log opened from there.
    const QString log = window->session().logPath();
    QVERIFY2(log.startsWith(m_dir.filePath(u"data/vornak-decoder/recordings/listen-"_s)), qPrintable(log));
    QTRY_COMPARE(form.session().TelemetryPath(), log);
    QCOMPARE(int(form.session().store().FrameCount()), int(m_pass.frames.size()));
    auto *scroll = form.findChild<QScrollBar *>(u"HScroll1"_s);
    QCOMPARE(scroll->value(), int(m_pass.frames.size()));
    QString latest = form.findChild<QLineEdit *>(u"Text6"_s)->text();
    QCOMPARE(latest.remove(u' ').mid(4), QString::fromStdString(m_pass.frames.back().digits));

    // The waterfall followed the pass's tone and marks each frame; a click
    // on the first one's mark shows it.
    WaterfallView *waterfall = window->waterfall();
    QVERIFY(waterfall->columnCount() > 0);
    QVERIFY2(std::abs(waterfall->latestToneHz() - 800) < 20,
             qPrintable(QString::number(waterfall->latestToneHz())));
    const QPoint mark = waterfall->markCentre(0);
    QVERIFY(!mark.isNull());
    QCOMPARE(waterfall->frameAt(mark), 0);
    QSignalSpy chosen(window, &ListenWindow::frameChosen);
    QTest::mouseClick(waterfall, Qt::LeftButton, {}, mark);
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().at(1).toInt(), 0);
    QCOMPARE(scroll->value(), 1);

    stop->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!window->listening(), 60000);
    QVERIFY(!stop->isEnabled());
    QVERIFY(window->findChild<QPushButton *>(u"ListenStart"_s)->isEnabled());
    const QString status = window->findChild<QLabel *>(u"ListenStatus"_s)->text();
    QVERIFY2(status.contains(u"2 frames taken, 0 uncertain"_s), qPrintable(status));
    // The report and the CSV beside the log, and what was heard kept there
    // as a recording that decodes to the same frames.
    QVERIFY(QFile::exists(log.chopped(4) + u".csv"_s));
    const QString recording = window->session().recordingPath();
    QCOMPARE(recording, log.chopped(4) + u".flac"_s);
    QVERIFY2(status.contains(u"What is heard is kept in "_s + recording), qPrintable(status));
    QVERIFY(form.openTelemetryFile(recording));
    QCOMPARE(int(form.session().store().FrameCount()), int(m_pass.frames.size()));
    for (int n = 1; n <= int(m_pass.frames.size()); ++n)
        QCOMPARE(QString(form.session().store().Frames(n).FrameText).remove(u' ').mid(4),
                 QString::fromStdString(m_pass.frames[size_t(n - 1)].digits));
}

void TestListenWindow::portInUseIsSaid()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    QVERIFY(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0);
    QVERIFY(::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });

    ListenWindow window(m_dir.filePath(u"busy"_s));
    QString why;
    const std::optional<ListenSource> source
            = ParseListenSource(u"udp:%1"_s.arg(ntohs(address.sin_port)), Rate, &why);
    QVERIFY(source);
    QVERIFY(!window.startListening(*source));
    QVERIFY(!window.listening());
    const QString status = window.findChild<QLabel *>(u"ListenStatus"_s)->text();
    QVERIFY2(status.startsWith(u"Cannot listen on udp:"_s), qPrintable(status));
    QVERIFY(window.findChild<QPushButton *>(u"ListenStart"_s)->isEnabled());
}

QTEST_MAIN(TestListenWindow)
#include "tst_listenwindow.moc"
