// CSV line splitting and writing back: throughput on generated lines of mixed cells.
#include "framework/text/csvprocessor.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

QStringList generatedLines(int count)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines << u"%1;\"Item %1; \"\"large\"\"\";%2;;\"line\r\nbreak\";plain text %3;ž"_s.arg(i)
                     .arg(i * 1.25)
                     .arg(i % 97);
    }
    return lines;
}

qsizetype totalBytes(const QStringList &lines)
{
    qsizetype n = 0;
    for (const QString &l : lines)
        n += l.size() * qsizetype(sizeof(QChar));
    return n;
}

void BM_CSVSplitLine(benchmark::State &state)
{
    const QStringList lines = generatedLines(int(state.range(0)));
    QStringList cells;
    for (auto _ : state) {
        for (const QString &line : lines) {
            CSVSplitLine(line, cells);
            benchmark::DoNotOptimize(cells);
        }
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(lines));
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_CSVSplitLine)->Arg(10000);

void BM_CSVConvertLine(benchmark::State &state)
{
    const QStringList lines = generatedLines(int(state.range(0)));
    for (auto _ : state) {
        for (const QString &line : lines)
            benchmark::DoNotOptimize(CSVConvertLine(line, u';', u'"', u',', u'\'', cfsTrim));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(lines));
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_CSVConvertLine)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
