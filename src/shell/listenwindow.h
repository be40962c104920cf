// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "shell/listensession.h"

#include <QWidget>

QT_BEGIN_NAMESPACE
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;
QT_END_NAMESPACE

namespace vornak {

class WaterfallView;

// Listening in the window: where the audio comes from, Listen and Stop, the
// waterfall and the run's frames as they come. The main window keeps its
// layout; it shows the frames taken, as it shows a log's.
class ListenWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr quint16 DefaultUdpPort = 7355; // where gqrx sends its audio

    // folder: where each run keeps its log (and the report and CSV beside it).
    explicit ListenWindow(const QString &folder, QWidget *parent = nullptr);

    bool listening() const { return m_session.listening(); }
    const ListenSession &session() const { return m_session; }
    WaterfallView *waterfall() const { return m_waterfall; }

    // Listen as the buttons start it, on the source the row shows.
    bool startListening();
    // The same on a source given whole.
    bool startListening(const ListenSource &source);
    void stopListening();

signals:
    // A frame was taken and its log holds it: taken counts from 0.
    void frameTaken(const QString &logPath, int taken);
    // The user clicked a frame taken, in the list or on the waterfall.
    void frameChosen(const QString &logPath, int taken);
    void listeningChanged(bool listening);

private:
    void buildSourceRow();
    void addFrame(const HeardFrame &heard);
    void chooseFrame(int row);
    void runEnded(const QString &failure, long long lostSamples);
    void showCounts();

    QString m_folder;
    ListenSession m_session;
    QComboBox *m_source = nullptr;
    QSpinBox *m_port = nullptr;
    QPushButton *m_listen = nullptr;
    QPushButton *m_stop = nullptr;
    QLabel *m_status = nullptr;
    WaterfallView *m_waterfall = nullptr;
    QTableWidget *m_frames = nullptr;
    QList<HeardFrame> m_heard; // the run's frames, in the list's order
    QString m_sourceName;
    QString m_logError;
};

// Where the window keeps what it hears: the user's data folder, which
// survives the session.
QString ListenFolder();

} // namespace vornak
