// Line reading from a file: the separator reader and the quoted-line reader against Qt's own
// QFile::readLine as the peer.
#include "framework/text/streams.h"

#include <QFile>
#include <QTemporaryFile>

#include <benchmark/benchmark.h>

namespace {

// A file of short and long lines, some with quoted line breaks.
QTemporaryFile &sampleFile()
{
    // One file for all the benchmarks here, filled on the first call and removed when the program
    // ends.
    static QTemporaryFile file;
    if (!file.isOpen()) {
        file.open();
        QByteArray text;
        for (int i = 0; i < 100000; ++i) {
            // Record 10 is 10;"cell xxxxxxxxxx";"two, a line break, then lines" and CR LF. Every
            // tenth record has such a break, so 100,000 records hold 110,000 CR LF pairs.
            text += QByteArray::number(i) + ";\"cell " + QByteArray(i % 150, 'x') + "\";";
            text += (i % 10 == 0) ? "\"two\r\nlines\"\r\n" : "end\r\n";
        }
        file.write(text);
        // Each benchmark opens the file again by name, so text still in this object's buffer would
        // be missing there.
        file.flush();
    }
    return file;
}

void BM_ReadStreamUntilLines(benchmark::State &state)
{
    QFile file(sampleFile().fileName());
    file.open(QIODevice::ReadOnly);
    SetStreamReadBlockSize(int32_t(state.range(0)));
    QByteArray line;
    bool found = false, atEnd = false;
    for (auto _ : state) {
        file.seek(0);
        // The end is known only after a read has set atEnd, hence the test at the bottom.
        do {
            ReadStreamUntil(&file, "\r\n", line, found, atEnd, 11);
            benchmark::DoNotOptimize(line);
        } while (!atEnd);
    }
    // The block size is set outside any object and would otherwise stay for the benchmarks that
    // follow.
    SetStreamReadBlockSize(128);
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadStreamUntilLines)->Arg(128)->Arg(4096);

void BM_ReadQuotedLines(benchmark::State &state)
{
    QFile file(sampleFile().fileName());
    file.open(QIODevice::ReadOnly);
    QByteArray line;
    for (auto _ : state) {
        file.seek(0);
        while (ReadQuotedLineDQ(&file, line))
            benchmark::DoNotOptimize(line);
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_ReadQuotedLines);

void BM_QFileReadLinePeer(benchmark::State &state)
{
    QFile file(sampleFile().fileName());
    file.open(QIODevice::ReadOnly);
    for (auto _ : state) {
        file.seek(0);
        // readLine stops at each line feed, so a record with a quoted break comes back as two
        // lines.
        while (!file.atEnd())
            benchmark::DoNotOptimize(file.readLine());
    }
    state.SetBytesProcessed(state.iterations() * file.size());
}
BENCHMARK(BM_QFileReadLinePeer);

} // namespace

BENCHMARK_MAIN();
