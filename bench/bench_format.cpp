// Number formatting: our FormatFloat/Format/FloatToStr against QString::number, QString::arg
// and snprintf.
#include "platform/rtlformat.h"

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Seven values, and the loops index them with a literal 7: change both together, or the index runs
// past the end. They mix signs and magnitudes; 1e-7 becomes 0.00 with two decimals.
const double kValues[] = {1234567.891, 0.125, -2.675, 42.0, 3.14159265358979, 1e-7, 987654.5};

// Fixed separators keep the results independent of the user's locale.
TFormatSettings dataSettings()
{
    TFormatSettings fs;
    fs.DecimalSeparator = u'.';
    fs.ThousandSeparator = u',';
    return fs;
}

void BM_FormatFloatMask(benchmark::State &state)
{
    const TFormatSettings fs = dataSettings();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatFloat(u"#,##0.00", kValues[i++ % 7], fs));
}
BENCHMARK(BM_FormatFloatMask);

void BM_FormatFixed(benchmark::State &state)
{
    const TFormatSettings fs = dataSettings();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Format(u"%.2f", {kValues[i++ % 7]}, fs));
}
BENCHMARK(BM_FormatFixed);

void BM_QStringNumberFixed(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::number(kValues[i++ % 7], 'f', 2));
}
BENCHMARK(BM_QStringNumberFixed);

// The conversion to QString belongs in the loop, since the other fixed-point benchmarks also end
// with a QString. The longest text here, 1234567.89, is far below the 64 bytes of buf.
void BM_SnprintfFixed(benchmark::State &state)
{
    size_t i = 0;
    char buf[64];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%.2f", kValues[i++ % 7]);
        benchmark::DoNotOptimize(QString::fromLatin1(buf));
    }
}
BENCHMARK(BM_SnprintfFixed);

void BM_FloatToStr(benchmark::State &state)
{
    const TFormatSettings fs = dataSettings();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(FloatToStr(kValues[i++ % 7], fs));
}
BENCHMARK(BM_FloatToStr);

// The counterpart of BM_FloatToStr. 15 significant digits are just enough to print
// 3.14159265358979 whole.
void BM_QStringNumberGeneral(benchmark::State &state)
{
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::number(kValues[i++ % 7], 'g', 15));
}
BENCHMARK(BM_QStringNumberGeneral);

void BM_FormatMixed(benchmark::State &state)
{
    const TFormatSettings fs = dataSettings();
    const QString name = u"Položka"_s;
    int n = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(Format(u"%s: %5d x %.2f", {name, n++, 12.5}, fs));
}
BENCHMARK(BM_FormatMixed);

void BM_QStringArgMixed(benchmark::State &state)
{
    const QString name = u"Položka"_s;
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(u"%1: %2 x %3"_s.arg(name).arg(n++, 5).arg(12.5, 0, 'f', 2));
    }
}
BENCHMARK(BM_QStringArgMixed);

void BM_SnprintfMixed(benchmark::State &state)
{
    // Converted once, outside the timing. The ž takes two bytes in UTF-8, so the result is read
    // back with fromUtf8, not fromLatin1.
    const QByteArray name = u"Položka"_s.toUtf8();
    int n = 0;
    char buf[128];
    for (auto _ : state) {
        std::snprintf(buf, sizeof buf, "%s: %5d x %.2f", name.constData(), n++, 12.5);
        benchmark::DoNotOptimize(QString::fromUtf8(buf));
    }
}
BENCHMARK(BM_SnprintfMixed);

} // namespace

BENCHMARK_MAIN();
