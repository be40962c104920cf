// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/listenwindow.h"

#include "decoding/audio/spectrumcolumns.h"
#include "shell/soundcard.h"
#include "shell/waterfallview.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// The order of the header labels set in the constructor.
enum Column { TimeColumn, ConfidenceColumn, TakenColumn, FrameColumn };

// gqrx and SDR++ send their UDP audio at this rate.
constexpr double UdpRate = 48000;

} // namespace

// The folder is not made here; ListenSession::start makes it.
QString ListenFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
            + u"/vornak-decoder/recordings"_s;
}

ListenWindow::ListenWindow(const QString &folder, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_folder(folder)
{
    setObjectName(u"ListenWindow"_s);
    setWindowTitle(u"Listen - VORNAK CW Telemetry Decoder"_s);
    auto *layout = new QVBoxLayout(this);
    // buildSourceRow adds its row to the layout made just before it. Being added first, the row
    // stands above the status.
    buildSourceRow();
    m_status = new QLabel(u"Not listening."_s, this);
    m_status->setObjectName(u"ListenStatus"_s);
    m_status->setWordWrap(true);
    m_waterfall = new WaterfallView(this);
    m_frames = new QTableWidget(0, 4, this);
    m_frames->setObjectName(u"ListenFrames"_s);
    m_frames->setHorizontalHeaderLabels({u"Time (UTC)"_s, u"Confidence"_s, u"Taken"_s, u"Frame"_s});
    m_frames->horizontalHeader()->setStretchLastSection(true);
    m_frames->verticalHeader()->hide();
    m_frames->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_frames->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_frames->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(m_status);
    // The waterfall and the table share the height in a ratio of three to two.
    layout->addWidget(m_waterfall, 3);
    layout->addWidget(m_frames, 2);
    resize(900, 560);

    connect(&m_session, &ListenSession::frameHeard, this, &ListenWindow::addFrame);
    connect(&m_session, &ListenSession::spectrum, m_waterfall, &WaterfallView::appendColumns);
    connect(&m_session, &ListenSession::ended, this, &ListenWindow::runEnded);
    // cellClicked gives the row and the column; only the row is used.
    connect(m_frames, &QTableWidget::cellClicked, this, [this](int row) { chooseFrame(row); });
    // A frame clicked on the waterfall selects its row and then acts as a click on that row. This
    // works because addFrame gives markFrame the same row index.
    connect(m_waterfall, &WaterfallView::frameClicked, this, [this](int row) {
        m_frames->selectRow(row);
        chooseFrame(row);
    });
}

void ListenWindow::buildSourceRow()
{
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(u"Source:"_s, this));
    m_source = new QComboBox(this);
    m_source->setObjectName(u"ListenSource"_s);
    // The item data is what ParseListenSource later reads: "udp" becomes "udp:<port>", and a sound
    // card's "audio:<id>" is passed as it stands.
    m_source->addItem(u"UDP audio (gqrx, SDR++)"_s, u"udp"_s);
    // Only inputs that open are offered; the default one comes first.
    for (const SoundInput &input : AvailableSoundInputs())
        m_source->addItem(u"Sound card: "_s + input.name, u"audio:"_s + QString::fromUtf8(input.id));
    // A sound card is chosen when there is one; otherwise UDP stays chosen.
    if (m_source->count() > 1)
        m_source->setCurrentIndex(1);
    row->addWidget(m_source);
    row->addWidget(new QLabel(u"Port:"_s, this));
    m_port = new QSpinBox(this);
    m_port->setObjectName(u"ListenPort"_s);
    m_port->setRange(1, 65535);
    m_port->setValue(DefaultUdpPort);
    row->addWidget(m_port);
    row->addStretch();
    m_listen = new QPushButton(u"Listen"_s, this);
    m_listen->setObjectName(u"ListenStart"_s);
    m_stop = new QPushButton(u"Stop"_s, this);
    m_stop->setObjectName(u"ListenStop"_s);
    m_stop->setEnabled(false);
    row->addWidget(m_listen);
    row->addWidget(m_stop);
    static_cast<QVBoxLayout *>(layout())->addLayout(row);
    connect(m_listen, &QPushButton::clicked, this, [this] { startListening(); });
    connect(m_stop, &QPushButton::clicked, this, &ListenWindow::stopListening);
    // The port matters only for UDP, so it is enabled only while UDP is chosen.
    connect(m_source, &QComboBox::currentIndexChanged, this,
            [this] { m_port->setEnabled(m_source->currentData().toString() == u"udp"_s); });
    m_port->setEnabled(m_source->currentData().toString() == u"udp"_s);
}

bool ListenWindow::startListening()
{
    QString why;
    const QString kind = m_source->currentData().toString();
    // For example, UDP on the default port gives "udp:7355".
    const QString name = kind == u"udp"_s ? u"udp:%1"_s.arg(m_port->value()) : kind;
    const std::optional<ListenSource> source = ParseListenSource(name, UdpRate, &why);
    if (!source) {
        m_status->setText(u"Cannot listen: "_s + why);
        return false;
    }
    return startListening(*source);
}

bool ListenWindow::startListening(const ListenSource &source)
{
    QString why;
    // The frames of the last run stay shown when a start fails; they are cleared only once the
    // session has started.
    if (!m_session.start(source, m_folder, &why)) {
        m_status->setText(u"Cannot listen on %1: %2"_s.arg(source.name, why));
        return false;
    }
    m_sourceName = source.name;
    m_logError.clear();
    m_heard.clear();
    m_frames->setRowCount(0);
    // Built only to learn the band of its columns at the source's rate.
    const dsp::SpectrumColumns columns(source.rate);
    m_waterfall->restart(columns.bandHz(), dsp::SpectrumColumns::ColumnSeconds);
    m_listen->setEnabled(false);
    m_source->setEnabled(false);
    m_port->setEnabled(false);
    m_stop->setEnabled(true);
    showCounts();
    emit listeningChanged(true);
    return true;
}

void ListenWindow::stopListening()
{
    // Stop is disabled at once so it is not asked twice; the controls come back in runEnded.
    if (!m_session.listening())
        return;
    m_stop->setEnabled(false);
    m_status->setText(u"Stopping: decoding what has arrived..."_s);
    m_session.stop();
}

void ListenWindow::addFrame(const HeardFrame &heard)
{
    // The row is also the frame's index in m_heard and the row given to the waterfall mark, so a
    // click on either maps back to this frame.
    const int row = m_frames->rowCount();
    m_heard.append(heard);
    m_frames->insertRow(row);
    const auto put = [this, row](Column column, const QString &text) {
        m_frames->setItem(row, column, new QTableWidgetItem(text));
    };
    put(TimeColumn, heard.utc.toString(u"yyyy-MM-dd HH:mm:ss"_s));
    put(ConfidenceColumn, QString::number(heard.frame.confidence, 'f', 1));
    put(TakenColumn, heard.taken >= 0 ? u"taken"_s : u"uncertain"_s);
    put(FrameColumn, heard.frame.text);
    // Column widths are fitted to the first row only; later rows share its format.
    if (row == 0) {
        m_frames->resizeColumnToContents(TimeColumn);
        m_frames->resizeColumnToContents(ConfidenceColumn);
    }
    m_frames->scrollToBottom();
    m_waterfall->markFrame(heard.frame.seconds, heard.taken >= 0, row);
    // A log error stays shown until the next run starts, even after later writes succeed.
    if (!heard.logError.isEmpty())
        m_logError = heard.logError;
    showCounts();
    // frameTaken is emitted only when the log holds the frame, so a reader of the log finds the
    // frame at index taken.
    if (heard.taken >= 0 && heard.logError.isEmpty())
        emit frameTaken(m_session.logPath(), heard.taken);
}

void ListenWindow::chooseFrame(int row)
{
    if (row < 0 || row >= m_heard.size())
        return;
    const HeardFrame &heard = m_heard[row];
    // An uncertain frame is not in the log, so it is only shown in the status.
    if (heard.taken < 0) {
        m_status->setText(u"An uncertain frame, not taken: "_s + heard.frame.text);
        return;
    }
    emit frameChosen(m_session.logPath(), heard.taken);
}

void ListenWindow::showCounts()
{
    const auto taken = std::count_if(m_heard.cbegin(), m_heard.cend(),
                                     [](const HeardFrame &h) { return h.taken >= 0; });
    QString text = m_session.listening() ? u"Listening on %1: "_s.arg(m_sourceName)
                                         : u"Listened on %1: "_s.arg(m_sourceName);
    text += u"%1 frames taken, %2 uncertain."_s.arg(taken).arg(m_heard.size() - taken);
    if (taken > 0)
        text += u" Kept in %1."_s.arg(QDir::toNativeSeparators(m_session.logPath()));
    if (!m_logError.isEmpty())
        text += u" "_s + m_logError + u"."_s;
    // A recording error is shown in place of the recording's path.
    if (!m_session.recordingError().isEmpty())
        text += u" "_s + m_session.recordingError() + u"."_s;
    else if (!m_session.recordingPath().isEmpty())
        text += u" What is heard is kept in %1."_s.arg(QDir::toNativeSeparators(m_session.recordingPath()));
    m_status->setText(text);
}

void ListenWindow::runEnded(const QString &failure, long long lostSamples)
{
    // By now listening() is false, so the counts read "Listened on".
    showCounts();
    QString text = m_status->text();
    if (!failure.isEmpty())
        text += u" The source ended: "_s + failure + u"."_s;
    if (lostSamples > 0)
        text += u" %1 s of audio were lost while the decoder was behind."_s.arg(
                double(lostSamples) / m_session.sampleRate(), 0, 'f', 1);
    m_status->setText(text);
    m_listen->setEnabled(true);
    m_source->setEnabled(true);
    // The port is enabled again only when UDP is chosen.
    m_port->setEnabled(m_source->currentData().toString() == u"udp"_s);
    m_stop->setEnabled(false);
    emit listeningChanged(false);
}

} // namespace vornak
