// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recordingwaterfallwindow.h"

#include "decoding/audio/spectrumcolumns.h"
#include "shell/recordingspectrum.h"
#include "shell/waterfallview.h"

#include <QFileInfo>
#include <QLabel>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace vornak {

namespace {

// Rounds to whole seconds and leaves the minutes unbounded: 3725.4 s rounds to 3725, which is 62
// minutes and 5 seconds, shown as 62:05.
QString duration(double seconds)
{
    const auto whole = (long long)std::lround(seconds);
    return u"%1:%2"_s.arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// Qt::Window makes it a window of its own even with a parent, which it stays tied to.
RecordingWaterfallWindow::RecordingWaterfallWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(u"RecordingWaterfallWindow"_s);
    setWindowTitle(u"Waterfall - VORNAK CW Telemetry Decoder"_s);
    m_spectrum = new RecordingSpectrum(this);
    m_status = new QLabel(u"No recording on view."_s, this);
    m_status->setObjectName(u"RecordingWaterfallStatus"_s);
    m_status->setWordWrap(true);
    m_view = new WaterfallView(this, WaterfallView::Keeping::Everything);
    m_view->setObjectName(u"RecordingWaterfall"_s);
    m_view->setToolTip(u"The recording from 0 to 3 kHz, its start on the left; the red lines bracket the "
                       "tone followed, green marks frames taken, orange uncertain ones (click one to show "
                       "it)"_s);
    m_scroll = new QScrollBar(Qt::Horizontal, this);
    m_scroll->setObjectName(u"RecordingWaterfallScroll"_s);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_status);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_scroll);
    resize(900, 420);

    // These signals come from the reading thread, queued, so each slot runs on this window's
    // thread.
    connect(m_spectrum, &RecordingSpectrum::opened, this, &RecordingWaterfallWindow::startPicture);
    connect(m_spectrum, &RecordingSpectrum::columns, this, &RecordingWaterfallWindow::addColumns);
    connect(m_spectrum, &RecordingSpectrum::finished, this, &RecordingWaterfallWindow::readFinished);
    connect(m_view, &WaterfallView::extentChanged, this, &RecordingWaterfallWindow::syncScrollBar);
    connect(m_view, &WaterfallView::frameClicked, this, &RecordingWaterfallWindow::chooseFrame);
    // The bar's values are column positions in the view, set by syncScrollBar.
    connect(m_scroll, &QScrollBar::valueChanged, m_view, &WaterfallView::showFrom);
}

bool RecordingWaterfallWindow::reading() const
{
    return m_spectrum->running();
}

void RecordingWaterfallWindow::showRecording(const QString &path, const RecordingSummary &recording,
                                             const QList<RecordingFrameMark> &frames)
{
    const QFileInfo file(path);
    setWindowTitle(u"Waterfall of %1 - VORNAK CW Telemetry Decoder"_s.arg(file.fileName()));
    // The tone, length and frames are taken on every call, even when the picture is kept.
    m_tone = recording.toneTrack;
    m_toneHz = recording.toneHz;
    m_seconds = recording.seconds;
    m_frames = frames;
    // The same file read again (scan mode or uncertain frames changed)
    // keeps its picture; only the frames taken may differ.
    const bool same = path == m_path && file.lastModified() == m_modified && file.size() == m_size;
    // A picture is kept only when it was read to its end or is still being read; one that ended
    // early or was stopped is read again.
    if (same && (m_complete || reading())) {
        placeMarks();
        showSummary();
        return;
    }
    m_path = path;
    m_modified = file.lastModified();
    m_size = file.size();
    m_complete = false;
    m_readNote.clear();
    // start stops the old read first, and its late columns are dropped, so nothing refills the
    // cleared view.
    m_view->clear();
    m_spectrum->start(path);
    showSummary();
}

void RecordingWaterfallWindow::showNoRecording()
{
    // Stopped before the view is cleared so no more columns arrive; the cleared path makes the
    // next showRecording read anew even for the same file.
    m_spectrum->stop();
    m_path.clear();
    m_frames.clear();
    m_view->clear();
    setWindowTitle(u"Waterfall - VORNAK CW Telemetry Decoder"_s);
    m_status->setText(u"The frames on view come from no recording."_s);
}

void RecordingWaterfallWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // Nothing is read for a closed window; opened again, it reads anew.
    if (reading())
        showNoRecording();
}

void RecordingWaterfallWindow::startPicture(double bandHz, long long expectedColumns)
{
    m_view->restart(bandHz, dsp::SpectrumColumns::ColumnSeconds, expectedColumns);
    // The frames' marks are placed anew on the restarted picture.
    placeMarks();
}

void RecordingWaterfallWindow::addColumns(const QList<QVector<float>> &columns)
{
    // New columns follow those already shown; each column's tone is taken at its middle, so with
    // 0.1 s columns the first of a batch after 300 columns is at (300 + 0 + 0.5) × 0.1 = 30.05 s.
    const long long first = m_view->columnCount();
    std::vector<float> tones(size_t(columns.size()));
    for (size_t i = 0; i < tones.size(); ++i) {
        const double seconds = (double(first) + double(i) + 0.5) * dsp::SpectrumColumns::ColumnSeconds;
        // A recording without a tone track falls back to its one tone for every column.
        tones[i] = float(m_tone.hz.empty() ? m_toneHz : m_tone.at(seconds));
    }
    m_view->appendColumnsWithTones(columns, tones);
}

void RecordingWaterfallWindow::readFinished(const QString &failure)
{
    m_complete = failure.isEmpty();
    m_readNote = failure;
    showSummary();
}

void RecordingWaterfallWindow::placeMarks()
{
    m_view->clearMarks();
    for (qsizetype i = 0; i < m_frames.size(); ++i) {
        const RecordingFrameMark &frame = m_frames[i];
        // The mark's index in m_frames goes with it, so a click hands back that index to
        // chooseFrame.
        m_view->markSpan(frame.fromSeconds, frame.toSeconds, frame.certain, int(i));
    }
}

void RecordingWaterfallWindow::syncScrollBar()
{
    // Blocks valueChanged, so setting the bar from the view does not call showFrom back into the
    // view.
    const QSignalBlocker quiet(m_scroll);
    m_scroll->setRange(0, int(m_view->lastFirstShown()));
    // The page step is kept at least 1 even while the view has no width.
    m_scroll->setPageStep(std::max(1, m_view->width()));
    // One step moves one second's worth of columns.
    m_scroll->setSingleStep(int(std::lround(1 / dsp::SpectrumColumns::ColumnSeconds)));
    m_scroll->setValue(int(m_view->firstShown()));
}

void RecordingWaterfallWindow::chooseFrame(int index)
{
    // The clicked index is checked against the frames now held, which the latest run may have
    // changed.
    if (index < 0 || index >= m_frames.size())
        return;
    const RecordingFrameMark &frame = m_frames[index];
    // A positive slot means the frame was taken and can be shown; any other is an uncertain one,
    // only described here.
    if (frame.slot > 0) {
        emit frameChosen(frame.slot);
        return;
    }
    m_status->setText(u"At %1, an uncertain frame, not taken: %2 (Options > Take uncertain frames from "
                      "recordings)"_s.arg(duration(frame.fromSeconds), frame.text));
}

void RecordingWaterfallWindow::showSummary()
{
    // A taken frame that is also uncertain is counted in both totals.
    const auto taken = std::count_if(m_frames.cbegin(), m_frames.cend(),
                                     [](const RecordingFrameMark &frame) { return frame.slot > 0; });
    QString text = u"%1: %2 of audio"_s.arg(QFileInfo(m_path).fileName(), duration(m_seconds));
    if (m_toneHz > 0)
        text += u", tone about %1 Hz"_s.arg(std::lround(m_toneHz));
    const auto uncertain = std::count_if(m_frames.cbegin(), m_frames.cend(),
                                         [](const RecordingFrameMark &frame) { return !frame.certain; });
    text += u"; %1 frames taken, %2 heard without certainty."_s.arg(taken).arg(uncertain);
    // A read under way is reported before any note of an early end.
    if (reading())
        text += u" Reading the audio..."_s;
    else if (!m_readNote.isEmpty())
        text += u" The picture ends early: "_s + m_readNote + u"."_s;
    m_status->setText(text);
}

} // namespace vornak
