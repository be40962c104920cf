// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "decoding/audio/tonetrack.h"
#include "presentation/recordingframemarks.h"

#include <QDateTime>
#include <QWidget>

QT_BEGIN_NAMESPACE
class QLabel;
class QScrollBar;
QT_END_NAMESPACE

namespace vornak {

class RecordingSpectrum;
class WaterfallView;

// The whole of an opened recording as a waterfall, in a window of its own
// so that the main window keeps its layout: the tone the decoder followed,
// each frame where it was keyed, and a scroll bar over the hour a pass may
// last. A click on a frame taken asks for it to be shown.
class RecordingWaterfallWindow : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingWaterfallWindow(QWidget *parent = nullptr);

    // The recording at path as the latest run heard it. Its columns are
    // read anew unless they are those of this very file, unchanged.
    void showRecording(const QString &path, const RecordingSummary &recording,
                       const QList<RecordingFrameMark> &frames);
    // The frames on view came from no recording: an empty picture.
    void showNoRecording();

    WaterfallView *waterfall() const { return m_view; }
    QScrollBar *scrollBar() const { return m_scroll; }
    bool reading() const;
    const QList<RecordingFrameMark> &frames() const { return m_frames; }

signals:
    // A frame taken was clicked: slot is where the store holds it.
    void frameChosen(int slot);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void startPicture(double bandHz, long long expectedColumns);
    void addColumns(const QList<QVector<float>> &columns);
    void readFinished(const QString &failure);
    void placeMarks();
    void syncScrollBar();
    void chooseFrame(int index);
    void showSummary();

    RecordingSpectrum *m_spectrum = nullptr;
    WaterfallView *m_view = nullptr;
    QScrollBar *m_scroll = nullptr;
    QLabel *m_status = nullptr;
    // The file the columns were read from, as it was then.
    QString m_path;
    QDateTime m_modified;
    qint64 m_size = -1;
    bool m_complete = false; // every column of it was read
    QString m_readNote; // why the read ended early
    dsp::ToneTrack m_tone;
    double m_toneHz = 0;
    double m_seconds = 0;
    QList<RecordingFrameMark> m_frames;
};

} // namespace vornak
