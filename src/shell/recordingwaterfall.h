// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

QT_BEGIN_NAMESPACE
class QAction;
class QMenu;
class QWidget;
QT_END_NAMESPACE

namespace vornak {

class DecodeSession;
class RecordingWaterfallWindow;

// The menu entry that opens the waterfall of the recording on view, and
// that window kept up with each run: the main window only tells it a run
// is over and shows the frame it asks for.
class RecordingWaterfall : public QObject
{
    Q_OBJECT

public:
    // Adds the entry to menu; the window opens over owner.
    RecordingWaterfall(QMenu *menu, const DecodeSession &session, QWidget *owner);

    QAction *action() const { return m_action; }
    RecordingWaterfallWindow *window() const;

    // A run is over: the entry is offered while its frames come from a
    // recording, and an open window shows that recording.
    void runFinished();
    void open();

signals:
    // The user clicked a frame taken: slot is where the store holds it.
    void frameChosen(int slot);

private:
    void showRun();

    const DecodeSession &m_session;
    QWidget *m_owner;
    QAction *m_action = nullptr;
    QPointer<RecordingWaterfallWindow> m_window;
};

} // namespace vornak
