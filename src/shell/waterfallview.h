// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QList>
#include <QVector>
#include <QWidget>

#include <vector>

namespace vornak {

// The signal as a picture: time to the right, 0 to 3 kHz upwards, the tone
// the decoder follows drawn over it and each frame marked where it was
// heard, taken frames apart from uncertain ones. It keeps the latest ten
// minutes and scrolls as columns come; a click on a frame's mark names it.
class WaterfallView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int KeptColumns = 6000;

    explicit WaterfallView(QWidget *parent = nullptr);

    // A new run: the picture starts empty, each column bandHz apart in
    // frequency and columnSeconds apart in time.
    void restart(double bandHz, double columnSeconds);
    void appendColumns(const QList<QVector<float>> &columns, double toneHz);
    // A frame heard from startSeconds of the run until now; id is handed
    // back when its mark is clicked.
    void markFrame(double startSeconds, bool taken, int id);

    long long columnCount() const { return m_columns; }
    // The id of the frame marked at x, y of the widget; -1 for none.
    int frameAt(const QPoint &point) const;
    // Where the middle of frame id's mark is drawn; a null point when it
    // is out of sight.
    QPoint markCentre(int id) const;
    // The tone drawn for the latest column, in Hz; 0 for none.
    double latestToneHz() const
    {
        return m_tones.empty() ? 0 : m_tones[size_t((m_columns - 1) % KeptColumns)];
    }

signals:
    void frameClicked(int id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    struct Mark {
        long long from;
        long long to;
        bool taken;
        int id;
    };

    long long firstShown() const;
    int xOf(long long column) const;
    int yOfHz(double hz) const;
    QRect markRect(const Mark &mark) const;
    QRgb colourOf(float db, float floor) const;

    double m_bandHz = 12;
    double m_columnSeconds = 0.1;
    int m_bands = 0;
    QImage m_image; // a ring of columns: column k at x = k % KeptColumns
    std::vector<float> m_tones; // the same ring
    long long m_columns = 0;
    float m_floor = -100; // the noise floor the colours start from, followed slowly
    QList<Mark> m_marks;
};

} // namespace vornak
