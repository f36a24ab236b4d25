// The hot paths of line loops: the table-driven case-insensitive search and the
// one-allocation replace, with Qt's own case-insensitive indexOf and replace as the peers.
#include "framework/text/textreplace.h"
#include "framework/text/textsearch.h"

#include <benchmark/benchmark.h>

#include <QString>

#include <random>

using namespace Qt::StringLiterals;

namespace {

// A line of Czech-like text of about n characters.
QString line(int n)
{
    static const QString words[] = {u"zboží"_s, u"Cena"_s, u"DPH"_s,      u"položka"_s, u"sklad"_s,
                                    u"Účet"_s,  u"kód"_s,  u"množství"_s, u"ks"_s,      u"řada"_s};
    // The fixed seed makes the same text for the same n, so each function and its Qt peer work on
    // equal input.
    std::mt19937 rng(5);
    QString s;
    // Whole words are added, so the text may pass n a little: the longest word with its semicolon
    // has 9 characters, which gives 100 to 108 for n = 100.
    while (s.size() < n)
        s += words[rng() % 10] + u';';
    return s;
}

void PosExICSearch(benchmark::State &state)
{
    // None of the words contains the sought text, so the only match is in the tail and the whole
    // line is scanned first. It stands there in capitals, with the accented Ý to be folded too.
    const QString text = line(int(state.range(0))) + u"HLEDANÝ text"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(PosExIC(u"hledaný", text));
    // QString holds UTF-16, two bytes for each code unit.
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(PosExICSearch)->Arg(100)->Arg(10000);

void QtIndexOfCaseInsensitive(benchmark::State &state)
{
    const QString text = line(int(state.range(0))) + u"HLEDANÝ text"_s;
    for (auto _ : state)
        benchmark::DoNotOptimize(text.indexOf(u"hledaný", 0, Qt::CaseInsensitive));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(QtIndexOfCaseInsensitive)->Arg(100)->Arg(10000);

void FastReplaceAll(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    // The replacement is one character longer than the sought word, so the result grows with each
    // match and cannot be written over the source.
    for (auto _ : state)
        benchmark::DoNotOptimize(FastReplace(text, u"kód", u"code", rfReplaceAll));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(FastReplaceAll)->Arg(100)->Arg(10000);

void QtReplaceAll(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    // QString::replace changes its object, so it gets a copy; text stays as it was for the next
    // iteration. The cost of the copy belongs to the peer's time.
    for (auto _ : state)
        benchmark::DoNotOptimize(QString(text).replace(u"kód"_s, u"code"_s));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(QtReplaceAll)->Arg(100)->Arg(10000);

void FastReplaceAllIgnoreCase(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    // The words hold this one only in small letters, so every match here comes from ignoring case.
    for (auto _ : state)
        benchmark::DoNotOptimize(FastReplace(text, u"KÓD", u"code", rfReplaceAll | rfIgnoreCase));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(FastReplaceAllIgnoreCase)->Arg(100)->Arg(10000);

void QtReplaceAllIgnoreCase(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QString(text).replace(u"KÓD"_s, u"code"_s, Qt::CaseInsensitive));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(QtReplaceAllIgnoreCase)->Arg(100)->Arg(10000);

void FastReplaceNoMatch(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    // The sought text is in none of the words and cannot arise across a semicolon, so this is the
    // cost of a full scan that changes nothing.
    for (auto _ : state)
        benchmark::DoNotOptimize(FastReplace(text, u"nic", u"x", rfReplaceAll));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(FastReplaceNoMatch)->Arg(100)->Arg(10000);

void QtReplaceNoMatch(benchmark::State &state)
{
    const QString text = line(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QString(text).replace(u"nic"_s, u"x"_s));
    state.SetBytesProcessed(state.iterations() * text.size() * 2);
}
BENCHMARK(QtReplaceNoMatch)->Arg(100)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
