// SPDX-License-Identifier: GPL-3.0-or-later
// The yardstick for start-up: a minimal Qt program that shows a window of the
// decoder's size holding one chart of 200 points, and quits once it is painted.

#include <QApplication>
#include <QChartView>
#include <QLineSeries>
#include <QMainWindow>
#include <QTimer>

namespace {

struct QuitWhenPainted : QObject {
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    auto *series = new QLineSeries;
    for (int i = 1; i <= 200; ++i)
        series->append(i, i % 17);
    auto *chart = new QChart;
    chart->addSeries(series);
    chart->createDefaultAxes();
    auto *view = new QChartView(chart);
    view->setFixedSize(768, 798);
    window.setCentralWidget(view);
    QuitWhenPainted quitter;
    view->viewport()->installEventFilter(&quitter);
    window.show();
    return app.exec();
}
