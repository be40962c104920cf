// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/recordingwaterfall.h"

#include "presentation/decodesession.h"
#include "presentation/recordingframemarks.h"
#include "shell/recordingwaterfallwindow.h"

#include <QAction>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace vornak {

// Parented to owner, so it is deleted with the main window.
RecordingWaterfall::RecordingWaterfall(QMenu *menu, const DecodeSession &session, QWidget *owner)
    : QObject(owner)
    , m_session(session)
    , m_owner(owner)
{
    m_action = menu->addAction(u"Waterfall of the recording..."_s);
    m_action->setObjectName(u"MenuFileWaterfall"_s);
    // Stays off until runFinished finds a run whose frames come from a recording.
    m_action->setEnabled(false);
    connect(m_action, &QAction::triggered, this, &RecordingWaterfall::open);
}

RecordingWaterfallWindow *RecordingWaterfall::window() const
{
    return m_window;
}

void RecordingWaterfall::runFinished()
{
    m_action->setEnabled(m_session.recording() != nullptr);
    // A window out of sight reads nothing until it is opened again.
    if (m_window && m_window->isVisible())
        showRun();
    else if (m_window)
        m_window->showNoRecording();
}

void RecordingWaterfall::open()
{
    // The window is made once and kept; m_window is a QPointer, so if the window is deleted a new
    // one is made here.
    if (!m_window) {
        m_window = new RecordingWaterfallWindow(m_owner);
        connect(m_window, &RecordingWaterfallWindow::frameChosen, this, &RecordingWaterfall::frameChosen);
    }
    // Called before show: a file already read whole and unchanged keeps its picture, anything else
    // starts a new read.
    showRun();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void RecordingWaterfall::showRun()
{
    const RecordingSummary *recording = m_session.recording();
    if (!recording) {
        m_window->showNoRecording();
        return;
    }
    // The marks are built from the store for each run, so a reopened window shows the latest
    // frames.
    m_window->showRecording(m_session.SourcePath(), *recording,
                            RecordingFrameMarks(m_session.store(), *recording));
}

} // namespace vornak
