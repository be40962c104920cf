// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "decoding/channeldecoding.h"
#include "decoding/filename.h"
#include "presentation/archivestore.h"
#include "presentation/chart.h"
#include "presentation/screenshot.h"
#include "shell/artwork.h"
#include "shell/channelpanel.h"
#include "shell/config.h"
#include "shell/droppedfile.h"
#include "shell/fonts.h"
#include "shell/form2.h"
#include "shell/framescrollbar.h"
#include "shell/inputbox.h"
#include "shell/recordingwaterfall.h"
#include "shell/windowstyle.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QTimer>
#include <QWidgetAction>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

QFrame *makeLine(QWidget *parent, const char *name, int top, const QColor &colour)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(0, top, Form1::ClientWidth, 1);
    line->setAutoFillBackground(true);
    SetColour(line, QPalette::Window, colour);
    return line;
}

QString fileDialogFilter()
{
#ifdef Q_OS_WIN
    return u"Logs and Recordings (*.txt *.log *.wav *.flac *.ogg *.oga *.opus *.mp3);;"
           u"Log Files (Text Files) (*.txt *.log);;"
           u"Recordings (*.wav *.flac *.ogg *.oga *.opus *.mp3);;All Files (*.*)"_s;
#else
    // "*.*" would hide files without a dot here. A recording is known by its
    // content, so the filter only helps the eye.
    return u"Logs and Recordings (*.txt *.log *.wav *.WAV *.flac *.ogg *.oga *.opus *.mp3 *.MP3);;"
           u"Log Files (Text Files) (*.txt *.log);;"
           u"Recordings (*.wav *.WAV *.flac *.ogg *.oga *.opus *.mp3 *.MP3);;All Files (*)"_s;
#endif
}

// A long path would push the notes after it out of sight; the path gives
// way, in its middle, and the notes stay whole.
QString fittedStatus(const QLineEdit *line, const QString &text, const QString &path)
{
    const QFontMetrics metrics(line->font());
    const int room = TextRoom(line);
    if (path.isEmpty() || !text.startsWith(path) || metrics.horizontalAdvance(text) <= room)
        return text;
    const QString rest = text.mid(path.size());
    const int pathRoom = qMax(room - metrics.horizontalAdvance(rest), metrics.horizontalAdvance(u"\u2026"_s));
    return metrics.elidedText(path, Qt::ElideMiddle, pathRoom) + rest;
}

} // namespace

Form1::Form1(const Platform &platform, QWidget *parent)
    : QMainWindow(parent)
    , m_platform(platform)
{
    setObjectName(u"Form1"_s);
    buildWindow();
    buildMenus();
    StartUp();

    connect(m_text3, &QPlainTextEdit::textChanged, this, &Form1::DecodeInputText);
    m_archiveTyping = new QTimer(this);
    m_archiveTyping->setSingleShot(true);
    m_archiveTyping->setInterval(ArchiveTypingRestMs);
    connect(m_archiveTyping, &QTimer::timeout, this, &Form1::archiveTypedFrames);
    connect(m_text3, &InputBox::pasteShortened, this,
            [this](const QString &note) { showStatus(m_session.pasteShortened(note)); });
    connect(m_hscroll1, &QScrollBar::valueChanged, this, &Form1::GoToFrame);
    connect(m_channels, &ChannelPanel::channelSelected, this, &Form1::ShowChannelGraph);
    connect(m_command1, &QPushButton::clicked, this, &Form1::TakeScreenshot);
}

Form1::~Form1()
{
    delete m_info;
    delete m_history;
}

void Form1::buildWindow()
{
    setWindowTitle(u"VORNAK CW Telemetry Decoder"_s);
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    setFont(SansSerifFont(8.25));

    m_client = new QWidget(this);
    m_client->setObjectName(u"ClientArea"_s);
    m_client->setFixedSize(ClientWidth, ClientHeight);
    m_client->setAutoFillBackground(true);
    m_client->setPalette(ClassicPalette());
    setCentralWidget(m_client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    // A log file dropped anywhere on the window is opened.
    setAcceptDrops(true);

    buildUpperArea();
    m_channels = new ChannelPanel(m_client);
    buildChart();
    buildBottomRow();
    buildTabOrder();

    m_picture2 = new QLabel(m_client);
    m_picture2->setObjectName(u"Picture2"_s);
    m_picture2->setGeometry(816, 16, 25, 17);
}

// The input box, the frame's text and the beacon's picture, over two lines.
void Form1::buildUpperArea()
{
    m_text3 = new InputBox(m_client);
    m_text3->setObjectName(u"Text3"_s);
    m_text3->setGeometry(8, 8, 577, 137);
    m_text3->setFont(MonospaceFont(9));
    m_text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab leaves the box, as in the Windows text box, instead of typing a
    // tab that would start a decode of the typed text.
    m_text3->setTabChangesFocus(true);
    UseWindowBackground(m_text3);

    m_text6 = new QLineEdit(m_client);
    m_text6->setObjectName(u"Text6"_s);
    m_text6->setGeometry(8, 147, 577, 24);
    m_text6->setReadOnly(true);
    m_text6->setFont(SansSerifFont(9.75, true));
    UseWindowBackground(m_text6);

    m_image1 = new QLabel(m_client);
    m_image1->setObjectName(u"Image1"_s);
    m_image1->setGeometry(592, 0, 161, 174);
    m_image1->setPixmap(BeaconPicture(QSize(161, 174)));
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    makeLine(m_client, "Line1", 0, m_client->palette().color(QPalette::WindowText));
    makeLine(m_client, "Line2", 176, MidGrey);
}

void Form1::buildChart()
{
    m_frame1 = MakeGroupBox(m_client, u"Frame1"_s, u"Graph"_s, QRect(8, 504, 753, 257));

    m_chart = new ChannelChart(m_format, m_frame1);
    m_chart->setDialogs(m_platform.fileDialog, m_platform.messageBox);
    m_chart->setObjectName(u"MSChart1"_s);
    m_chart->setGeometry(8, 16, 737, 225);
    m_chart->setFont(SansSerifFont(8.25));
    // A graphics view takes every drag for its scene, which has no use for
    // one; a file dropped onto the chart goes on to the window.
    for (QGraphicsView *view : m_chart->findChildren<QGraphicsView *>()) {
        view->setAcceptDrops(false);
        view->viewport()->setAcceptDrops(false);
    }
}

// "S", the status line, the readout and the scroll bar.
void Form1::buildBottomRow()
{
    m_command1 = new QPushButton(u"S"_s, m_client);
    m_command1->setObjectName(u"Command1"_s);
    m_command1->setGeometry(8, 768, 33, 17);

    m_text7 = new QLineEdit(m_client);
    m_text7->setObjectName(u"Text7"_s);
    m_text7->setGeometry(48, 768, 569, 17);
    m_text7->setFrame(false);
    UseWindowBackground(m_text7);
    SetColour(m_text7, QPalette::Text, DarkGrey);
    m_text7->setAcceptDrops(false);

    m_text2 = new QLineEdit(m_client);
    m_text2->setObjectName(u"Text2"_s);
    m_text2->setGeometry(624, 768, 49, 19);
    m_text2->setFrame(false);
    m_text2->setReadOnly(true);
    UseWindowBackground(m_text2);

    m_hscroll1 = new FrameScrollBar(m_client);
    m_hscroll1->setObjectName(u"HScroll1"_s);
    m_hscroll1->setGeometry(680, 768, 81, 25);
    m_hscroll1->setRange(1, 1);
    m_hscroll1->setValue(1);
    m_hscroll1->setSingleStep(1);
    m_hscroll1->setPageStep(1);
    // The frame changes when the thumb is released, not while it is dragged.
    m_hscroll1->setTracking(false);
    m_hscroll1->setEnabled(false);
}

// Tab goes through the controls that act: the input box, the scroll bar,
// "S" and the channel buttons (one stop for each box's selected button, the
// arrow keys move among its others). The read-only boxes and the status line
// take the focus from a click only, for selecting and copying.
void Form1::buildTabOrder()
{
    for (QWidget *readOnly : std::initializer_list<QWidget *>{m_text6, m_text7, m_text2})
        readOnly->setFocusPolicy(Qt::ClickFocus);
    for (QGraphicsView *view : m_chart->findChildren<QGraphicsView *>())
        view->setFocusPolicy(Qt::ClickFocus);
    QList<QWidget *> order{m_text3, m_text6, m_text7, m_text2, m_hscroll1, m_command1};
    order << m_channels->buttons();
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void Form1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(u"File"_s);
    file->setObjectName(u"MnuFile"_s);
    QAction *open = file->addAction(u"Open"_s);
    open->setObjectName(u"MenuFileOpen"_s);
    m_mnuSaveText = file->addAction(u"Save recording as text..."_s);
    m_mnuSaveText->setObjectName(u"MenuFileSaveText"_s);
    m_mnuSaveText->setEnabled(false);
    m_waterfall = new RecordingWaterfall(file, m_session, this);
    connect(m_waterfall, &RecordingWaterfall::frameChosen, m_hscroll1, &QScrollBar::setValue);
    QAction *listen = file->addAction(u"Listen..."_s);
    listen->setObjectName(u"MenuFileListen"_s);
    m_mnuStopListening = file->addAction(u"Stop listening"_s);
    m_mnuStopListening->setObjectName(u"MenuFileStopListening"_s);
    m_mnuStopListening->setEnabled(false);
    connect(listen, &QAction::triggered, this, &Form1::MenuFileListen_Click);
    connect(m_mnuStopListening, &QAction::triggered, this, [this] { m_listen->stopListening(); });
    QAction *exit = file->addAction(u"Exit"_s);
    exit->setObjectName(u"MenuFileExit"_s);
    QMenu *options = menuBar()->addMenu(u"Options"_s);
    options->setObjectName(u"MnuOptions"_s);
    m_mnuScan = options->addAction(u"Scan text for frames"_s);
    m_mnuScan->setObjectName(u"MnuScan"_s);
    m_mnuScan->setCheckable(true);
    m_mnuUncertain = options->addAction(u"Take uncertain frames from recordings"_s);
    m_mnuUncertain->setObjectName(u"MnuUncertain"_s);
    m_mnuUncertain->setCheckable(true);
    m_mnuUncertainList = options->addAction(u"Uncertain frames heard..."_s);
    m_mnuUncertainList->setObjectName(u"MnuUncertainList"_s);
    m_mnuUncertainList->setEnabled(false);
    buildRecordingStartField(options);
    QAction *info = menuBar()->addAction(u"Info"_s);
    info->setObjectName(u"MnuInfo"_s);
    QAction *history = menuBar()->addAction(u"History"_s);
    history->setObjectName(u"MnuHistory"_s);
    connect(history, &QAction::triggered, this, &Form1::MnuHistory_Click);

    connect(open, &QAction::triggered, this, &Form1::MenuFileOpen_Click);
    connect(exit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(info, &QAction::triggered, this, &Form1::MnuInfo_Click);
    // Only the user's click runs again; start-up sets the mark without a run.
    connect(m_mnuScan, &QAction::triggered, this, &Form1::MnuScan_Click);
    connect(m_mnuUncertain, &QAction::triggered, this, &Form1::MnuUncertain_Click);
    connect(m_mnuSaveText, &QAction::triggered, this, &Form1::MenuFileSaveText_Click);
    connect(m_mnuUncertainList, &QAction::triggered, this, &Form1::MnuUncertainList_Click);
}

// A field in the Options menu rather than a dialog: the start is typed once,
// before the recordings of one observation are opened.
void Form1::buildRecordingStartField(QMenu *options)
{
    auto *field = new QWidget(options);
    auto *row = new QHBoxLayout(field);
    row->setContentsMargins(8, 2, 8, 2);
    row->addWidget(new QLabel(u"Recording start (UTC):"_s, field));
    m_recordingStart = new QLineEdit(field);
    m_recordingStart->setObjectName(u"RecordingStart"_s);
    m_recordingStart->setPlaceholderText(u"from its name, header or file time"_s);
    m_recordingStart->setToolTip(u"When the recordings opened next began, e.g. 2026-03-05T10:12:00Z; "
                                 "empty: from the file's name, its header or its file time"_s);
    m_recordingStart->setMinimumWidth(220);
    row->addWidget(m_recordingStart);
    auto *action = new QWidgetAction(options);
    action->setObjectName(u"MnuRecordingStart"_s);
    action->setDefaultWidget(field);
    options->addAction(action);
    connect(m_recordingStart, &QLineEdit::editingFinished, this, &Form1::RecordingStart_Changed);
}

void Form1::RecordingStart_Changed()
{
    const QString text = m_recordingStart->text().trimmed();
    const std::optional<QDateTime> start = ParseUtcTime(text);
    if (!text.isEmpty() && !start) {
        showStatus(u"Recording start: \"%1\" is no UTC time such as 2026-03-05T10:12:00Z"_s.arg(text));
        return;
    }
    m_session.setRecordingStart(start);
}

void Form1::StartUp()
{
    m_channels->InitChannelTable();
    InitSunAngleTable();
    m_channels->fitValueFonts(m_format);
    m_text2->setFont(FittingFont(m_text2->font(),
                                 {DecodeSession::readoutText(FrameStore::Capacity, FrameStore::Capacity)},
                                 TextRoom(m_text2)));
    Config config;
    config.imagePath = ImagePathFor(m_platform.programDirectory, m_platform.picturesDirectory);
    const QString configPath = ConfigPathFor(m_platform.programDirectory, m_platform.userConfigDirectory);
    LoadConfig(configPath, config);
    m_session.setStartPaths(config.imagePath, configPath);
    m_command1->setVisible(config.screenshotShown);
    m_session.setScanMode(config.scanText ? ScanMode::On : ScanMode::Off);
    m_mnuScan->setChecked(config.scanText);
    if (config.archiveOn)
        m_archivePath = config.archivePath.isEmpty() ? ArchiveStore::defaultPath() : config.archivePath;
    m_picture2->hide();
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_centred && screen()) {
        m_centred = true;
        const QRect available = screen()->availableGeometry();
        fitOnScreen(available);
        move(available.center() - frameGeometry().center() + pos());
    }
}

void Form1::fitOnScreen(const QRect &available)
{
    // The window manager adds its frame only once the window is shown, so
    // before that a title bar and borders of the style's size stand in.
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
        frame = QMargins(border, title + border, border, border);
    }
    const QSize room = available.size().shrunkBy(frame);
    const QSize whole = size();
    if (whole.width() <= room.width() && whole.height() <= room.height())
        return;

    // A screen smaller than the fixed layout: the client area scrolls inside
    // a window that fits, so every control can still be reached.
    auto *scroller = new QScrollArea;
    const int menu = whole.height() - m_client->height();
    // The scroller's own bar, which a desktop's style may draw wider than
    // the window's metric says.
    const int bar = qMax(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this),
                         scroller->verticalScrollBar()->sizeHint().width());
    // Each scroll bar takes room from the other direction.
    const bool tooHigh = whole.height() > room.height();
    const bool horizontalBar = whole.width() + (tooHigh ? bar : 0) > room.width();
    const bool verticalBar = tooHigh || whole.height() + (horizontalBar ? bar : 0) > room.height();
    const QSize fitting(qMin(ClientWidth + (verticalBar ? bar : 0), room.width()),
                        qMin(menu + ClientHeight + (horizontalBar ? bar : 0), room.height()));

    scroller->setObjectName(u"ClientScroller"_s);
    scroller->setFrameShape(QFrame::NoFrame);
    // A direction that fits gets no bar, also when rounding at a fractional
    // scale leaves the view a part of a pixel short of the layout.
    scroller->setHorizontalScrollBarPolicy(horizontalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(verticalBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own: the focus moving inside scrolls it there.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setPalette(ClassicPalette());
    takeCentralWidget();
    scroller->setWidget(m_client);
    setCentralWidget(scroller);
    m_client->show();
    layout()->setSizeConstraint(QLayout::SetDefaultConstraint);
    setFixedSize(fitting);
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The screenshot buffer lies over the whole client area.
    m_picture2->setGeometry(0, 0, m_client->width(), m_client->height());
}

void Form1::MenuFileOpen_Click()
{
    const QString path
            = m_platform.fileDialog->openFileName(this, fileDialogFilter(), m_openFolder, &m_openFilter);
    if (path.isEmpty()) {
        m_channels->InitChannelTable();
        showStatus(m_session.dialogCancelled());
        return;
    }
    openTelemetryFile(path);
}

bool Form1::openTelemetryFile(const QString &path)
{
    // The read handles events between its blocks; no second one starts then.
    if (m_reading)
        return false;
    m_reading = true;
    // The run reads in the mode it started with; a change meanwhile would
    // leave the mark saying otherwise.
    m_mnuScan->setEnabled(false);
    m_mnuUncertain->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ProgressDialog *progress = m_platform.progressDialog;
    ReadProgress onBlock;
    if (progress) {
        progress->begin(this, u"Reading %1"_s.arg(QFileInfo(path).fileName()), FileSizeOf(path));
        onBlock = [progress](qint64 done) {
            return progress->advance(done);
        };
    }
    const RunAnswer answer = m_session.fileChosen(path, onBlock);
    if (progress)
        progress->end();
    QApplication::restoreOverrideCursor();
    m_reading = false;
    m_mnuScan->setEnabled(true);
    m_mnuUncertain->setEnabled(true);

    // A cancelled read leaves everything as it was before the Open, the
    // first four value boxes included, so the table is set up only now.
    if (answer.cancelled)
        return false;
    if (!answer.decoded) {
        m_platform.messageBox->show(this, u"VORNAK CW Telemetry Decoder"_s, answer.error,
                                    MessageBox::Icon::Warning);
        return false;
    }
    m_channels->InitChannelTable();
    // The next File/Open starts where this file was, for this run only.
    m_openFolder = QFileInfo(path).absolutePath();
    showStatus(answer.status);
    FinishDecodeRun(answer);
    if (!m_archivePath.isEmpty())
        archiveFrames(m_session.archiveFrames());
    return true;
}

// The run and its files never wait on the archive: a failure is said once on
// the status line, after what the run said.
void Form1::archiveFrames(const QList<ArchiveFrame> &frames)
{
    if (m_archivePath.isEmpty() || m_archiveFailed || frames.isEmpty())
        return;
    ArchiveStore store(m_archivePath);
    if (store.add(frames)) {
        if (m_history)
            m_history->takeNewFrames();
        return;
    }
    m_archiveFailed = true;
    showStatus(m_text7->toolTip() + u"; frames not archived: "_s + store.errorString());
}

// The window only reads a dropped file, so it takes a drop as a copy (or a
// link), never as a move: a source that honours a move would delete the log.
// What it would refuse on the drop it refuses while dragging, so no drop
// cursor promises what an error box would take back.
bool Form1::takeDrop(QDropEvent *event, QString *path) const
{
    if (m_reading)
        return false;
    const QString dropped = DroppedLogFile(event->mimeData());
    if (dropped.isEmpty() || QFileInfo(dropped).isDir())
        return false;
    if (event->possibleActions() & Qt::CopyAction)
        event->setDropAction(Qt::CopyAction);
    else if (event->possibleActions() & Qt::LinkAction)
        event->setDropAction(Qt::LinkAction);
    else
        return false;
    event->accept();
    if (path)
        *path = dropped;
    return true;
}

void Form1::dragEnterEvent(QDragEnterEvent *event)
{
    if (!takeDrop(event, nullptr))
        event->ignore();
}

void Form1::dragMoveEvent(QDragMoveEvent *event)
{
    if (!takeDrop(event, nullptr))
        event->ignore();
}

void Form1::dropEvent(QDropEvent *event)
{
    QString path;
    if (!takeDrop(event, &path)) {
        event->ignore();
        return;
    }
    // Once the drop is over, so that the program the file came from is not
    // kept waiting while the file is read.
    QTimer::singleShot(0, this, [this, path] { openTelemetryFile(path); });
}

void Form1::DecodeInputText()
{
    // The box's index knows which lines are frame lines, so a key in a big
    // text reads a few lines, not the whole text.
    const RunAnswer answer
            = m_session.textEdited(m_text3->frameLines(), m_text3->lineReader(), m_text3->decodedSize());
    showStatus(answer.status);
    FinishDecodeRun(answer);
    if (answer.frames > 0 && !m_archivePath.isEmpty())
        m_archiveTyping->start();
    else
        m_archiveTyping->stop();
}

void Form1::archiveTypedFrames()
{
    // A file opened meanwhile has archived its own frames.
    if (m_session.latestRun() != DecodeSession::LatestRun::Text)
        return;
    archiveFrames(m_session.archiveFramesOfBox(m_text3->frameLines(), m_text3->lineReader(),
                                               m_text3->decodedSize()));
}

void Form1::FinishDecodeRun(const RunAnswer &answer)
{
    m_mnuSaveText->setEnabled(!m_session.recordingText().isEmpty());
    m_mnuUncertainList->setEnabled(!m_session.uncertainFrames().isEmpty());
    m_waterfall->runFinished();
    if (answer.frames == 0) {
        m_hscroll1->setEnabled(false);
        showReadout(0);
        m_text6->clear();
        m_text2->setToolTip(QString());
        m_channels->clearValues();
        showStatus(m_session.noFrameShown());
    } else {
        m_hscroll1->setEnabled(true);
        showReadout(m_hscroll1->value());
        // Lowering the upper end below the position moves the position, and
        // GoToFrame runs at once from the change.
        m_hscroll1->setMaximum(answer.frames);
        ShowFrame(m_hscroll1->value());
    }
    // Every run ends on the spin period, charted here once, not a second
    // time by its button's own handler.
    m_channels->select(SpinPeriodChannel);
    ShowChannelGraph(SpinPeriodChannel);
}

void Form1::showReadout(int position)
{
    m_text2->setText(m_session.readout(position));
    m_text2->setCursorPosition(0);
}

void Form1::GoToFrame()
{
    showReadout(m_hscroll1->value());
    if (m_hscroll1->value() > 0)
        ShowFrame(m_hscroll1->value());
}

void Form1::ShowFrame(int n)
{
    const FrameView view = m_session.frameView(n);
    m_text6->setText(view.frameText);
    m_text6->setCursorPosition(0);
    m_text2->setToolTip(view.source);
    m_channels->showValues(view.values);
    showStatus(m_session.frameShown(n));
}

void Form1::showStatus(const StatusChange &status)
{
    if (!status)
        return;
    m_text7->setText(fittedStatus(m_text7, *status, m_session.statusPath()));
    m_text7->setCursorPosition(0);
    m_text7->setToolTip(*status);
}

void Form1::ShowChannelGraph(int channel)
{
    const ChartData data = m_session.chart(channel);
    m_frame1->setTitle(data.title);
    m_chart->setSourcePath(m_session.SourcePath());
    // The points stay, for comparison, but not as if they were this run's.
    m_chart->setEarlierRun(!data.load && m_chart->pointCount() > 0);
    if (!data.load)
        return;
    m_chart->setChannelName(data.title);
    m_chart->setPoints(data.points, data.uncertain);
}

void Form1::MenuFileExit_Click()
{
    QApplication::closeAllWindows();
    QApplication::quit();
}

void Form1::MnuInfo_Click()
{
    if (m_info) {
        m_info->raise();
        m_info->activateWindow();
        return;
    }
    m_info = new Form2;
    m_info->setAttribute(Qt::WA_DeleteOnClose);
    m_info->show();
}

void Form1::MnuHistory_Click()
{
    if (!m_history) {
        m_history = new HistoryWindow(m_archivePath.isEmpty() ? ArchiveStore::defaultPath() : m_archivePath,
                                      m_format, m_platform.fileDialog, m_platform.messageBox);
        m_history->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_history->takeNewFrames();
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
}

void Form1::MenuFileListen_Click()
{
    if (!m_listen) {
        m_listen = new ListenWindow(ListenFolder(), this);
        connect(m_listen, &ListenWindow::listeningChanged, m_mnuStopListening, &QAction::setEnabled);
        connect(m_listen, &ListenWindow::frameTaken, this,
                [this](const QString &log, int taken) { showListenedFrame(log, taken, false); });
        connect(m_listen, &ListenWindow::frameChosen, this,
                [this](const QString &log, int taken) { showListenedFrame(log, taken, true); });
    }
    m_listen->show();
    m_listen->raise();
    m_listen->activateWindow();
}

// Each frame taken is shown as it comes while the window shows the run's
// log; a file the user opened meanwhile is left on view until a frame of
// the run is clicked.
void Form1::showListenedFrame(const QString &logPath, int taken, bool chosen)
{
    const bool following = m_session.TelemetryPath() == logPath || m_liveLog != logPath;
    if (!chosen && !following)
        return;
    m_liveLog = logPath;
    if (!openTelemetryFile(logPath))
        return;
    m_hscroll1->setValue(std::min(taken + 1, m_hscroll1->maximum()));
}

void Form1::MnuScan_Click(bool checked)
{
    m_session.setScanMode(checked ? ScanMode::On : ScanMode::Off);
    switch (m_session.latestRun()) {
    case DecodeSession::LatestRun::File: {
        const QString path = m_session.SourcePath();
        // A re-read that was cancelled or failed leaves the frames of the
        // old mode on view, so the mark and the mode go back to them.
        if (!openTelemetryFile(path)) {
            m_session.setScanMode(checked ? ScanMode::Off : ScanMode::On);
            const QSignalBlocker quiet(m_mnuScan);
            m_mnuScan->setChecked(!checked);
        }
        break;
    }
    case DecodeSession::LatestRun::Text:
        DecodeInputText();
        break;
    case DecodeSession::LatestRun::None:
        break;
    }
}

void Form1::MnuUncertain_Click(bool checked)
{
    m_session.setTakeUncertain(checked);
    // Only a recording has uncertain frames; a log or typed text reads the same.
    if (m_session.latestRun() != DecodeSession::LatestRun::File || m_session.recordingText().isEmpty())
        return;
    if (!openTelemetryFile(m_session.SourcePath())) {
        m_session.setTakeUncertain(!checked);
        const QSignalBlocker quiet(m_mnuUncertain);
        m_mnuUncertain->setChecked(!checked);
    }
}

// The status line names only how many; here each is readable on a line of
// its own.
void Form1::MnuUncertainList_Click()
{
    const QString intro
            = u"Frames heard in %1 without certainty, by their time into the recording:\n\n"_s.arg(
                    QFileInfo(m_session.SourcePath()).fileName());
    m_platform.messageBox->show(this, u"Uncertain frames"_s, intro + m_session.uncertainFrames().join(u'\n'),
                                MessageBox::Icon::Information);
}

void Form1::MenuFileSaveText_Click()
{
    // Beside the recording, under its name: the dialog asks before it
    // replaces a log of that name.
    const QFileInfo recording(m_session.SourcePath());
    const QString suggested = recording.absolutePath() + u'/' + recording.completeBaseName() + u".log"_s;
    const QString path
            = m_platform.fileDialog->saveFileName(this, u"Log Files (*.log *.txt)"_s, suggested, nullptr);
    if (path.isEmpty())
        return;
    const QString error = m_session.saveRecordingText(path);
    if (!error.isEmpty()) {
        m_platform.messageBox->show(this, u"VORNAK CW Telemetry Decoder"_s,
                                    u"Cannot write %1: %2"_s.arg(path, error), MessageBox::Icon::Warning);
        return;
    }
    showStatus(m_session.fileSaved(path));
}

void Form1::TakeScreenshot()
{
    // Hiding the focused button would pass the focus on to the status line,
    // which then shows up selected in the picture. No control holds the
    // focus while the picture is taken, so none shows a caret or a
    // selection, and the focus goes back where it was.
    const QPointer<QWidget> focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused))
        focused->clearFocus();
    m_command1->hide();
    m_screenshotBuffer = CopyClientArea(m_client, m_picture2->size(), WindowBackground.rgb());
    m_command1->show();
    if (focused && isAncestorOf(focused))
        focused->setFocus(Qt::OtherFocusReason);

    const QString source = m_session.screenshotSource(DateTelemetryName(m_platform.clock->today()));
    const ScreenshotNames names = ScreenshotNamesFor(m_session.ImagePath(), source);
    QString error;
    if (!SaveBitmap(m_screenshotBuffer, names.bitmapPath, &error)) {
        showStatus(m_session.screenshotFailed(error));
        m_platform.messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
        return;
    }
    showStatus(m_session.bitmapSaved(names.bitmapPath));
    switch (m_platform.processStarter->startConverter(ScreenshotConverterJob(names.bitmapPath), &error)) {
    case StartOutcome::Started:
        break;
    case StartOutcome::ProgramMissing:
        // The message users of the converter know.
        m_platform.messageBox->show(this, u"Error"_s, u"nconvert.exe not found"_s,
                                    MessageBox::Icon::Information);
        return;
    case StartOutcome::Failed:
        m_platform.messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
        return;
    }
    showStatus(m_session.pngConverted(names.pngPath));
}

} // namespace vornak
