// POS table costs: a 50,000-row table loaded from its reload text, and 50,000 lookups by id in
// another case than stored (the case-folded index).
#include "kelvo/tables/wobject.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRows = 50000;

QString reloadText()
{
    TWObject source(nullptr);
    QString line;
    for (int i = 0; i < kRows; ++i) {
        if (i)
            line += u',';
        line += u"\"id"_s + QString::number(i) + QChar(0x1F) + u"<r><I001>id"_s +
                QString::number(i) + u"</I001><I002>value, "_s + QString::number(i) +
                u"</I002></r>\""_s;
    }
    return u"OK#CT#"_s + line + QChar(0x1F);
}

void Reload50k(benchmark::State &state)
{
    const QString text = reloadText();
    for (auto _ : state) {
        TWObject table(nullptr);
        table.SetReloadData(text);
        benchmark::DoNotOptimize(table.XCount());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(Reload50k)->Unit(benchmark::kMillisecond);

void Lookup50k(benchmark::State &state)
{
    TWObject table(nullptr);
    table.SetReloadData(reloadText());
    QStringList ids;
    for (int i = 0; i < kRows; ++i)
        ids << u"ID"_s + QString::number((i * 7919) % kRows);
    for (auto _ : state) {
        int found = 0;
        for (const QString &id : ids)
            found += table.XExists(id);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(Lookup50k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
