// String list costs: sorted adds and bisection under the Czech collation, the interpreter's
// linear variable lookup, and QStringList with a plain case-insensitive compare as the peer.
#include "framework/text/stringlist.h"
#include "framework/text/stringlists.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

namespace {

// Four random syllables and the index, which no syllable can imitate as none has a digit: all n
// names differ, even when case is ignored.
QStringList names(int n)
{
    static const QString syllables[] = {u"ka"_s, u"čo"_s, u"ře"_s, u"Ch"_s, u"lu"_s,
                                        u"ší"_s, u"ma"_s, u"Žd"_s, u"en"_s, u"ta"_s};
    // The fixed seed gives each benchmark the same names, so the list and its peer work on equal
    // data.
    std::mt19937 rng(1);
    QStringList out;
    for (int i = 0; i < n; ++i) {
        QString s;
        for (int k = 0; k < 4; ++k)
            s += syllables[rng() % 10];
        out.append(s + QString::number(i));
    }
    return out;
}

void SortedAdd(benchmark::State &state)
{
    const QStringList input = names(int(state.range(0)));
    for (auto _ : state) {
        TStringList l;
        // Sorting is switched on while the list is empty, so each Add has to keep the order.
        // SortThenFind instead adds everything first and sorts once.
        l.SetSorted(true);
        for (const QString &s : input)
            l.Add(s);
        benchmark::DoNotOptimize(l.Count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SortedAdd)->Arg(1000)->Arg(10000);

void SortThenFind(benchmark::State &state)
{
    const QStringList input = names(int(state.range(0)));
    for (auto _ : state) {
        TStringList l;
        l.AddStrings(input);
        l.SetSorted(true);
        int found = 0;
        // The names are searched in capitals, so a hit depends on the list ignoring case. The cost
        // of toUpper is part of the time, here and in the peer.
        for (const QString &s : input)
            found += l.IndexOf(s.toUpper()) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SortThenFind)->Arg(1000)->Arg(10000);

// Peer: QStringList sorted with a case-insensitive code-unit compare and searched by bisection.
void PeerQStringListSortThenFind(benchmark::State &state)
{
    const QStringList input = names(int(state.range(0)));
    // Sort and binary_search must share this one order, or the bisection would miss names that are
    // present.
    auto less = [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    };
    for (auto _ : state) {
        // The copy shares its data with input until begin() detaches it, so every iteration sorts
        // the unsorted names again.
        QStringList l = input;
        std::sort(l.begin(), l.end(), less);
        int found = 0;
        for (const QString &s : input)
            found += std::binary_search(l.begin(), l.end(), s.toUpper(), less);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PeerQStringListSortThenFind)->Arg(1000)->Arg(10000);

// The interpreter keeps its variables unsorted and looks them up by name.
void VariableLookup(benchmark::State &state)
{
    const QStringList input = names(int(state.range(0)));
    TStringListQZ vars;
    for (const QString &s : input)
        vars.SetValue(s, u"value"_s);
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vars.Values(input[i].toLower()));
        // Steps through all the names in turn, so the time averages near and far positions of the
        // linear search.
        i = (i + 1) % int(input.size());
    }
}
BENCHMARK(VariableLookup)->Arg(50)->Arg(500);

} // namespace

BENCHMARK_MAIN();
