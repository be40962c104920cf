// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding core: the per-line work of a decode run, in lines and bytes a second.

#include "loggen.h"

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/lineformat.h"
#include "decoding/loglines.h"
#include "decoding/telemetryfile.h"
#include "decoding/textrun.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <cstring>

#include <benchmark/benchmark.h>

using namespace vornak;

namespace {

void readerOverLog(benchmark::State &state)
{
    InitSunAngleTable();
    const qsizetype lines = state.range(0);
    QByteArray log = GenerateLog(lines);
    FrameStore store;
    for (auto _ : state) {
        QBuffer buffer(&log);
        buffer.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(DecodeTelemetryDevice(buffer, store, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * log.size());
}
BENCHMARK(readerOverLog)->Arg(100'000)->Unit(benchmark::kMillisecond);

void textRunDecodeOnly(benchmark::State &state)
{
    InitSunAngleTable();
    const qsizetype lines = state.range(0);
    const QString text = QString::fromUtf8(GenerateLog(lines));
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryText(text, store));
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(textRunDecodeOnly)->Arg(100'000)->Unit(benchmark::kMillisecond);

void textRunScan(benchmark::State &state)
{
    InitSunAngleTable();
    const qsizetype lines = state.range(0);
    const QString text = QString::fromUtf8(GenerateLog(lines));
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryText(text, store, ScanMode::On));
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(textRunScan)->Arg(100'000)->Unit(benchmark::kMillisecond);

void decodeOneFrame(benchmark::State &state)
{
    InitSunAngleTable();
    const QString line
            = NormalizeLine(u"hihi a5 3c f0 11 22 33 04 80 12 40 10 01 0a 64 70 80 99 20 80 81 7f 00 ff");
    FrameRecord record;
    for (auto _ : state) {
        DecodeFrame(line, record);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decodeOneFrame);

// Logs on disk, made once: 1 MB is about 35,000 lines.
QString logFile(int megabytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log%1.txt").arg(megabytes));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk = GenerateLog(35'000);
        for (qint64 written = 0; written < qint64(megabytes) << 20; written += chunk.size())
            file.write(chunk);
    }
    return path;
}

// The same log as a program writes a pass: no line end at all.
QString onePassFile(int megabytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("pass%1.txt").arg(megabytes));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray chunk = GenerateLog(35'000).replace('\n', ' ');
        for (qint64 written = 0; written < qint64(megabytes) << 20; written += chunk.size())
            file.write(chunk);
    }
    return path;
}

// The floor: reading the file in the same blocks and finding its line ends,
// without decoding anything.
void fileReadAndSplit(benchmark::State &state)
{
    const QString path = logFile(int(state.range(0)));
    QByteArray buffer(256 * 1024, Qt::Uninitialized);
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        qint64 lines = 0;
        qint64 n;
        while ((n = file.read(buffer.data(), buffer.size())) > 0) {
            const char *p = buffer.constData();
            const char *const end = p + n;
            while (const void *lf = std::memchr(p, '\n', end - p)) {
                const char *next = static_cast<const char *>(lf);
                lines += std::memchr(p, '\r', next - p) != nullptr;
                ++lines;
                p = next + 1;
            }
            bytes += n;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(fileReadAndSplit)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The batch decoder's run over the same file: read, split, decode.
void fileDecode(benchmark::State &state)
{
    InitSunAngleTable();
    const QString path = logFile(int(state.range(0)));
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryFile(path, store, nullptr));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(fileDecode)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The same without counting what a scan would add: the difference is what
// the count costs.
void fileDecodeUncounted(benchmark::State &state)
{
    InitSunAngleTable();
    const QString path = logFile(int(state.range(0)));
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryFile(path, store, nullptr, ScanMode::LineRuleOnly));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(fileDecodeUncounted)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

void fileDecodeScan(benchmark::State &state)
{
    InitSunAngleTable();
    const QString path = logFile(int(state.range(0)));
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryFile(path, store, nullptr, ScanMode::On));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(fileDecodeScan)->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// A whole pass on one line, 100 MB: the line rule finds nothing (argument 0)
// and the scan every whole frame (argument 1).
void onePassDecode(benchmark::State &state)
{
    InitSunAngleTable();
    const QString path = onePassFile(100);
    const ScanMode mode = state.range(0) ? ScanMode::On : ScanMode::Off;
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryFile(path, store, nullptr, mode));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
}
BENCHMARK(onePassDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The texts that make a scan do the most work for each byte, 32 MB each with
// no line end, as a decoder that writes none leaves a pass: "HIHI" again and
// again, "HI " again and again, frames of fldigi's escapes of a slashed zero
// ("<195><152>" for each digit), a mark and
// 45 digits cut off by a letter, an unclosed bracket of 16 characters, each
// frame of a pass written lower case with blanks, and plain text for
// comparison. Read as the batch decoder reads a log with --scan.
const char *const AdversarialNames[] = {"HIHI",
                                        "HI blank",
                                        "fldigi escapes",
                                        "HIHI 45 digits Z",
                                        "unclosed brackets",
                                        "frames lower case",
                                        "plain text"};

QByteArray adversarialUnit(int kind)
{
    switch (kind) {
    case 0:
        return "HIHI";
    case 1:
        return "HI ";
    case 2: {
        QByteArray frame = "HIHI ";
        for (int i = 0; i < 46; ++i)
            frame += "<195><152>";
        return frame + ' ';
    }
    case 3:
        return "HIHI" + QByteArray(45, '7') + "Z";
    case 4:
        return "<ABCDEFGHIJKLMNOP";
    case 5:
        return "vvv de vornak hihi a5 3c f0 11 22 33 04 80 12 40 10 01 0a 64 70 80 99 20 80 81 7f 00 ff ";
    default:
        return "CQ CQ DE DL0XYZ K 12:00:00 QSB S5 E T EE ";
    }
}

QString adversarialFile(int kind)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("adversarial%1.txt").arg(kind));
    if (!QFile::exists(path)) {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        const QByteArray unit = adversarialUnit(kind);
        QByteArray chunk;
        while (chunk.size() < (1 << 20))
            chunk += unit;
        for (int i = 0; i < 32; ++i)
            file.write(chunk);
    }
    return path;
}

void scanAdversarial(benchmark::State &state)
{
    InitSunAngleTable();
    const int kind = int(state.range(0));
    const QString path = adversarialFile(kind);
    FrameStore store;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeTelemetryFile(path, store, nullptr, ScanMode::On));
    state.SetBytesProcessed(state.iterations() * QFile(path).size());
    state.SetLabel(AdversarialNames[kind]);
}
BENCHMARK(scanAdversarial)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
