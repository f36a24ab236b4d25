// CSV line splitting and writing back: throughput on generated lines of mixed cells. Then a
// generated 72 MB file read cell by cell through the file reader, beside Python's csv module
// and a plain line split of the same file.
#include "framework/text/csvprocessor.h"

#include "benchtable.h"
#include "framework/text/encodings.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Each line has seven cells that cover the cases of the splitter: for i = 2 it is 2;"Item 2;
// ""large""";2.5;;"line\r\nbreak";plain text 2;ž, with a separator, doubled quotes and a line
// break inside quotes, and one empty cell. The first arg fills both places marked %1.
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

// Counts the UTF-16 size in memory, two bytes per QChar, so the MB/s of the two line benchmarks is
// not a rate of file bytes.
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
            // cells is declared outside the timed loop, so one list object serves all the lines
            // instead of being built anew for each.
            CSVSplitLine(line, cells);
            benchmark::DoNotOptimize(cells);
        }
    }
    // Must come after the loop: only then is iterations() final, and the walk over the lines in
    // totalBytes stays out of the measured time.
    state.SetBytesProcessed(state.iterations() * totalBytes(lines));
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_CSVSplitLine)->Arg(10000);

void BM_CSVConvertLine(benchmark::State &state)
{
    const QStringList lines = generatedLines(int(state.range(0)));
    for (auto _ : state) {
        // The result would otherwise be unused; DoNotOptimize keeps the compiler from dropping the
        // work on it.
        for (const QString &line : lines)
            benchmark::DoNotOptimize(CSVConvertLine(line, u';', u'"', u',', u'\'', cfsTrim));
    }
    state.SetBytesProcessed(state.iterations() * totalBytes(lines));
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_CSVConvertLine)->Arg(10000);

// Decimal megabytes, as in the row titles, not 72 << 20.
constexpr qint64 kFileBytes = 72LL * 1000 * 1000;

// ANSI lines with quoted cells, separators, doubled quotes and line breaks inside quotes,
// written in chunks.
bool makeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QString chunk;
    // The file grows only when a chunk is written, and the chunk is cleared right then, so the
    // loop can end only with an empty chunk and no line is lost. The file passes kFileBytes by at
    // most about one chunk.
    for (int i = 0; file.size() < kFileBytes; ++i) {
        // Nine cells per row, spread over two physical lines by the quoted break. The eighth cell
        // runs from 0 to 39 letters, so every 40th row has an empty quoted cell there.
        chunk += u"%1;\"Položka %1; \"\"velká\"\"\";%2;;\"řádek\r\nzlom\";prostý text %3;ž;"
                 u"\"%4\";konec\r\n"_s.arg(i)
                     .arg(i * 1.25)
                     .arg(i % 97)
                     .arg(QString(i % 40, u'x'));
        if (chunk.size() > (1 << 20)) {
            file.write(TEncoding::ANSI()->GetBytes(chunk));
            chunk.clear();
        }
    }
    return true;
}

qint64 readWithProcessor(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The reader works on a pointer to file, so file has to be declared first and outlive it.
    CsvFileReader reader(&file);
    QStringList cells;
    qint64 count = 0;
    while (reader.readCells(cells))
        count += cells.size();
    return count;
}

// A lower bound for the reading: it knows nothing of quotes, so the break inside a quoted cell
// counts as a line end and each generated row gives two lines.
qint64 splitLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    qint64 count = 0;
    while (!file.atEnd())
        count += file.readLine().size() > 0;
    return count;
}

// Python times its own reading (without its start-up) and prints the seconds and the cells.
std::pair<double, qint64> readWithPython(const QString &path)
{
    // newline='' hands the \r\n inside quotes to the csv module untouched, and cp1250 has to match
    // the bytes that makeFile wrote through TEncoding::ANSI.
    const QString script = uR"(
import csv, sys, time
t = time.perf_counter()
n = 0
with open(sys.argv[1], encoding='cp1250', newline='') as f:
    for row in csv.reader(f, delimiter=';', quotechar='"'):
        n += len(row)
print(time.perf_counter() - t, n)
)"_s;
    QProcess python;
    python.start(u"python3"_s, {u"-c"_s, script, path});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return {-1, -1};
    // The script prints two fields, such as "1.5 900", which become {1.5, 900}. value() gives an
    // empty array for a field that is not there, which converts to 0.
    const QList<QByteArray> out = python.readAllStandardOutput().trimmed().split(' ');
    return {out.value(0).toDouble(), out.value(1).toLongLong()};
}

int fileTable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"bench.csv"_s);
    if (!makeFile(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    const qint64 cells = readWithProcessor(path);
    const qint64 pythonCells = readWithPython(path).second;
    // Checked before any timing: a speed ratio means something only if both parsers find the same
    // cells in the file.
    if (cells != pythonCells) {
        std::fprintf(stderr, "cell counts differ: %lld here, %lld in Python\n",
                     static_cast<long long>(cells), static_cast<long long>(pythonCells));
        return 1;
    }
    std::printf("file: %lld bytes, %lld cells\n", static_cast<long long>(QFile(path).size()),
                static_cast<long long>(cells));

    // Python's figure is the time it reports for its own reading, without its start-up.
    std::vector<double> pythonRuns;
    // Only the first figure is kept. The second would cover the whole Python process, so the
    // seconds printed by the script are collected in pythonRuns and their median is used instead.
    const double own = benchtable::interleaved(
                           5, [&] { readWithProcessor(path); },
                           [&] { pythonRuns.push_back(readWithPython(path).first); })
                           .first;
    benchtable::row("CSV read 72 MB vs Python csv", own, benchtable::median(pythonRuns), "s",
                    "<= 0.5");

    const auto [own2, plain] = benchtable::interleaved(
        5, [&] { readWithProcessor(path); }, [&] { splitLines(path); });
    benchtable::row("CSV read 72 MB vs plain line split", own2, plain, "s", "-");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Initialize removes the --benchmark_ flags it knows from argv. The exit code comes from
    // fileTable alone: 1 when the file cannot be written or the cell counts differ.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return fileTable();
}
