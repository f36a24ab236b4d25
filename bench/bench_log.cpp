// Log lines per second into a real log file: through the write cache (65000 characters, as the
// program runs) and without it (one open, append and close per line). The peer is a plain
// append of already formatted lines through the cached file, i.e. the cost of the file alone.
#include "framework/base/cachedfile.h"
#include "framework/base/log.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;

namespace {

void BM_LogLines(benchmark::State &state)
{
    QTemporaryDir dir;
    TLogQZ log;
    log.SetDoDeleteLogsOnDestroy(false);
    log.SetLogOptions(loLogGetLastErrorDisabled);
    log.SetDisplayLogLines(dllNever);
    log.SetLogJustFileName(u"Bench.log");
    log.SetLogDirInt(dir.path() + u'/');
    log.SetLogToFileLevel(3);
    log.SetLogCacheSizeEx(int32_t(state.range(0)), false);
    int64_t n = 0;
    for (auto _ : state)
        log.Log(nullptr, 0, u"Příkaz %1 zpracován, výsledek OK"_s.arg(++n));
    log.WriteNowAll();
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) > 0 ? "cached" : "uncached");
}
BENCHMARK(BM_LogLines)->Arg(65000)->Arg(0);

void BM_CachedFileAppendOnly(benchmark::State &state)
{
    QTemporaryDir dir;
    TCachedFileWithBak file;
    file.SetFileNameCached(dir.path() + u"/Raw.log"_s);
    file.FileWriteCacheSize = int32_t(state.range(0));
    const QString line = u"20240303 140509 123 00042 Příkaz 1 zpracován, výsledek OK"_s;
    for (auto _ : state)
        file.WriteLnCached(line, false);
    file.WriteCached({}, true);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(state.range(0) > 0 ? "cached" : "uncached");
}
BENCHMARK(BM_CachedFileAppendOnly)->Arg(65000)->Arg(0);

} // namespace

BENCHMARK_MAIN();
