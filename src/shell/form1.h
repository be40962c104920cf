// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/decoderun.h"
#include "presentation/numberformat.h"
#include "shell/config.h"
#include "shell/form2.h"
#include "shell/platform.h"

#include <QImage>
#include <QMainWindow>
#include <QPointer>

#include <array>

QT_BEGIN_NAMESPACE
class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
QT_END_NAMESPACE

class ChannelChart;


// The state a session of the window keeps; only the window writes it.
struct Session {
    FrameStore store;
    QString TelemetryPath;
    QString SourcePath;  // the log of the latest run, never to be overwritten
    QString ReportPath;
    QString CsvPath;
    QString ImagePath;
    QString ConfigPath;
};

// The main window. Its handlers call the routines named after what they do;
// the decisions live in the decoding core and the output writers.
class Form1 : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 768;
    static constexpr int ClientHeight = 798;

    explicit Form1(const Platform &platform, QWidget *parent = nullptr);
    ~Form1() override;

    const Session &session() const { return m_session; }

    // File/Open after the dialog: also what a file named on the command line runs.
    void openTelemetryFile(const QString &path);

    // Menu and button commands, as the menus and the button run them.
    void MenuFileOpen_Click();
    void MenuFileExit_Click();
    void MnuInfo_Click();
    void TakeScreenshot();

    Form2 *infoWindow() const { return m_info; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildWindow();
    void buildMenus();
    void buildChannelRow(QGroupBox *box, int channel, int column, int row);
    void StartUp();
    void InitChannelTableInWindow();

    void DecodeInputText();
    void FinishDecodeRun(const RunSummary &summary);
    void ShowFrame(int n);
    void GoToFrame();
    void SelectChannel(int index);
    void markSelected(int index);
    void ShowChannelGraph(int channel);
    void WriteFrameOutputs();
    void writeOutputs(const QByteArray &report, const QByteArray &csv);
    const QByteArray &runCsv();
    void showNoFrame();
    void setStatus(const QString &text);
    QString positionReadout() const;

    Platform m_platform;
    Session m_session;
    NumberFormat m_format;

    QByteArray m_csvBytes;       // the channel CSV of the latest run, once made
    QString m_statusBase;        // what the latest run put in the status line
    bool m_statusShowsError = false;

    QWidget *m_client = nullptr;
    QPlainTextEdit *m_text3 = nullptr;
    QLineEdit *m_text6 = nullptr;
    QLabel *m_image1 = nullptr;
    QGroupBox *m_frame1 = nullptr;
    QGroupBox *m_frame2 = nullptr;
    QGroupBox *m_frame3 = nullptr;
    ChannelChart *m_chart = nullptr;
    QPushButton *m_command1 = nullptr;
    QLineEdit *m_text7 = nullptr;
    QLineEdit *m_text2 = nullptr;
    QScrollBar *m_hscroll1 = nullptr;
    QLabel *m_picture2 = nullptr;
    std::array<QRadioButton *, ChannelCount> m_option1{};
    std::array<QLabel *, ChannelCount> m_label1{};
    std::array<QLineEdit *, ChannelCount> m_text1{};
    std::array<QLabel *, ChannelCount> m_label2{};

    QImage m_screenshotBuffer;   // what the latest screenshot copied
    QPointer<Form2> m_info;
    bool m_centred = false;
};
