// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "presentation/decodesession.h"
#include "presentation/numberformat.h"
#include "shell/form2.h"
#include "shell/historywindow.h"
#include "shell/listenwindow.h"
#include "shell/platform.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollBar;
class QTimer;
QT_END_NAMESPACE

namespace vornak {

class ChannelChart;
class ChannelPanel;
class InputBox;
class RecordingWaterfall;

// The main window: it builds the widgets, hands each event to the session and
// shows what the session answers. The decisions live in DecodeSession.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 768;
    static constexpr int ClientHeight = 798;
    // How long the input box rests before its frames go into the archive: a
    // frame line being corrected is not kept at each key.
    static constexpr int ArchiveTypingRestMs = 2000;

    explicit Form1(const Platform &platform, QWidget *parent = nullptr);
    ~Form1() override;

    const DecodeSession &session() const { return m_session; }

    // File/Open after the dialog: also what a file named on the command line runs.
    // False when nothing was decoded: unreadable, cancelled, or a read already running.
    bool openTelemetryFile(const QString &path);

    // Menu and button commands, as the menus and the button run them.
    void MenuFileOpen_Click();
    void MenuFileExit_Click();
    void MnuInfo_Click();
    void MnuHistory_Click();
    void MenuFileListen_Click();
    void MnuScan_Click(bool checked);
    void MnuUncertain_Click(bool checked);
    void MnuUncertainList_Click();
    void RecordingStart_Changed();
    void MenuFileSaveText_Click();
    void TakeScreenshot();

    Form2 *infoWindow() const { return m_info; }
    HistoryWindow *historyWindow() const { return m_history; }
    ListenWindow *listenWindow() const { return m_listen; }

    // Where the window keeps every frame it takes; empty when conf.ini
    // turned the archive off.
    const QString &archivePath() const { return m_archivePath; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void buildWindow();
    void buildUpperArea();
    void buildChart();
    void buildBottomRow();
    void buildMenus();
    void buildRecordingStartField(QMenu *options);
    void buildTabOrder();
    bool takeDrop(QDropEvent *event, QString *path) const;
    void StartUp();
    void fitOnScreen(const QRect &available);

    void DecodeInputText();
    void FinishDecodeRun(const RunAnswer &answer);
    void ShowFrame(int n);
    void GoToFrame();
    void ShowChannelGraph(int channel);
    void showStatus(const StatusChange &status);
    void showReadout(int position);
    void archiveFrames(const QList<ArchiveFrame> &frames);
    void archiveTypedFrames();
    void showListenedFrame(const QString &logPath, int taken, bool chosen);

    Platform m_platform;
    NumberFormat m_format;
    DecodeSession m_session;

    QWidget *m_client = nullptr;
    InputBox *m_text3 = nullptr;
    QLineEdit *m_text6 = nullptr;
    QLabel *m_image1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    ChannelPanel *m_channels = nullptr;
    ChannelChart *m_chart = nullptr;
    QPushButton *m_command1 = nullptr;
    QLineEdit *m_text7 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QScrollBar *m_hscroll1 = nullptr;
    QLabel *m_picture2 = nullptr;
    QAction *m_mnuScan = nullptr;
    QAction *m_mnuUncertain = nullptr;
    QAction *m_mnuUncertainList = nullptr;
    QAction *m_mnuSaveText = nullptr;
    QAction *m_mnuStopListening = nullptr;
    QLineEdit *m_recordingStart = nullptr;
    RecordingWaterfall *m_waterfall = nullptr;

    QString m_openFolder; // where File/Open starts: the folder of the latest file opened
    QString m_openFilter; // the filter entry the latest File/Open was left on
    QImage m_screenshotBuffer; // what the latest screenshot copied
    QPointer<Form2> m_info;
    QPointer<HistoryWindow> m_history;
    QPointer<ListenWindow> m_listen;
    QString m_liveLog; // the log of the latest listening run the window showed
    QString m_archivePath;
    bool m_archiveFailed = false; // said once; the window goes on without it
    QTimer *m_archiveTyping = nullptr; // typed frames are kept once the typing rests
    bool m_centred = false;
    bool m_reading = false; // a file run is reading, and handles events meanwhile
};

} // namespace vornak
