// SPDX-License-Identifier: GPL-3.0-or-later
#include "form1.h"

#include "decoding/channeldecoding.h"
#include "presentation/chart.h"
#include "presentation/outputfiles.h"
#include "presentation/screenshot.h"
#include "shell/artwork.h"
#include "shell/fonts.h"
#include "shell/form2.h"

#include <QApplication>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>

using namespace Qt::StringLiterals;

namespace {

const QColor WindowBackground(240, 240, 240);  // also what the converter makes transparent
const QColor DarkGrey(64, 64, 64);
const QColor MidGrey(128, 128, 128);
const QColor ValueBoxNormal(255, 255, 255);
const QColor ValueBoxHighlight(255, 255, 192);

void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// A text box that shows the window background instead of the usual white.
void useWindowBackground(QWidget *widget)
{
    setColour(widget, QPalette::Base, WindowBackground);
}

QFrame *makeLine(QWidget *parent, const char *name, int top, const QColor &colour)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QString::fromLatin1(name));
    line->setGeometry(0, top, Form1::ClientWidth, 1);
    line->setAutoFillBackground(true);
    setColour(line, QPalette::Window, colour);
    return line;
}

int labelWidth(int channel)
{
    switch (channel) {
    case 0: case 1: return 89;
    case 2: return 73;
    case 13: return 105;
    case 4: case 14: case 21: case 22: return 121;
    default: return channel >= 25 ? 121 : 113;
    }
}

// Column (1 to 3) and row (from 1) of a channel row in its group box.
struct RowPlace {
    int column;
    int row;
};

RowPlace rowPlace(int channel)
{
    if (channel < 19) {
        if (channel < 8) return {1, channel + 1};
        if (channel < 16) return {2, channel - 7};
        return {3, channel - 15};
    }
    if (channel < 22) return {1, channel - 18};
    if (channel < 24) return {1, channel - 17};  // row 4 stays empty
    if (channel < 30) return {2, channel - 23};
    return {3, channel - 29};
}

QString fileDialogFilter()
{
#ifdef Q_OS_WIN
    return u"Log Files (Text Files (*.txt *.log);;All Files (*.*)"_s;
#else
    // "*.*" would hide files without a dot here.
    return u"Log Files (Text Files (*.txt *.log);;All Files (*)"_s;
#endif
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
    connect(m_hscroll1, &QScrollBar::valueChanged, this, &Form1::GoToFrame);
    for (int i = 0; i < ChannelCount; ++i) {
        connect(m_option1[i], &QRadioButton::toggled, this, [this, i](bool selected) {
            if (selected)
                SelectChannel(i);
        });
    }
    connect(m_command1, &QPushButton::clicked, this, &Form1::TakeScreenshot);
}

Form1::~Form1()
{
    delete m_info;
}

void Form1::buildWindow()
{
    setWindowTitle(u"VORNAK CW Telemetry Decoder"_s);
    setWindowIcon(AppIcon());
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFont(SansSerifFont(8.25));

    m_client = new QWidget(this);
    m_client->setObjectName(u"ClientArea"_s);
    m_client->setFixedSize(ClientWidth, ClientHeight);
    m_client->setAutoFillBackground(true);
    setColour(m_client, QPalette::Window, WindowBackground);
    setCentralWidget(m_client);
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    m_text3 = new QPlainTextEdit(m_client);
    m_text3->setObjectName(u"Text3"_s);
    m_text3->setGeometry(8, 8, 577, 137);
    m_text3->setFont(MonospaceFont(9));
    m_text3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text3->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text3->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    useWindowBackground(m_text3);

    m_text6 = new QLineEdit(m_client);
    m_text6->setObjectName(u"Text6"_s);
    m_text6->setGeometry(8, 147, 577, 24);
    m_text6->setReadOnly(true);
    m_text6->setFont(SansSerifFont(9.75, true));
    useWindowBackground(m_text6);

    m_image1 = new QLabel(m_client);
    m_image1->setObjectName(u"Image1"_s);
    m_image1->setGeometry(592, 0, 161, 174);
    m_image1->setPixmap(BeaconPicture(QSize(161, 174)));
    m_image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    makeLine(m_client, "Line1", 0, palette().color(QPalette::WindowText));
    makeLine(m_client, "Line2", 176, MidGrey);

    auto makeBox = [this](const char *name, const QString &caption, const QRect &geometry) {
        auto *box = new QGroupBox(caption, m_client);
        box->setObjectName(QString::fromLatin1(name));
        box->setGeometry(geometry);
        box->setFont(SansSerifFont(8.25, true));
        setColour(box, QPalette::WindowText, DarkGrey);
        return box;
    };
    m_frame2 = makeBox("Frame2", u"System Status"_s, QRect(8, 184, 753, 169));
    m_frame3 = makeBox("Frame3", u"Analog"_s, QRect(8, 360, 753, 137));
    m_frame1 = makeBox("Frame1", u"Graph"_s, QRect(8, 504, 753, 257));

    for (int channel = 0; channel < ChannelCount; ++channel) {
        const RowPlace place = rowPlace(channel);
        buildChannelRow(channel < 19 ? m_frame2 : m_frame3, channel, place.column, place.row);
    }
    // The window opens with one button selected in each box.
    m_option1[0]->setChecked(true);
    m_option1[SpinPeriodChannel]->setChecked(true);

    m_chart = new ChannelChart(m_format, m_frame1);
    m_chart->setObjectName(u"MSChart1"_s);
    m_chart->setGeometry(8, 16, 737, 225);
    m_chart->setFont(SansSerifFont(8.25));

    m_command1 = new QPushButton(u"S"_s, m_client);
    m_command1->setObjectName(u"Command1"_s);
    m_command1->setGeometry(8, 768, 33, 17);

    m_text7 = new QLineEdit(m_client);
    m_text7->setObjectName(u"Text7"_s);
    m_text7->setGeometry(48, 768, 569, 17);
    m_text7->setFrame(false);
    useWindowBackground(m_text7);
    setColour(m_text7, QPalette::Text, DarkGrey);

    m_text2 = new QLineEdit(m_client);
    m_text2->setObjectName(u"Text2"_s);
    m_text2->setGeometry(624, 768, 49, 19);
    m_text2->setFrame(false);
    m_text2->setReadOnly(true);
    useWindowBackground(m_text2);

    m_hscroll1 = new QScrollBar(Qt::Horizontal, m_client);
    m_hscroll1->setObjectName(u"HScroll1"_s);
    m_hscroll1->setGeometry(680, 768, 81, 25);
    m_hscroll1->setRange(1, 1);
    m_hscroll1->setValue(1);
    m_hscroll1->setSingleStep(1);
    m_hscroll1->setPageStep(1);
    // The frame changes when the thumb is released, not while it is dragged.
    m_hscroll1->setTracking(false);
    m_hscroll1->setEnabled(false);

    m_picture2 = new QLabel(m_client);
    m_picture2->setObjectName(u"Picture2"_s);
    m_picture2->setGeometry(816, 16, 25, 17);
}

void Form1::buildChannelRow(QGroupBox *box, int channel, int column, int row)
{
    const int left = 8 + 248 * (column - 1);
    const int top = 32 + 16 * (row - 1);
    const QString index = QString::number(channel);
    const QFont regular = SansSerifFont(8.25);

    auto *option = new QRadioButton(u"Option1"_s, box);
    option->setObjectName(u"Option1_"_s + index);
    option->setGeometry(left, top, 17, 17);
    m_option1[channel] = option;

    auto *name = new QLabel(box);
    name->setObjectName(u"Label1_"_s + index);
    name->setGeometry(left + 24, top, labelWidth(channel), 17);
    m_label1[channel] = name;

    auto *value = new QLineEdit(box);
    value->setObjectName(u"Text1_"_s + index);
    value->setGeometry(left + 152, top, 49, 19);
    value->setReadOnly(true);
    setColour(value, QPalette::Base, ValueBoxNormal);
    m_text1[channel] = value;

    auto *unit = new QLabel(box);
    unit->setObjectName(u"Label2_"_s + index);
    unit->setGeometry(left + 208, top, 25, 17);
    m_label2[channel] = unit;

    // The box's caption colour is not the rows' text colour.
    for (QWidget *w : std::initializer_list<QWidget *>{option, name, value, unit}) {
        w->setFont(regular);
        setColour(w, QPalette::WindowText, palette().color(QPalette::WindowText));
    }
}

void Form1::buildMenus()
{
    QMenu *file = menuBar()->addMenu(u"File"_s);
    file->setObjectName(u"MnuFile"_s);
    QAction *open = file->addAction(u"Open"_s);
    open->setObjectName(u"MenuFileOpen"_s);
    QAction *exit = file->addAction(u"Exit"_s);
    exit->setObjectName(u"MenuFileExit"_s);
    QAction *info = menuBar()->addAction(u"Info"_s);
    info->setObjectName(u"MnuInfo"_s);

    connect(open, &QAction::triggered, this, &Form1::MenuFileOpen_Click);
    connect(exit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    connect(info, &QAction::triggered, this, &Form1::MnuInfo_Click);
}

void Form1::StartUp()
{
    InitChannelTableInWindow();
    InitSunAngleTable();
    Config config{ImagePathFor(m_platform.programDirectory), true};
    m_session.ConfigPath = ConfigPathFor(m_platform.programDirectory);
    LoadConfig(m_session.ConfigPath, config);
    m_session.ImagePath = config.imagePath;
    m_command1->setVisible(config.screenshotShown);
    m_picture2->hide();
}

void Form1::InitChannelTableInWindow()
{
    InitChannelTable();
    for (int i = 0; i < ChannelCount; ++i) {
        m_label1[i]->setText(ChannelTable[i].Name);
        m_label2[i]->setText(ChannelTable[i].Unit);
    }
    // Only the first four boxes are emptied; the others keep the frame on view.
    for (int i = 0; i < 4; ++i)
        m_text1[i]->clear();
}

void Form1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_centred && screen()) {
        m_centred = true;
        const QRect available = screen()->availableGeometry();
        move(available.center() - frameGeometry().center() + pos());
    }
}

void Form1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The screenshot buffer lies over the whole client area.
    m_picture2->setGeometry(0, 0, m_client->width(), m_client->height());
}

void Form1::MenuFileOpen_Click()
{
    const QString path = m_platform.fileDialog->openFileName(this, fileDialogFilter());
    if (path.isEmpty()) {
        m_session.TelemetryPath.clear();
        InitChannelTableInWindow();
        setStatus(QString());
        return;
    }
    openTelemetryFile(path);
}

void Form1::openTelemetryFile(const QString &path)
{
    InitChannelTableInWindow();

    std::optional<RunSummary> summary;
    QString error;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        summary = DecodeTelemetryFile(path, m_session.store, &error);
        QApplication::restoreOverrideCursor();
    }
    if (!summary) {
        // The store, the view, the chart and the files of the earlier run stay.
        m_platform.messageBox->show(this, u"VORNAK CW Telemetry Decoder"_s, error,
                                    MessageBox::Icon::Warning);
        return;
    }
    m_session.TelemetryPath = path;
    m_session.ReportPath = ReportPathFor(path);
    const QString skipped = SkippedFramesText(*summary);
    m_statusBase = skipped.isEmpty() ? path : path + u"  ("_s + skipped + u')';
    m_statusShowsError = false;
    setStatus(m_statusBase);
    FinishDecodeRun(*summary);
}

void Form1::DecodeInputText()
{
    const QString text = m_text3->toPlainText();
    m_session.ReportPath = u"temp.info"_s;
    m_session.TelemetryPath = u"temp.txt"_s;
    const RunSummary summary = DecodeTelemetryText(text, m_session.store);

    // A text run leaves the status line alone unless it has something new
    // to say there, or must take back what it said before.
    const QString skipped = SkippedFramesText(summary);
    if (skipped != m_statusBase || m_statusShowsError) {
        m_statusBase = skipped;
        m_statusShowsError = false;
        setStatus(skipped);
    }
    FinishDecodeRun(summary);
}

void Form1::FinishDecodeRun(const RunSummary &summary)
{
    m_csvBytes.clear();
    if (summary.frames == 0) {
        showNoFrame();
    } else {
        m_hscroll1->setEnabled(true);
        m_text2->setText(positionReadout());
        // Lowering the upper end below the position moves the position, and
        // GoToFrame runs at once from the change.
        m_hscroll1->setMaximum(summary.frames);
        ShowFrame(m_hscroll1->value());
    }
    // Every run ends on the spin period: its button the only one selected,
    // its box highlighted, also when the button was selected already (as it
    // is when the window opens, beside the first status button). The chart
    // is loaded once, here, not a second time by the button's own handler.
    {
        const QSignalBlocker quiet(m_option1[SpinPeriodChannel]);
        m_option1[SpinPeriodChannel]->setChecked(true);
    }
    markSelected(SpinPeriodChannel);
    ShowChannelGraph(SpinPeriodChannel);
}

// A run without a frame shows no frame of an earlier run as if it were new.
void Form1::showNoFrame()
{
    m_hscroll1->setEnabled(false);
    m_text2->setText(u"#0 / 0"_s);
    m_text6->clear();
    for (QLineEdit *box : m_text1)
        box->clear();
    // The report keeps the title block the run starts it with.
    writeOutputs(TitleBlock(), runCsv());
}

QString Form1::positionReadout() const
{
    return u"#%1 / %2"_s.arg(m_hscroll1->value()).arg(m_session.store.FrameCount());
}

void Form1::GoToFrame()
{
    m_text2->setText(positionReadout());
    if (m_hscroll1->value() > 0)
        ShowFrame(m_hscroll1->value());
}

void Form1::ShowFrame(int n)
{
    const FrameRecord &record = m_session.store.Frames(n);
    m_text6->setText(record.FrameText);
    m_text6->setCursorPosition(0);
    const ChannelStrings strings = DisplayStrings(record, m_format);
    // Laying out a box's text is most of the cost of showing a frame, and
    // neighbouring frames share many values, so unchanged boxes are skipped.
    for (int k = 0; k < ChannelCount; ++k) {
        if (m_text1[k]->text() != strings[k])
            m_text1[k]->setText(strings[k]);
    }
    WriteFrameOutputs();
}

// The report is read back from the window, so it says exactly what is on view.
void Form1::WriteFrameOutputs()
{
    ReportTexts texts;
    texts.frameText = m_text6->text();
    for (int i = 0; i < ChannelCount; ++i) {
        texts.names[i] = m_label1[i]->text();
        texts.values[i] = m_text1[i]->text();
        texts.units[i] = m_label2[i]->text();
    }

    writeOutputs(FrameReport(texts), runCsv());
}

// The CSV holds every frame of the run and does not change with the frame on
// view, so its bytes are made once a run and only written again. Its header
// is read from the labels, like the report's names.
const QByteArray &Form1::runCsv()
{
    if (m_csvBytes.isEmpty()) {
        ChannelStrings names;
        for (int i = 0; i < ChannelCount; ++i)
            names[i] = m_label1[i]->text();
        m_csvBytes = ChannelCsv(names, m_session.store, m_format);
    }
    return m_csvBytes;
}

void Form1::writeOutputs(const QByteArray &report, const QByteArray &csv)
{
    // After a cancelled File/Open there is no telemetry path; the CSV then
    // stays beside the report of the latest run instead of going astray.
    if (!m_session.TelemetryPath.isEmpty())
        m_session.CsvPath = CsvPathFor(m_session.TelemetryPath);
    else
        m_session.CsvPath = OutputPrefix(m_session.ReportPath) + u".csv"_s;

    QStringList errors;
    QString error;
    if (!WriteOutputFile(m_session.ReportPath, report, &error))
        errors << error;
    if (!WriteOutputFile(m_session.CsvPath, csv, &error))
        errors << error;

    // Said in the status line, not in a message box on every keystroke.
    if (!errors.isEmpty()) {
        setStatus(errors.join(u"; "_s));
        m_statusShowsError = true;
    } else if (m_statusShowsError) {
        setStatus(m_statusBase);
        m_statusShowsError = false;
    }
}

void Form1::setStatus(const QString &text)
{
    m_text7->setText(text);
    m_text7->setCursorPosition(0);
    m_text7->setToolTip(text);
}

void Form1::SelectChannel(int index)
{
    markSelected(index);
    ShowChannelGraph(index);
}

void Form1::markSelected(int index)
{
    for (int i = 0; i < ChannelCount; ++i)
        setColour(m_text1[i], QPalette::Base, i == index ? ValueBoxHighlight : ValueBoxNormal);
    // The two boxes group their buttons apart; one selection spans both.
    for (int i = 0; i < ChannelCount; ++i) {
        if (i == index || !m_option1[i]->isChecked())
            continue;
        m_option1[i]->setAutoExclusive(false);
        m_option1[i]->setChecked(false);
        m_option1[i]->setAutoExclusive(true);
    }
}

void Form1::ShowChannelGraph(int channel)
{
    m_frame1->setTitle(ChannelTable[channel].Name);
    const int count = m_session.store.FrameCount();
    if (count <= 0)
        return;
    m_chart->setPointCount(count);
    for (int i = 1; i <= count; ++i) {
        m_chart->setCurrentPoint(i);
        m_chart->setCurrentSeries(1);
        m_chart->setValueText(m_format.general(m_session.store.Frames(i).Values[channel]));
        m_chart->setLabelText(QString::number(i));
    }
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

void Form1::TakeScreenshot()
{
    m_command1->hide();
    m_screenshotBuffer = CopyClientArea(m_client, m_picture2->size());
    m_command1->show();

    if (m_session.TelemetryPath.isEmpty())
        m_session.TelemetryPath = DateTelemetryName(m_platform.clock->today());

    const ScreenshotNames names = ScreenshotNamesFor(m_session.ImagePath, m_session.TelemetryPath);
    QString error;
    if (!SaveBitmap(m_screenshotBuffer, names.bitmapPath, &error)) {
        m_platform.messageBox->show(this, u"Error"_s, error, MessageBox::Icon::Warning);
        return;
    }
    setStatus(names.bitmapPath + u" saved"_s);
    if (!m_platform.processStarter->startDetached(u"nconvert"_s, ConverterArguments(names.bitmapPath),
                                                  &error)) {
        m_platform.messageBox->show(this, u"Error"_s, u"nconvert.exe not found"_s,
                                    MessageBox::Icon::Information);
        return;
    }
    setStatus(names.pngPath + u" converted and saved"_s);
}
