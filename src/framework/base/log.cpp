#include "framework/base/log.h"

#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"

#include <atomic>
#include <mutex>

namespace {

// ---- The global instance

std::mutex globalLogLock;

// Never destroyed with the statics: what the log uses may be gone by then. The program frees
// it with FreeGlobalLog (logengine.h); the exit routine only flushes it.
std::shared_ptr<TLogSink> &globalLogPtr()
{
    static auto *log = new std::shared_ptr<TLogSink>();
    return *log;
}

// Counts the changes of the global instance, under globalLogLock.
std::atomic<uint64_t> globalLogGeneration{0};

// Every log line asks for the instance: a thread keeps a weak link to it while no other was
// set, so the common case takes no lock. A freed instance is never revived by the link.
struct ThreadLogLink
{
    uint64_t seen = ~uint64_t(0);
    std::weak_ptr<TLogSink> kept;
    // No instance was set in generation seen: any later one changes the generation.
    bool none = false;
    ~ThreadLogLink();
};
// Trivially destructible, so it stays readable while the thread's other statics go (the exit
// routine logs after the main thread's link is gone).
thread_local bool threadLogLinkGone = false;

ThreadLogLink::~ThreadLogLink()
{
    threadLogLinkGone = true;
}

// The instance a TLogPin keeps on this thread, with the generation it was current in.
thread_local TLogSink *pinnedLog = nullptr;
thread_local uint64_t pinnedGeneration = 0;

std::shared_ptr<TLogSink> currentLog()
{
    if (!threadLogLinkGone) {
        thread_local ThreadLogLink link;
        if (link.seen == globalLogGeneration.load(std::memory_order_acquire)) {
            if (link.none)
                return {};
            if (std::shared_ptr<TLogSink> log = link.kept.lock())
                return log;
        }
        std::lock_guard lock(globalLogLock);
        link.kept = globalLogPtr();
        link.none = !globalLogPtr();
        link.seen = globalLogGeneration.load(std::memory_order_relaxed);
        return globalLogPtr();
    }
    std::lock_guard lock(globalLogLock);
    return globalLogPtr();
}

// The instance for a line: the pinned one while it is still the current one, else the one a
// lookup finds, kept alive by Hold for the call. Every line asks: put in its callers.
Q_ALWAYS_INLINE TLogSink *lineLog(std::shared_ptr<TLogSink> &Hold)
{
    if (pinnedLog && pinnedGeneration == globalLogGeneration.load(std::memory_order_acquire))
        return pinnedLog;
    Hold = currentLog();
    return Hold.get();
}

} // namespace

namespace detail {

std::shared_ptr<TLogSink> currentLogSink()
{
    return currentLog();
}

TLogSink &logSinkOrInstall(std::shared_ptr<TLogSink> (*Make)())
{
    std::lock_guard lock(globalLogLock);
    std::shared_ptr<TLogSink> &log = globalLogPtr();
    if (!log) {
        log = Make();
        globalLogGeneration.fetch_add(1, std::memory_order_release);
    }
    return *log;
}

std::shared_ptr<TLogSink> takeLogSink()
{
    std::shared_ptr<TLogSink> log;
    std::lock_guard lock(globalLogLock);
    log.swap(globalLogPtr());
    globalLogGeneration.fetch_add(1, std::memory_order_release);
    return log;
}

} // namespace detail

// ---- Global routines

bool LogAssigned()
{
    std::shared_ptr<TLogSink> hold;
    return lineLog(hold) != nullptr;
}

bool IsLogActive()
{
    return LogAssigned();
}

void Log(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->Log(Sender, ErrNr, What);
}

void Log(int32_t ErrNr, QStringView What)
{
    Log(nullptr, ErrNr, What);
}

void LogP(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogP(Sender, ErrNr, What);
}

void LogP(int32_t ErrNr, QStringView What)
{
    LogP(nullptr, ErrNr, What);
}

void LogFmt(ObjectRef Sender, int32_t ErrNr, QStringView Fmt, FormatArgs Args)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->Log(Sender, ErrNr, SafeFormat(Fmt, Args));
}

void LogFmtP(ObjectRef Sender, int32_t ErrNr, QStringView Fmt, FormatArgs Args)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogP(Sender, ErrNr, SafeFormat(Fmt, Args));
}

void LogNoPrepare(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBase(cLogLevelNormal, Sender, ErrNr, What, lboNoPrepareErr);
}

void LogForced(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBase(cLogLevelNormal, true, Sender, ErrNr, What);
}

void LogForcedAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogForcedAs(Sender, ErrNr, What);
}

void LogForcedLineAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView Line)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogForcedLineAs(Sender, ErrNr, Line);
}

TLogSenderName LogSenderName(ObjectRef Sender)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        return log->SenderName(Sender);
    return {Sender, {}, nullptr};
}

void LogNoDisplay(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBaseNoDSP(cLogLevelNormal, Sender, ErrNr, What);
}

void LogDisplay(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBase(cLogLevelNormal, false, Sender, ErrNr, What);
}

void LogDisplayAlways(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBase(cLogLevelNormal, false, true, Sender, ErrNr, What);
}

void LogAlways(QStringView What)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogProcBase(cLogLevelNormal, true, true, nullptr, 0, What);
}

void LogText(QStringView What)
{
    Log(nullptr, 0, What);
}

void LogVariant(const QVariant &V, int32_t ErrNr)
{
    if (LogAssigned())
        Log(nullptr, ErrNr, VarToLogText(V));
}

void LogVariantP(const QVariant &V, int32_t ErrNr)
{
    if (LogAssigned())
        LogP(nullptr, ErrNr, VarToLogText(V));
}

void LogException(const std::exception &E, QStringView Text, int32_t ErrCode)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogException(nullptr, E, Text, ErrCode);
}

void LogLastError(QStringView Prefix, bool fSkipStandard)
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        log->LogGetLastError(cLogLevelNormal, Prefix, fSkipStandard);
}

bool LogToUserFile(ObjectRef Sender, int32_t ErrNr, QStringView What, QStringView FileName,
                   bool fForce, bool fTextToHexBadChars)
{
    std::shared_ptr<TLogSink> hold;
    TLogSink *log = lineLog(hold);
    if (!log || (log->LogToFileLevel() == 0 && !fForce))
        return false;
    return log->LogUserFile(FileName, Sender, ErrNr, What, fTextToHexBadChars, false);
}

TDateTime LogNow()
{
    std::shared_ptr<TLogSink> hold;
    if (TLogSink *log = lineLog(hold))
        return log->LogGetNow();
    return Now();
}

void LogFlush()
{
    try {
        std::shared_ptr<TLogSink> hold;
        if (TLogSink *log = lineLog(hold))
            log->WriteNowAll();
    } catch (...) {
    }
}

bool LogIsParanoic()
{
    std::shared_ptr<TLogSink> hold;
    TLogSink *log = lineLog(hold);
    return log && log->LogToFileLevel() >= cLogLevelParanoic;
}

bool LogWanted(uint8_t LogLevel, int32_t ErrNr)
{
    std::shared_ptr<TLogSink> hold;
    TLogSink *log = lineLog(hold);
    return log && log->WantsLine(LogLevel, ErrNr);
}

TLogPin::TLogPin() : m_previous(pinnedLog), m_previousGeneration(pinnedGeneration)
{
    // The instance belongs to the generation read before it only when no change came between.
    const uint64_t generation = globalLogGeneration.load(std::memory_order_acquire);
    m_log = currentLog();
    const bool same = globalLogGeneration.load(std::memory_order_acquire) == generation;
    pinnedLog = same ? m_log.get() : nullptr;
    pinnedGeneration = generation;
}

TLogPin::~TLogPin()
{
    pinnedLog = m_previous;
    pinnedGeneration = m_previousGeneration;
}

bool LogToFileEnabled()
{
    std::shared_ptr<TLogSink> hold;
    TLogSink *log = lineLog(hold);
    return log && log->LogToFileLevel() > 0;
}
