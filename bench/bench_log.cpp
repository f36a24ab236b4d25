// Log lines per second into a real log file: through the write cache (65000 characters, as the
// program runs) and without it (one open, append and close per line). The peer is a plain
// append of already formatted lines through the cached file, i.e. the cost of the file alone.
// The summary rows set the cached writer beside a minimal logger that stamps a line and hands it
// to fwrite, a line below the level beside doing nothing, and the local clock.
#include "benchtable.h"
#include "framework/base/cachedfile.h"
#include "framework/base/log.h"
#include "framework/base/logengine.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <string>

using namespace Qt::StringLiterals;

namespace {

void setUp(TLogQZ &log, const QString &dir, uint8_t level)
{
    log.SetDoDeleteLogsOnDestroy(false);
    log.SetLogOptions(loLogGetLastErrorDisabled);
    log.SetDisplayLogLines(dllNever);
    log.SetLogJustFileName(u"Bench.log");
    log.SetLogDirInt(dir + u'/');
    log.SetLogToFileLevel(level);
}

void BM_LogLines(benchmark::State &state)
{
    QTemporaryDir dir;
    TLogQZ log;
    setUp(log, dir.path(), 3);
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

// The peer of a written line: the stamp of the local time and the delta, the text, fwrite.
class MinimalLogger
{
public:
    explicit MinimalLogger(const std::string &Name) : m_file(std::fopen(Name.c_str(), "ab")) {}
    ~MinimalLogger()
    {
        if (m_file)
            std::fclose(m_file);
    }
    void line(const std::string &Text)
    {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        struct tm t
        {
        };
        localtime_r(&ts.tv_sec, &t);
        const long long ms = ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
        char stamp[64];
        const int n = std::snprintf(stamp, sizeof stamp, "%04d%02d%02d %02d%02d%02d %03d %05lld ",
                                    t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                    t.tm_sec, int(ts.tv_nsec / 1000000), (ms - m_last) % 100000);
        m_last = ms;
        std::fwrite(stamp, 1, size_t(n), m_file);
        std::fwrite(Text.data(), 1, Text.size(), m_file);
        std::fwrite("\r\n", 1, 2, m_file);
    }

private:
    std::FILE *m_file;
    long long m_last = 0;
};

constexpr int cLines = 20000;
constexpr int cRuns = 11;

void summaryRows()
{
    QTemporaryDir dir;
    const QString text = u"Příkaz 42 zpracován, výsledek OK"_s;
    {
        TLogQZ log;
        setUp(log, dir.path(), 3);
        log.SetLogCacheSizeEx(65000, false);
        MinimalLogger minimal((dir.path() + u"/Minimal.log"_s).toStdString());
        const std::string bytes = text.toStdString();
        const auto [project, peer] = benchtable::interleaved(
            cRuns,
            [&] {
                for (int i = 0; i < cLines; ++i)
                    log.Log(nullptr, 0, text);
                log.WriteNowAll();
            },
            [&] {
                for (int i = 0; i < cLines; ++i)
                    minimal.line(bytes);
            });
        benchtable::row("Log line written, cached (peer: stamp and fwrite)", project / cLines * 1e6,
                        peer / cLines * 1e6, "us", "<= 3");
    }
    // Below the level: LogP at level 3, no display, no event, no ring of recent lines.
    {
        TLogQZ log;
        setUp(log, dir.path(), 3);
        log.LastLogLinesCount = 0;
        volatile int sink = 0;
        const auto [project, peer] = benchtable::interleaved(
            cRuns,
            [&] {
                for (int i = 0; i < cLines * 10; ++i)
                    log.LogP(nullptr, 0, text);
            },
            [&] {
                for (int i = 0; i < cLines * 10; ++i)
                    sink = sink + 1;
            });
        benchtable::row("Log line below the level", project / (cLines * 10) * 1e9,
                        peer / (cLines * 10) * 1e9, "ns", "<= 50 ns");
    }
    // The same line while the 50-line ring keeps it for an error's context (program default).
    {
        TLogQZ log;
        setUp(log, dir.path(), 3);
        volatile int sink = 0;
        const auto [project, peer] = benchtable::interleaved(
            cRuns,
            [&] {
                for (int i = 0; i < cLines; ++i)
                    log.LogP(nullptr, 0, text);
            },
            [&] {
                for (int i = 0; i < cLines; ++i)
                    sink = sink + 1;
            });
        benchtable::row("Log line below the level, kept in the ring", project / cLines * 1e9,
                        peer / cLines * 1e9, "ns", "-");
    }
    {
        volatile double sink = 0;
        const auto [project, peer] = benchtable::interleaved(
            cRuns,
            [&] {
                for (int i = 0; i < cLines * 10; ++i)
                    sink = sink + Now();
            },
            [&] {
                for (int i = 0; i < cLines; ++i)
                    sink = sink + double(QDateTime::currentDateTime().toMSecsSinceEpoch());
            });
        benchtable::row("Local time Now() (peer: QDateTime::currentDateTime)",
                        project / (cLines * 10) * 1e9, peer / cLines * 1e9, "ns", "< 100 ns");
    }
}

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    summaryRows();
    return 0;
}
