// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QVector>
#include <QWidget>

#include <vector>

namespace vornak {

// The signal as a picture: time to the right, 0 to 3 kHz upwards, the tone
// the decoder follows drawn over it and each frame marked where it was
// heard, taken frames apart from uncertain ones; a click on a frame's mark
// names it. Listening keeps the latest ten minutes and scrolls as columns
// come; a recording keeps every column and is scrolled by its owner.
class WaterfallView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int KeptColumns = 6000;
    enum class Keeping { Latest, Everything };

    struct FrameMark {
        long long from; // columns
        long long to;
        bool taken;
        int id;
    };

    explicit WaterfallView(QWidget *parent = nullptr, Keeping keeping = Keeping::Latest);

    // A new run: the picture starts empty, each column bandHz apart in
    // frequency and columnSeconds apart in time. Everything it keeps takes
    // one byte a band, so an hour at 8 kHz is some 14 MB; expectedColumns,
    // when known, saves growing it step by step to twice that.
    void restart(double bandHz, double columnSeconds, long long expectedColumns = 0);
    // No run: a black picture without marks.
    void clear();
    void appendColumns(const QList<QVector<float>> &columns, double toneHz);
    // The same with the tone of each column; 0 where none is known.
    void appendColumnsWithTones(const QList<QVector<float>> &columns, const std::vector<float> &tonesHz);
    // A frame heard from startSeconds of the run until now; id is handed
    // back when its mark is clicked.
    void markFrame(double startSeconds, bool taken, int id);
    // A frame keyed from fromSeconds to toSeconds of the run.
    void markSpan(double fromSeconds, double toSeconds, bool taken, int id);
    const QList<FrameMark> &marks() const { return m_marks; }
    void clearMarks();

    long long columnCount() const { return m_columns; }
    double columnSeconds() const { return m_columnSeconds; }
    // The first column in sight, and the highest it can be while the newest
    // is still in sight.
    long long firstShown() const;
    long long lastFirstShown() const;
    // A recording's picture from column first on; at lastFirstShown() or
    // beyond it follows the newest column as more come.
    void showFrom(long long first);
    bool followsNewest() const { return m_showFrom < 0; }

    // The id of the frame marked at x, y of the widget; -1 for none.
    int frameAt(const QPoint &point) const;
    // Where the middle of frame id's mark is drawn; a null point when it
    // is out of sight.
    QPoint markCentre(int id) const;
    // The colour level of column at hz, 0 (the noise floor) to 255 (30 dB
    // over it); -1 for a column not kept.
    int levelAt(long long column, double hz) const;
    // The tone drawn for a column, in Hz; 0 for none or a column not kept.
    double toneHzAt(long long column) const;
    double latestToneHz() const { return toneHzAt(m_columns - 1); }

signals:
    void frameClicked(int id);
    // The columns or the room for them changed, so a scroll bar over them has another range.
    void extentChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    QSize sizeHint() const override;

private:
    size_t slotOf(long long column) const;
    bool kept(long long column) const;
    long long shownColumns() const;
    bool inSight(const FrameMark &mark) const;
    int xOf(long long column) const;
    int yOfHz(double hz) const;
    QRect markRect(const FrameMark &mark) const;
    void appendColumn(const QVector<float> &column, float toneHz);
    void drawPicture(QPainter &painter, long long first, int shown) const;
    void drawTone(QPainter &painter, long long first, int shown) const;
    void drawTimes(QPainter &painter, long long first, int shown) const;

    Keeping m_keeping;
    double m_bandHz = 12;
    double m_columnSeconds = 0.1;
    int m_bands = 0;
    // Each column's colour levels, lowest band first, column after column:
    // a ring of KeptColumns while listening, every column of a recording.
    std::vector<uchar> m_levels;
    std::vector<float> m_tones; // kept as the columns are
    long long m_columns = 0;
    long long m_showFrom = -1; // -1: the newest columns
    float m_floor = -100; // the noise floor the colours start from, followed slowly
    QList<FrameMark> m_marks;
};

} // namespace vornak
