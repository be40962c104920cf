// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hot paths, offscreen: one change of the input box holding N
// lines (decode, view, both files, chart), and one step of the scroll bar
// (ShowFrame with both files).

#include "loggen.h"

#include "shell/form1.h"

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextCursor>

#include <benchmark/benchmark.h>

namespace {

struct NoDialog : FileDialog {
    QString openFileName(QWidget *, const QString &) override { return {}; }
};
struct NoMessageBox : MessageBox {
    void show(QWidget *, const QString &, const QString &, Icon) override {}
};
struct NoProcess : ProcessStarter {
    bool startDetached(const QString &, const QStringList &, QString *) override { return false; }
};

struct Window {
    NoDialog dialog;
    NoMessageBox box;
    NoProcess process;
    SystemClock clock;
    QTemporaryDir dir;
    std::unique_ptr<Form1> form;

    Window()
    {
        // Text runs write temp.info and temp.csv into the current folder.
        QDir::setCurrent(dir.path());
        form = std::make_unique<Form1>(Platform{&dialog, &box, &process, &clock, dir.path(), {}, {}});
        form->show();
    }
    QPlainTextEdit *text3() { return form->findChild<QPlainTextEdit *>(QStringLiteral("Text3")); }
};

void textRunOnOneChange(benchmark::State &state)
{
    Window window;
    QPlainTextEdit *text3 = window.text3();
    text3->setPlainText(QString::fromUtf8(GenerateLog(state.range(0))));
    QTextCursor cursor(text3->document());
    cursor.movePosition(QTextCursor::End);
    bool typed = false;
    for (auto _ : state) {
        // One keystroke at the end of the text, or taking it back: one change each.
        if (typed)
            cursor.deletePreviousChar();
        else
            cursor.insertText(QStringLiteral("7"));
        typed = !typed;
    }
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(textRunOnOneChange)->Arg(100)->Arg(1'000)->Arg(10'000)->Arg(100'000)
        ->Unit(benchmark::kMillisecond);

void showFrameOnOneStep(benchmark::State &state)
{
    Window window;
    window.text3()->setPlainText(QString::fromUtf8(GenerateLog(20'000)));
    auto *scroll = window.form->findChild<QScrollBar *>(QStringLiteral("HScroll1"));
    bool forward = true;
    for (auto _ : state) {
        scroll->triggerAction(forward ? QAbstractSlider::SliderSingleStepAdd
                                      : QAbstractSlider::SliderSingleStepSub);
        forward = !forward;
    }
    state.counters["frames"] = window.form->session().store().FrameCount();
}
BENCHMARK(showFrameOnOneStep)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
