// The list membership test that option lists run through everywhere, and the "$" decoder of
// reply pieces; the peers build the wrapped texts and search them with Qt.
#include "framework/text/dollarescapes.h"
#include "framework/text/seplists.h"

#include <benchmark/benchmark.h>

#include <QString>

using namespace Qt::StringLiterals;

namespace {

const QString kOptions = u"1d,2e,3m,a6,b5,f1,f2,y9,c2,g4,n7,zh2,zu,v7a,o8,o9"_s;

void ItemInSepListFound(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ItemInSepList(u"O9", kOptions));
}
BENCHMARK(ItemInSepListFound);

void ItemInSepListMissing(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(ItemInSepList(u"zz", kOptions));
}
BENCHMARK(ItemInSepListMissing);

void WrappedCopiesWithQt(benchmark::State &state)
{
    for (auto _ : state) {
        const QString list = u","_s + kOptions.trimmed() + u","_s;
        const QString item = u","_s + u"O9"_s + u","_s;
        benchmark::DoNotOptimize(list.contains(item, Qt::CaseInsensitive));
    }
}
BENCHMARK(WrappedCopiesWithQt);

void DecodeDollarHexReplyPiece(benchmark::State &state)
{
    const QString piece = u"Polo$9Eka $2324: cena 12$2C50 K$E8 $$20AC"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeDollarHex(piece));
}
BENCHMARK(DecodeDollarHexReplyPiece);

} // namespace

BENCHMARK_MAIN();
