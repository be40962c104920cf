// SPDX-License-Identifier: GPL-3.0-or-later
#include "../shell/fakeplatform.h"

#include "presentation/chart.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QClipboard>
#include <QGraphicsTextItem>
#include <QLineSeries>
#include <QMenu>
#include <QScatterSeries>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QValueAxis>

#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace vornak;

namespace {

// Fills the chart the way cell-by-cell input does: first the point count, then for each row from 1
// the row, series 1, the value as text in the given format, and the row number as label.
void load(ChannelChart &chart, const QList<double> &values, const NumberFormat &format)
{
    chart.setPointCount(int(values.size()));
    for (int i = 1; i <= values.size(); ++i) {
        chart.setCurrentPoint(i);
        chart.setCurrentSeries(1);
        chart.setValueText(format.general(values[i - 1]));
        chart.setLabelText(QString::number(i));
    }
}

// Returns the value axis of the series in the given orientation, or nullptr if none is attached.
QValueAxis *axis(ChannelChart &chart, Qt::Orientation orientation)
{
    for (QAbstractAxis *a : chart.series()->attachedAxes()) {
        if (a->orientation() == orientation)
            return qobject_cast<QValueAxis *>(a);
    }
    return nullptr;
}

// The frame numbers drawn under the plot, left to right, as the scene holds them.
QStringList xAxisLabels(ChannelChart &chart)
{
    auto *view = chart.findChild<QChartView *>();
    const QRectF plot = view->chart()->plotArea();
    QList<std::pair<qreal, QString>> found;
    for (QGraphicsItem *item : view->scene()->items()) {
        auto *text = dynamic_cast<QGraphicsTextItem *>(item);
        if (!text || !text->isVisibleTo(nullptr) || text->toPlainText().isEmpty())
            continue;
        const QRectF place = text->sceneBoundingRect();
        // Text above the plot's bottom edge and the axis title "frame" are skipped, which leaves
        // the tick labels under the plot.
        if (place.top() < plot.bottom() || text->toPlainText() == u"frame"_s)
            continue;
        found.append({place.center().x(), text->toPlainText()});
    }
    // The pairs sort by x first, which puts the labels in left-to-right order.
    std::sort(found.begin(), found.end());
    QStringList labels;
    for (const auto &[x, label] : found)
        labels << label;
    return labels;
}

// Counts the help events a scene gets: its answer to a pointer at rest.
struct SceneHelpCounter : QObject {
    int count = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counts help events only and returns false, so every event still reaches the scene.
        count += event->type() == QEvent::GraphicsSceneHelp;
        return false;
    }
};

// Lists from to to, both included, in steps: numbers(10, 60, 10) gives 10, 20, 30, 40, 50, 60.
QStringList numbers(int from, int to, int step)
{
    QStringList list;
    for (int n = from; n <= to; n += step)
        list << QString::number(n);
    return list;
}

} // namespace

class TestChart : public QObject
{
    Q_OBJECT

private slots:
    void valuesGoOverAsTextInTheUsersLocale();
    void pointsKeepTheirPlaces();
    void constantChannelGetsABand();
    void fewerPointsDropTheRest();
    void otherSeriesAreNotDrawn();
    void toolTip();
    void xAxisShowsWholeFramesOnly_data();
    void xAxisShowsWholeFramesOnly();
    void hoverNamesTheFrame_data();
    void hoverNamesTheFrame();
    void tipAtRestNamesThePoint();
    void uncertainPointSaysSo();
    void readOutStaysWhileResting();
    void picturesNameTheChannel();
    void contextMenu();
    void saveAsImage_data();
    void saveAsImage();
    void saveFailureIsShown();
    void saveNeedsTheGivenDialogs();
    void neverSavedOverTheSource_data();
    void neverSavedOverTheSource();
    void saveStartsBesideTheSource_data();
    void saveStartsBesideTheSource();
    void pointsGoOverAsNumbers();
    void copyToClipboard();
};

// The German format writes a decimal comma. The values must still come back exactly, so the chart
// parses the text in the format it was given, and each point's x is its row number.
void TestChart::valuesGoOverAsTextInTheUsersLocale()
{
    const NumberFormat comma{QLocale(QLocale::German)};
    ChannelChart chart(comma);
    load(chart, {-17.152625, 81.883, 8193}, comma);
    QCOMPARE(chart.values(), QList<double>({-17.152625, 81.883, 8193}));
    chart.redraw();
    QCOMPARE(chart.series()->count(), 3);
    QCOMPARE(chart.series()->at(1), QPointF(2, 81.883));
}

// The points' places were kept as text and read back, six digits of them:
// a point at 3.0000001 was drawn at 3, and a place in a locale with a
// decimal comma not at all.
void TestChart::pointsKeepTheirPlaces()
{
    const NumberFormat comma{QLocale(QLocale::German)};
    ChannelChart chart(comma);
    // Places given as points are kept as numbers, so 3.0000001 and 1234567.5 keep every digit
    // despite the German format.
    chart.setPoints({QPointF(1, 4), QPointF(3.0000001, 5), QPointF(1234567.5, 6)});
    chart.redraw();
    QCOMPARE(chart.series()->count(), 3);
    QCOMPARE(chart.series()->at(1).x(), 3.0000001);
    QCOMPARE(chart.series()->at(2).x(), 1234567.5);
    // A row label that is no number keeps the point at its row.
    chart.setCurrentPoint(2);
    chart.setLabelText(u"second"_s);
    chart.redraw();
    // The label "second" is no number, so point 2 falls back to x = 2.
    QCOMPARE(chart.series()->at(1).x(), 2.0);
}

// Four equal values must still give a y axis with room above and below 5, and an x range reaching
// past 1 and 4.
void TestChart::constantChannelGetsABand()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    load(chart, {5, 5, 5, 5}, format);
    chart.redraw();
    QValueAxis *y = axis(chart, Qt::Vertical);
    QVERIFY(y);
    QVERIFY(y->min() < 5 && y->max() > 5);
    QValueAxis *x = axis(chart, Qt::Horizontal);
    QVERIFY(x->min() < 1 && x->max() > 4);
}

void TestChart::fewerPointsDropTheRest()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    load(chart, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, format);
    // Setting a count of 3 after 10 points drops rows 4 to 10; the labels and the last point (3,
    // 9) show only the new rows are left.
    load(chart, {7, 8, 9}, format);
    QCOMPARE(chart.labels(), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    // The test waits for the series, so it need not be redrawn at once.
    QTRY_COMPARE(chart.series()->count(), 3);
    QCOMPARE(chart.series()->at(2), QPointF(3, 9));
}

void TestChart::otherSeriesAreNotDrawn()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    // Rows start at zero. A value set for series 2, or for row 3 of a two-row grid, must leave
    // them so.
    chart.setPointCount(2);
    chart.setCurrentPoint(1);
    chart.setCurrentSeries(2);
    chart.setValueText(u"99"_s);
    QCOMPARE(chart.values(), QList<double>({0, 0}));
    chart.setCurrentSeries(1);
    chart.setCurrentPoint(3); // beyond the grid
    chart.setValueText(u"99"_s);
    QCOMPARE(chart.values(), QList<double>({0, 0}));
}

void TestChart::toolTip()
{
    ChannelChart chart{NumberFormat()};
    QCOMPARE(chart.toolTip(), u"graphical value"_s);
}

void TestChart::xAxisShowsWholeFramesOnly_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<QStringList>("labels");
    // Labels are whole frame numbers, with a step that grows with the count: every frame up to 12,
    // fives for 30, tens for 63 ending at 60, twenties for 200. One frame shows only 1.
    QTest::newRow("empty chart: no numbers") << 0 << QStringList();
    QTest::newRow("one frame: 1 and no 2") << 1 << QStringList({u"1"_s});
    QTest::newRow("three frames") << 3 << numbers(1, 3, 1);
    QTest::newRow("twelve frames, every one") << 12 << numbers(1, 12, 1);
    QTest::newRow("thirty frames in fives") << 30 << numbers(5, 30, 5);
    QTest::newRow("63 frames in tens") << 63 << numbers(10, 60, 10);
    QTest::newRow("200 frames in twenties") << 200 << numbers(20, 200, 20);
}

void TestChart::xAxisShowsWholeFramesOnly()
{
    QFETCH(int, frames);
    QFETCH(QStringList, labels);
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    // The width decides how much room the ticks have, so it is fixed to match the expected steps.
    chart.resize(737, 225);
    QList<double> values;
    for (int i = 0; i < frames; ++i)
        values << (i % 7) * 1.5;
    // An empty chart here is one never loaded at all.
    if (frames > 0)
        load(chart, values, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QTRY_COMPARE(xAxisLabels(chart), labels);
}

void TestChart::hoverNamesTheFrame_data()
{
    QTest::addColumn<QList<double>>("values");
    QTest::addColumn<QPointF>("pointer");
    QTest::addColumn<QString>("tip");
    // A pointer at x 2.2 names the nearest frame, 2, with its value in the chart's format. Past
    // the last frame it names the last; an empty chart gives no tip.
    QTest::newRow("second frame") << QList<double>({-17.5, 81.883, 8193}) << QPointF(2.2, 81)
                                  << u"frame 2: 81.883"_s;
    QTest::newRow("past the last frame") << QList<double>({4, 5}) << QPointF(9, 5) << u"frame 2: 5"_s;
    QTest::newRow("empty chart") << QList<double>() << QPointF(1, 0) << QString();
}

void TestChart::hoverNamesTheFrame()
{
    QFETCH(QList<double>, values);
    QFETCH(QPointF, pointer);
    QFETCH(QString, tip);
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    load(chart, values, format);
    chart.redraw();
    // The hover signal is emitted directly with a chosen place, so no pointer has to move.
    emit chart.series()->hovered(pointer, true);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }
    // Ends the hover the row started.
    emit chart.series()->hovered(pointer, false);
}

void TestChart::contextMenu()
{
    ChannelChart chart{NumberFormat()};
    chart.resize(400, 200);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QWidget *viewport = chart.findChild<QChartView *>()->viewport();

    QStringList entries;
    // The timer fires inside the menu's own event loop while sendEvent is still under way. It
    // records the entries and closes the menu, which lets sendEvent return.
    QTimer::singleShot(0, &chart, [&entries] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction *action : menu->actions())
            entries << action->text();
        menu->close();
    });
    const QPoint at(200, 100);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    QCOMPARE(entries, QStringList({u"Save chart as image..."_s, u"Copy chart"_s}));
}

// Resting on a point gives the same read-out as moving onto it; elsewhere
// the chart's own tip.
void TestChart::tipAtRestNamesThePoint()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.resize(500, 240);
    load(chart, {3, 1.25, 4}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.image(); // drawn and laid out

    auto *view = chart.findChild<QChartView *>();
    // Maps data point (2, 1.25) to the chart item, then to the scene, the viewport and the chart
    // widget.
    const QPointF scene
            = view->chart()->mapToScene(view->chart()->mapToPosition(QPointF(2, 1.25), chart.series()));
    // A point two pixels right and one up must still count as on the point, so pointTextAt allows
    // some room around it.
    const QPoint onPoint = view->viewport()->mapTo(&chart, view->mapFromScene(scene)) + QPoint(2, -1);
    QCOMPARE(chart.pointTextAt(onPoint), u"frame 2: 1.25"_s);

    QHelpEvent atRest(QEvent::ToolTip, onPoint, chart.mapToGlobal(onPoint));
    QApplication::sendEvent(&chart, &atRest);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"frame 2: 1.25"_s);

    // Three pixels into the widget's corner lies outside the plot, away from every point.
    const QPoint corner(3, 3);
    QCOMPARE(chart.pointTextAt(corner), QString());
    QHelpEvent elsewhere(QEvent::ToolTip, corner, chart.mapToGlobal(corner));
    QApplication::sendEvent(&chart, &elsewhere);
    QTRY_COMPARE(QToolTip::text(), u"graphical value"_s);
    // Hides the tip so it cannot show in a later test.
    QToolTip::hideText();
}

// A frame taken without certainty has a marker of its own and says so when
// read out; a new load without such frames leaves no marker behind.
void TestChart::uncertainPointSaysSo()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // The second argument lists indices of uncertain points; index 1 is the second point, (2,
    // 81.883), which goes to uncertainSeries.
    chart.setPoints({QPointF(1, 3), QPointF(2, 81.883), QPointF(3, 4)}, {1});
    chart.redraw();
    QCOMPARE(chart.uncertainSeries()->points(), QList<QPointF>({QPointF(2, 81.883)}));
    emit chart.series()->hovered(QPointF(2.1, 80), true);
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"frame 2: 81.883 (uncertain)"_s);
    // A certain point reads without the suffix.
    emit chart.series()->hovered(QPointF(1, 3), true);
    QTRY_COMPARE(QToolTip::text(), u"frame 1: 3"_s);
    emit chart.series()->hovered(QPointF(1, 3), false);

    // Setting points without the list must empty uncertainSeries.
    chart.setPoints({QPointF(1, 3), QPointF(2, 5)});
    chart.redraw();
    QCOMPARE(chart.uncertainSeries()->count(), 0);
}

// The pointer comes to rest on a point over the plot: the read-out the hover
// showed stays, where the view's scene, asked for a tip, took it away.
void TestChart::readOutStaysWhileResting()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.resize(500, 240);
    load(chart, {3, 1.25, 4}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.image(); // drawn and laid out
    auto *view = chart.findChild<QChartView *>();
    QWidget *viewport = view->viewport();
    // The point (2, 1.25) in viewport coordinates, where the help event is sent.
    const QPoint onPoint
            = view->mapFromScene(view->chart()->mapToScene(view->chart()->mapToPosition(QPointF(2, 1.25))));

    // The scene, asked, answers "no tip" by hiding the one shown, which then
    // goes a moment later; so it must not be asked at all.
    SceneHelpCounter asked;
    // The chart must answer the tip itself, so the scene must never see a help event.
    view->scene()->installEventFilter(&asked);
    emit chart.series()->hovered(QPointF(2, 1.25), true);
    QTRY_VERIFY(QToolTip::isVisible());
    QHelpEvent atRest(QEvent::ToolTip, onPoint, viewport->mapToGlobal(onPoint));
    QApplication::sendEvent(viewport, &atRest);
    QCOMPARE(asked.count, 0);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), u"frame 2: 1.25"_s);

    // Away from the points, over the plot, the chart's own tip.
    const QPoint empty = view->mapFromScene(view->chart()->mapToScene(view->chart()->plotArea().topLeft()))
            + QPoint(3, 3);
    // A spot just inside the plot's top left corner must give the chart's own tip rather than a
    // point's read-out.
    QHelpEvent elsewhere(QEvent::ToolTip, empty, viewport->mapToGlobal(empty));
    QApplication::sendEvent(viewport, &elsewhere);
    QTRY_COMPARE(QToolTip::text(), u"graphical value"_s);
    QToolTip::hideText();
}

// A copied or saved picture says which channel it shows; the chart in the
// window does not, its group box does.
void TestChart::picturesNameTheChannel()
{
    QTemporaryDir dir;
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.resize(500, 240);
    load(chart, {3, 1, 4}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    auto *view = chart.findChild<QChartView *>();

    // Both images come from image(), before and after naming; only the name may differ, so the
    // sizes must match.
    const QImage unnamed = chart.image().convertToFormat(QImage::Format_RGB32);
    // The trailing blanks of the name are dropped, as the ">Battery Current<" found in the SVG
    // shows.
    chart.setChannelName(u"Battery Current    "_s);
    const QImage named = chart.image().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(named.size(), unnamed.size());
    QVERIFY(named != unnamed);
    QCOMPARE(view->chart()->title(), QString());
    // The view on screen still matches the unnamed picture, so the title is added only while the
    // picture is made.
    QCOMPARE(view->grab(view->viewport()->geometry()).toImage().convertToFormat(QImage::Format_RGB32),
             unnamed);

    QString error;
    QVERIFY2(chart.saveImage(dir.filePath(u"chart.svg"_s), &error), qPrintable(error));
    QVERIFY(ReadAll(dir.filePath(u"chart.svg"_s)).contains(">Battery Current<"));
    QCOMPARE(view->chart()->title(), QString());
}

void TestChart::saveAsImage_data()
{
    // answer is the name the dialog returns and filterChosen the filter it reports. written is the
    // file expected and kind its format judged by content. The name's suffix wins over the filter;
    // with no suffix the file keeps its exact name and is PNG.
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("filterChosen");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("kind");
    const QString png = u"PNG image (*.png)"_s;
    const QString svg = u"SVG image (*.svg)"_s;
    QTest::newRow("PNG") << u"chart.png"_s << png << u"chart.png"_s << u"png"_s;
    QTest::newRow("SVG") << u"chart.svg"_s << svg << u"chart.svg"_s << u"svg"_s;
    QTest::newRow("SVG by name, PNG entry") << u"chart.SVG"_s << png << u"chart.SVG"_s << u"svg"_s;
    // The dialog adds a suffix before it asks about replacing; one added
    // after it would replace a file unasked.
    QTest::newRow("no suffix from the dialog, none added") << u"chart"_s << svg << u"chart"_s << u"png"_s;
    QTest::newRow("cancelled") << QString() << png << QString() << QString();
}

void TestChart::saveAsImage()
{
    QFETCH(QString, answer);
    QFETCH(QString, filterChosen);
    QFETCH(QString, written);
    QFETCH(QString, kind);
    QTemporaryDir dir;
    FakeFileDialog dialog;
    FakeMessageBox box;
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.setDialogs(&dialog, &box);
    chart.resize(500, 240);
    load(chart, {3, 1, 4, 1, 5}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // With no answer queued the dialog returns nothing, as in the cancelled row.
    if (!answer.isEmpty())
        dialog.saveAnswers << dir.filePath(answer);
    dialog.saveFilterChosen = filterChosen;

    // Triggers the menu action by its object name, as choosing it from the menu does.
    chart.findChild<QAction *>(u"SaveChartAsImage"_s)->trigger();

    QVERIFY(dialog.lastSaveFilter.contains(u"(*.png)"_s));
    QVERIFY(dialog.lastSaveFilter.contains(u"(*.svg)"_s));
    // No row may show a message, the cancelled one included.
    QVERIFY(box.shown.isEmpty());
    const QStringList files = QDir(dir.path()).entryList(QDir::Files);
    if (written.isEmpty()) {
        QVERIFY(files.isEmpty());
        return;
    }
    QCOMPARE(files, QStringList({written}));
    const QByteArray bytes = ReadAll(dir.filePath(written));
    if (kind == u"png"_s) {
        QVERIFY(bytes.startsWith("\x89PNG"));
        const QImage image = QImage::fromData(bytes, "png");
        // The PNG has the viewport's size in device pixels.
        QCOMPARE(image.size(),
                 chart.findChild<QChartView *>()->viewport()->size() * chart.devicePixelRatio());
        // Samples every second pixel; more than eight colours shows a drawn chart rather than an
        // empty fill.
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        QVERIFY(colours.size() > 8);
    } else {
        // Vectors and text, not a picture of them.
        QVERIFY(bytes.contains("<svg"));
        QVERIFY(bytes.contains(">frame<"));
        QVERIFY(bytes.contains("<path") || bytes.contains("<polyline"));
        QVERIFY(!bytes.contains("<image"));
    }
}

void TestChart::saveFailureIsShown()
{
    QTemporaryDir dir;
    FakeFileDialog dialog;
    FakeMessageBox box;
    ChannelChart chart{NumberFormat()};
    chart.setDialogs(&dialog, &box);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QFile file(dir.filePath(u"plain"_s));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // "plain" is a regular file, so no file can be made under it and the save must fail.
    const QString path = dir.filePath(u"plain/chart.png"_s);
    dialog.saveAnswers << path;
    chart.saveChartAsImage();
    // The failure shows one error box that names the path.
    QCOMPARE(box.shown.size(), 1);
    QCOMPARE(box.shown[0].title, u"Error"_s);
    QVERIFY2(box.shown[0].text.contains(path), qPrintable(box.shown[0].text));
}

void TestChart::copyToClipboard()
{
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.resize(420, 210);
    load(chart, {1, 2, 3}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    // Clearing first means an image left from earlier cannot pass the test.
    QGuiApplication::clipboard()->clear();
    chart.findChild<QAction *>(u"CopyChart"_s)->trigger();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), chart.findChild<QChartView *>()->viewport()->size() * chart.devicePixelRatio());
    // The copy must be the same picture that image() draws.
    QCOMPARE(copied.convertToFormat(QImage::Format_RGB32),
             chart.image().convertToFormat(QImage::Format_RGB32));
}

// Without dialogs of the window's, the chart once opened the platform's own,
// which a test cannot answer.
void TestChart::saveNeedsTheGivenDialogs()
{
    // The save action is enabled only while both dialogs are set, and setting a null box disables
    // it again.
    ChannelChart chart{NumberFormat()};
    QAction *save = chart.findChild<QAction *>(u"SaveChartAsImage"_s);
    QVERIFY(!save->isEnabled());
    chart.saveChartAsImage(); // returns at once instead of opening a dialog
    FakeFileDialog dialog;
    FakeMessageBox box;
    chart.setDialogs(&dialog, &box);
    QVERIFY(save->isEnabled());
    chart.setDialogs(&dialog, nullptr);
    QVERIFY(!save->isEnabled());
}

// Values once went over as text in the user's locale and were parsed back;
// a number now keeps all its digits.
void TestChart::pointsGoOverAsNumbers()
{
    // The German format does not round values given as points; labels default to the row numbers.
    ChannelChart chart{NumberFormat(QLocale(QLocale::German))};
    chart.setPoints({QPointF(1, -17.152625123), QPointF(2, 125000.04), QPointF(3, 8193)});
    QCOMPARE(chart.values(), QList<double>({-17.152625123, 125000.04, 8193}));
    QCOMPARE(chart.labels(), QStringList({u"1"_s, u"2"_s, u"3"_s}));
    // A shorter list replaces the points, so only one is drawn.
    chart.setPoints({QPointF(1, 5)});
    chart.redraw();
    QCOMPARE(chart.series()->count(), 1);
    QCOMPARE(chart.series()->at(0), QPointF(1, 5));
}

void TestChart::neverSavedOverTheSource_data()
{
    // Each answer names the log: directly, by a path through sub/.., or through a hard link that
    // shares the file but not the path text.
    QTest::addColumn<QString>("answer"); // in the folder of the log pass.log
    QTest::newRow("the log") << u"pass.log"_s;
    QTest::newRow("the log by a longer way") << u"sub/../pass.log"_s;
    QTest::newRow("a hard link to the log") << u"hard.log"_s;
}

void TestChart::neverSavedOverTheSource()
{
    QFETCH(QString, answer);
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"sub"_s);
    const QString log = dir.filePath(u"pass.log"_s);
    QCOMPARE(CopyFixture(u"pass-crlf.txt"_s, dir.path(), u"pass.log"_s), log);
    // Makes the hard link with POSIX link; it must succeed for the last row to mean anything.
    QVERIFY(::link(QFile::encodeName(log).constData(), QFile::encodeName(dir.filePath(u"hard.log"_s))) == 0);
    const QByteArray before = ReadAll(log);
    FakeFileDialog dialog;
    FakeMessageBox box;
    const NumberFormat format{QLocale::c()};
    ChannelChart chart(format);
    chart.setDialogs(&dialog, &box);
    chart.setSourcePath(log);
    load(chart, {3, 1, 4}, format);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    dialog.saveAnswers << dir.filePath(answer);

    chart.saveChartAsImage();

    // The log must be unchanged, and the one message must name the answer as given.
    QCOMPARE(ReadAll(log), before);
    QCOMPARE(box.shown.size(), 1);
    QVERIFY2(box.shown[0].text.contains(dir.filePath(answer)), qPrintable(box.shown[0].text));
}

void TestChart::saveStartsBesideTheSource_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("start");
    // The proposed file sits beside the source, named by its base name, a blank and the trimmed
    // channel name, with .png. So /srv/rec/ten.wav with "Structure Temp. 1   " gives /srv/rec/ten
    // Structure Temp. 1.png. Without a source it is the channel name alone.
    QTest::newRow("a log") << u"/home/me/passes/pass-2026-03-05.log"_s << u"Spin Period        "_s
                           << u"/home/me/passes/pass-2026-03-05 Spin Period.png"_s;
    QTest::newRow("a recording") << u"/srv/rec/ten.wav"_s << u"Structure Temp. 1   "_s
                                 << u"/srv/rec/ten Structure Temp. 1.png"_s;
    QTest::newRow("typed text") << QString() << u"Solar Current      "_s << u"Solar Current.png"_s;
}

void TestChart::saveStartsBesideTheSource()
{
    QFETCH(QString, source);
    QFETCH(QString, channel);
    QFETCH(QString, start);
    FakeFileDialog dialog;
    FakeMessageBox box;
    ChannelChart chart{NumberFormat()};
    chart.setDialogs(&dialog, &box);
    chart.setSourcePath(source);
    chart.setChannelName(channel);
    chart.saveChartAsImage();
    QCOMPARE(dialog.lastSaveStart, start);
}

// Charts are widgets, so the test runs under a full QApplication.
QTEST_MAIN(TestChart)
#include "tst_chart.moc"
