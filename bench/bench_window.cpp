// SPDX-License-Identifier: GPL-3.0-or-later
// The window's hot paths, offscreen: one change of the input box holding N
// lines (decode, view, both files, chart), one step of the scroll bar
// (ShowFrame with both files), and keys after a paste of 20 MB.

#include "loggen.h"

#include "shell/form1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>

using namespace vornak;

namespace {

struct NoDialog : FileDialog {
    QString openFileName(QWidget *, const QString &, const QString &, QString *) override { return {}; }
};
struct NoMessageBox : MessageBox {
    void show(QWidget *, const QString &, const QString &, Icon) override {}
};
struct NoProcess : ProcessStarter {
    StartOutcome startDetached(const QString &, const QStringList &, QString *) override
    {
        return StartOutcome::ProgramMissing;
    }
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

void textRunOnOneChange(benchmark::State &state, bool scanning)
{
    Window window;
    if (scanning)
        window.form->findChild<QAction *>(QStringLiteral("MnuScan"))->trigger();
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
    state.counters["chars"] = text3->document()->characterCount();
}
// With scan mode off, up to 262,144 characters (here 12,000 lines, not 14,000)
// the run also counts the frames a scan would add, for the status line's hint.
BENCHMARK_CAPTURE(textRunOnOneChange, off, false)
        ->Arg(100)
        ->Arg(1'000)
        ->Arg(10'000)
        ->Arg(12'000)
        ->Arg(14'000)
        ->Arg(100'000)
        ->Unit(benchmark::kMillisecond);
// With scan mode on every change decodes the whole text.
BENCHMARK_CAPTURE(textRunOnOneChange, scan, true)
        ->Arg(100)
        ->Arg(1'000)
        ->Arg(10'000)
        ->Arg(100'000)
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

double cpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
            + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The CPU the window uses in one second in its event loop, between keys.
double idleCpuPercent()
{
    const double cpuBefore = cpuMilliseconds();
    QElapsedTimer idle;
    idle.start();
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return (cpuMilliseconds() - cpuBefore) / idle.elapsed() * 100;
}

// A paste of 20 MB with Ctrl+V, as 1.1 million lines (0) or as one line (1),
// with scan mode off (second argument 0) or on (1):
// the time is the paste until the box is painted again. The counters are the
// keys typed after it (each key until painted, a character at the end and a
// Backspace in turn, then the same at the start), the CPU the window uses in
// a second before the paste and after the keys, and the peak memory.
void bigPaste(benchmark::State &state)
{
    QByteArray log = GenerateLog(1'100'000);
    if (state.range(0) == 1)
        log.replace('\n', ' ');
    const QString text = QString::fromUtf8(log);
    std::vector<double> keys;
    double idleCpu = 0;
    double emptyIdleCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<Window>();
        QPlainTextEdit *text3 = window->text3();
        if (state.range(1) == 1)
            window->form->findChild<QAction *>(QStringLiteral("MnuScan"))->trigger();
        text3->setFocus();
        QApplication::clipboard()->setText(text);
        emptyIdleCpu = idleCpuPercent();
        state.ResumeTiming();

        QTest::keyClick(text3, Qt::Key_V, Qt::ControlModifier);
        text3->repaint();

        state.PauseTiming();
        for (bool atStart : {false, true}) {
            text3->moveCursor(atStart ? QTextCursor::Start : QTextCursor::End);
            for (int i = 0; i < 10; ++i) {
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(text3, i % 2 ? Qt::Key_Backspace : Qt::Key_7);
                text3->repaint();
                keys.push_back(timer.nsecsElapsed() / 1e6);
            }
        }
        idleCpu = idleCpuPercent();
        window.reset();
        state.ResumeTiming();
    }
    std::sort(keys.begin(), keys.end());
    state.counters["key_median_ms"] = keys[keys.size() / 2];
    state.counters["key_max_ms"] = keys.back();
    state.counters["idle_cpu_percent"] = idleCpu;
    state.counters["idle_cpu_before_paste_percent"] = emptyIdleCpu;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = usage.ru_maxrss / 1024.0;
}
BENCHMARK(bigPaste)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Iterations(1)->Unit(
        benchmark::kMillisecond);

// The real progress dialog, with the times between the reader's reports and
// a Cancel after cancelAfter milliseconds (0: never).
struct TimedProgress : ProgressDialog {
    QtProgressDialog dialog;
    qint64 cancelAfter = 0;
    QElapsedTimer started;
    qint64 lastReport = 0;
    qint64 longestGap = 0;
    qint64 cancelledAt = -1;
    void begin(QWidget *parent, const QString &label, qint64 total) override
    {
        started.start();
        lastReport = 0;
        longestGap = 0;
        cancelledAt = -1;
        dialog.begin(parent, label, total);
    }
    bool advance(qint64 done) override
    {
        const qint64 now = started.elapsed();
        longestGap = std::max(longestGap, now - lastReport);
        lastReport = now;
        if (cancelAfter > 0 && now >= cancelAfter) {
            cancelledAt = now;
            return false;
        }
        return dialog.advance(done);
    }
    void end() override { dialog.end(); }
};

// File/Open of the log that VORNAK_BENCH_LOG names (bench/open-big-log.sh
// makes a 5 GB one): the whole read (0), or a Cancel after 2 s (1). The
// counters are the longest time between two reports of the reader, when the
// window handles events, and for a Cancel how long the read took to stop.
void openBigLog(benchmark::State &state)
{
    const QString path = qEnvironmentVariable("VORNAK_BENCH_LOG");
    if (path.isEmpty()) {
        state.SkipWithError("VORNAK_BENCH_LOG names no log");
        return;
    }
    TimedProgress progress;
    progress.cancelAfter = state.range(0) == 1 ? 2000 : 0;
    NoDialog dialog;
    NoMessageBox box;
    NoProcess process;
    SystemClock clock;
    QTemporaryDir dir;
    Platform platform{&dialog, &box, &process, &clock, dir.path(), {}, {}};
    platform.progressDialog = &progress;
    Form1 form(platform);
    form.show();
    for (auto _ : state) {
        form.openTelemetryFile(path);
    }
    state.counters["longest_gap_ms"] = double(progress.longestGap);
    state.counters["frames"] = form.session().store().FrameCount();
    if (progress.cancelledAt >= 0)
        state.counters["stop_after_cancel_ms"] = double(progress.started.elapsed() - progress.cancelledAt);
    state.counters["GB"] = QFileInfo(path).size() / 1e9;
}
BENCHMARK(openBigLog)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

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
