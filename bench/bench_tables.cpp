// POS table costs: a 50,000-row table loaded from its reload text, 50,000 lookups by id in
// another case than stored (the case-folded index), 100,000 sales-unit sort keys and 100,000
// unit and item range tests.
#include "kelvo/tables/fidubase.h"
#include "kelvo/tables/rangeskelvo.h"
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
        // Record 7 is "id7, the 0x1F separator and <r><I001>id7</I001><I002>value, 7</I002></r>"
        // in quotes. The value holds a comma, the same character that parts the records, so the
        // quotes are needed to keep it inside one record.
        line += u"\"id"_s + QString::number(i) + QChar(0x1F) + u"<r><I001>id"_s +
                QString::number(i) + u"</I001><I002>value, "_s + QString::number(i) +
                u"</I002></r>\""_s;
    }
    return u"OK#CT#"_s + line + QChar(0x1F);
}

void Reload50k(benchmark::State &state)
{
    // The text is built once, outside the timed loop; only the loading and the table's own
    // construction and destruction are measured.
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
    // 7919 has no common factor with 50,000, so the products modulo kRows give every id exactly
    // once, in scattered order: 0, 7919, 15838 and on to 5433 at i = 7. The largest product, about
    // 396 million, still fits an int.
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

constexpr int kUnits = 100000;

// Tables, rooms, accounts and system units of a few nodes, some held or split.
QStringList unitIds()
{
    QStringList ids;
    ids.reserve(kUnits);
    for (int i = 0; i < kUnits; ++i) {
        // Each of the five shapes makes up a fifth of the ids. The first three carry i itself and
        // do not repeat; the system units come from small remainders and repeat often. For i = 3
        // the id is SYS$DIRECT$POS_4, for i = 4 it is SYS$REFUND$PNA_5$4.HOLD.
        switch (i % 5) {
        case 0:
            ids << QString::number(i);
            break;
        case 1:
            ids << u"P"_s + QString::number(i) + u".PART"_s;
            break;
        case 2:
            ids << u"Z"_s + QString::number(i);
            break;
        case 3:
            ids << u"SYS$DIRECT$POS_"_s + QString::number(i % 20 + 1);
            break;
        default:
            ids << u"SYS$REFUND$PNA_"_s + QString::number(i % 20 + 1) + u'$' +
                       QString::number(i % 300) + u".HOLD"_s;
        }
    }
    return ids;
}

void SortKeys100k(benchmark::State &state)
{
    const QStringList ids = unitIds();
    for (auto _ : state) {
        uint64_t all = 0;
        // Folding the keys into one value makes each of them count, so that no call can be
        // optimised away.
        for (const QString &id : ids)
            all ^= FIDUSortKeyOf(id);
        benchmark::DoNotOptimize(all);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(SortKeys100k)->Unit(benchmark::kMillisecond);

void UnitRanges100k(benchmark::State &state)
{
    const QStringList ids = unitIds();
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrUNIT;
    // The list is parsed once, after the type is set and before the timed loop, which then
    // measures the tests alone.
    ranges.PrepareOneListItemsRange(u"S,Z,SYS;!100-200;!P5*", {});
    for (auto _ : state) {
        int in = 0;
        for (const QString &id : ids)
            in += ranges.IsItemInRangeIDU(id);
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(UnitRanges100k)->Unit(benchmark::kMillisecond);

void ItemRanges100k(benchmark::State &state)
{
    QStringList items;
    items.reserve(kUnits);
    const QString kinds = u"1DGV"_s;
    // Every fourth item is a bare number and the others get D, G or V by the remainder: 4, D5, G6,
    // V7. The character at index 0 of kinds is not used, since remainder 0 takes the empty string.
    for (int i = 0; i < kUnits; ++i)
        items << (i % 4 ? kinds.mid(i % 4, 1) : QString()) + QString::number(i);
    TRangeCompareKelvo ranges;
    ranges.KelvoRangeTyp = ctrPLU;
    ranges.PrepareOneListItemsRange(u"P,D10-D5000,G*;!77", u"K");
    for (auto _ : state) {
        // Counting the hits uses every result of the test.
        int in = 0;
        for (const QString &item : items)
            in += ranges.IsItemInRangePLU(item, u"7");
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * kUnits);
}
BENCHMARK(ItemRanges100k)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
