// SPDX-License-Identifier: GPL-3.0-or-later
// The decoding core: the per-line work of a decode run, in lines and bytes a second.

#include "loggen.h"

#include "decoding/channeldecoding.h"
#include "decoding/decoderun.h"
#include "decoding/lineformat.h"

#include <QBuffer>

#include <benchmark/benchmark.h>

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

void decodeOneFrame(benchmark::State &state)
{
    InitSunAngleTable();
    const QString line = NormalizeLine(u"hihi a5 3c f0 11 22 33 04 80 12 40 10 01 0a 64 70 80 99 20 80 81 7f 00 ff");
    FrameRecord record;
    for (auto _ : state) {
        DecodeFrame(line, record);
        benchmark::DoNotOptimize(record);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(decodeOneFrame);

} // namespace

BENCHMARK_MAIN();
