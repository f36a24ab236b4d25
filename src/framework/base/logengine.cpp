#include "framework/base/logengine.h"

#include "framework/base/appconsole.h"
#include "framework/base/appfolders.h"
#include "framework/base/appidentity.h"
#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/cachedfile.h"
#include "framework/base/commandline.h"
#include "framework/base/commlog_p.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errortexts.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/fileutils.h"
#include "framework/base/inifiles.h"
#include "framework/base/keeplasterror.h"
#include "framework/base/lockedread.h"
#include "framework/base/logcompose.h"
#include "framework/base/logsecrets_p.h"
#include "framework/base/logsettings_p.h"
#include "framework/base/registry.h"
#include "framework/text/dateexpressions.h"
#include "framework/text/dollarescapes.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "framework/text/scratchtext.h"
#include "framework/text/shortcopy.h"
#include "framework/text/stringlist.h"
#include "framework/text/textpadding.h"
#include "platform/codepage.h"
#include "platform/fileops.h"
#include "platform/paths.h"
#include "platform/rtlstrings.h"
#include "platform/runfolders.h"
#include "platform/sysinfo.h"
#include "platform/systemevents.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int cDisplayLineMaxChars = 250;
// Lines kept when a full display list is cut back (limits above 100 lines).
constexpr int cDisplayLinesKeptOnCut = 10;
constexpr int cSmallDisplayListLimit = 100;

using detail::cLogSectionGeneral;

bool exitFlushRegistered = false;

// How deep this thread is in a writing chain of the log (fLogWritingInt counts all threads).
thread_local int threadLogWritingDepth = 0;

// Raises both counts for a writing chain; the caller holds fLoggingCritSect.
class WritingChain
{
public:
    explicit WritingChain(int32_t &Count) : m_count(Count)
    {
        ++m_count;
        ++threadLogWritingDepth;
    }
    ~WritingChain()
    {
        --m_count;
        --threadLogWritingDepth;
    }
    WritingChain(const WritingChain &) = delete;
    WritingChain &operator=(const WritingChain &) = delete;

private:
    int32_t &m_count;
};

// A pending system error is reported once per thread.
thread_local int lastReportedSystemError = 0;

// Whether Code (errno) is a system error not yet reported on this thread; asked before the
// report's call, as every line asks and most find none.
inline bool newSystemError(int Code)
{
    if (Code != 0 && Code != lastReportedSystemError)
        return true;
    lastReportedSystemError = Code;
    return false;
}

thread_local bool savingLastLogToReg = false;

QString defaultOr(const QString &Value, QStringView Default)
{
    return Value.isEmpty() ? Default.toString() : Value;
}

// A program without a widget platform runs as a console program.
bool runsAsConsole()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return !app || !app->inherits("QGuiApplication");
}

// The write deadline counts in the monotonic clock's milliseconds; the coarse clock serves
// a deadline of seconds and costs next to nothing on every line.
uint32_t tick32()
{
    return uint32_t(monotonicMillisecondsCoarse());
}

// Standard errors that are not worth a line, and those that are only information (errno values
// of the conditions the platform's codes name).
bool isStandardSystemError(int Code)
{
    switch (Code) {
    case ENOENT:
    case EACCES:
    case EBADF:
    case ENOMEM:
    case EINVAL:
    case EEXIST:
    case EINPROGRESS:
    case ENOTTY:
    case ESPIPE:
    case ENOSYS:
    case EAGAIN:
    case EINTR:
        return true;
    default:
        return false;
    }
}

bool isInfoSystemError(int Code)
{
    switch (Code) {
    case EBUSY:
    case ETXTBSY:
    case ECONNABORTED:
    case ECONNRESET:
    case EPIPE:
        return true;
    default:
        return false;
    }
}

// The kept copy is the field as it is now: a field changed since has a new buffer.
bool sameText(const QString &Kept, const QString &Now)
{
    return Kept.data_ptr().data() == Now.data_ptr().data() && Kept.size() == Now.size();
}

// A relative folder of a log setting is taken relative to the program folder.
QString absoluteFolder(const QString &Dir)
{
    if (Dir.isEmpty() || isAbsolutePath(Dir))
        return Dir;
    return AppDir() + Dir;
}

} // namespace

// ---- The write timer

// Lives on the application's thread; its ticks run the log's timer step there. The log is
// detached under the lock before it goes away.
struct TLogQZ::WriteTimer
{
    // Guards log against the log's destruction; never taken under the logging lock.
    std::mutex lock;
    TLogQZ *log = nullptr;
    // Touched on the application's thread only.
    QPointer<QTimer> timer;
    std::atomic<bool> startQueued{false};
};

// ---- TLogQZ

TLogQZ::TLogQZ()
    : fCFLogFile(std::make_unique<TCachedFileWithBak>()),
      fCFLogFileF(std::make_unique<TCachedFileWithBak>()),
      fCFLogFileFCached(std::make_unique<TCachedFileWithBak>()),
      fCFLogFileErr(std::make_unique<TCachedFileWithBak>()),
      fWriteTimer(std::make_shared<WriteTimer>())
{
    fWriteTimer->log = this;
    for (TCachedFileWithBak *file :
         {fCFLogFile.get(), fCFLogFileF.get(), fCFLogFileFCached.get(), fCFLogFileErr.get()})
        file->SetBakSize(cLogBakSize);

    const TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    LogDateTimeFormatFile =
        defaultOr(defaults.DefaultLogDateTimeFormatFile, u"YYYYMMDD HHNNSS ZZZ");
    LogDeltaTimeFormatFile = defaultOr(defaults.DefaultLogDeltaTimeFormatFile, u"%.5d");
    LogDateTimeFormatDisplay = defaultOr(defaults.DefaultLogDateTimeFormatDisplay, u"HHNNSS ZZZ");
    LogDeltaTimeFormatDisplay = defaultOr(defaults.DefaultLogDeltaTimeFormatDisplay, u"%.5d");
    LogDateTimeSeparDisplay = defaultOr(defaults.DefaultLogDateTimeSeparDisplay, u" ");
    LogDateTimeSeparFile = defaultOr(defaults.DefaultLogDateTimeSeparFile, u" ");
    LogDeltaSeparDisplay = defaultOr(defaults.DefaultLogDeltaSeparDisplay, u" ");
    LogDeltaSeparFile = defaultOr(defaults.DefaultLogDeltaSeparFile, u" ");
    LogPrefixNameOptions = defaults.DefLogPrefixNameOptions;
    fDisplayLogLines = defaults.DefaultDisplayLogLines;

    const QString appName = AppNameNoExt();
    fLogJustFileNameNoSuffix = (appName.isEmpty() ? u"Tessmar"_s : appName) + u".log"_s;
    fLogJustFileName = fLogJustFileNameNoSuffix;

    const TDateTime now = Now();
    LastDisplayDT = now;
    fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
    fErrFileLastWriteDT = now;

    const QString timePart = FormatDateTime(LogDateTimeFormatDisplay, now);
    const QString deltaPart = SafeFormat(LogDeltaTimeFormatDisplay, {0});
    fDisplayTextWidth = ConsoleWidth(80) - int(timePart.size() + deltaPart.size() +
                                               2 * LogDateTimeSeparDisplay.size());
}

TLogQZ::~TLogQZ()
{
    try {
        if (!fDone && fDoDeleteLogsOnDestroy)
            AutoDeleteLogs();
        {
            std::lock_guard lock(fWriteTimer->lock);
            fWriteTimer->log = nullptr;
        }
        // Elsewhere the timer stays with the application and finds no log at its next tick.
        if (IsApplicationThread())
            delete fWriteTimer->timer.data();
        WriteNowAll();
    } catch (...) {
    }
}

void TLogQZ::Done(bool aDoDeleteLogsOnDestroy)
{
    fDoDeleteLogsOnDestroy = aDoDeleteLogsOnDestroy;
    AutoDeleteLogs();
    fDone = true;
    WriteNowAndStopTimer();
}

// ---- Writing lines

void TLogQZ::Log(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    LogProcBase(cLogLevelNormal, Sender, ErrNr, What);
}

void TLogQZ::LogP(ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    LogProcBase(cLogLevelParanoic, Sender, ErrNr, What);
}

void TLogQZ::LogException(ObjectRef Sender, const std::exception &e, QStringView fText,
                          int32_t fErrCode)
{
    QString text = fText.toString();
    if (!TrimView(text).isEmpty())
        text += u' ';
    text += ExceptionText({}, e);
    Log(Sender, fErrCode, text);
}

void TLogQZ::LogProcBase(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay,
                         ObjectRef Sender, int32_t ErrNr, QStringView What, TLogBaseOpts lbo)
{
    LogLineNamed(LogLevel, fWriteToFile, fWriteToDisplay, Sender, nullptr, ErrNr, What, lbo);
}

TLogSenderName TLogQZ::SenderName(ObjectRef Sender)
{
    QString name;
    if (!Sender.isNull()) {
        try {
            name = ObjectLogName(Sender, LogPrefixNameOptions);
        } catch (...) {
            name.clear();
        }
    }
    return {Sender, name.isEmpty() ? QString() : name + u':', this};
}

void TLogQZ::LogForcedAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView What)
{
    // The event names each line itself.
    const bool named = Sender.Taker == this && !OnGetLogPrefix;
    LogLineNamed(cLogLevelNormal, true, ShouldDisplay(cLogLevelNormal, ErrNr), Sender.Sender,
                 named ? &Sender.Prefix : nullptr, ErrNr, What, {});
}

void TLogQZ::LogForcedLineAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView Line)
{
    const bool named = Sender.Taker == this && !OnGetLogPrefix;
    LogLineNamed(cLogLevelNormal, true, ShouldDisplay(cLogLevelNormal, ErrNr), Sender.Sender,
                 named ? &Sender.Prefix : nullptr, ErrNr, Line.sliced(Sender.Prefix.size()), {},
                 named);
}

namespace {

// Whether Prefix followed by What shows no secret; Before: Prefix stands right before What, and
// the two are searched where they are.
bool prefixWhatFree(QStringView Prefix, QStringView What, bool Before)
{
    if (Before)
        return !ShowsLogSecret(
            QStringView(What.data() - Prefix.size(), Prefix.size() + What.size()));
    ScratchText scratch;
    QString &line = scratch.text();
    line.resize(Prefix.size() + What.size());
    ShortCopy(line.data(), Prefix.data(), size_t(Prefix.size()) * sizeof(QChar));
    ShortCopy(line.data() + Prefix.size(), What.data(), size_t(What.size()) * sizeof(QChar));
    return !ShowsLogSecret(line);
}

} // namespace

void TLogQZ::LogLineNamed(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay,
                          ObjectRef Sender, const QString *NamePrefix, int32_t ErrNr,
                          QStringView What, TLogBaseOpts lbo, bool PrefixBefore)
{
    const KeepLastError keepLastError;
    try {
        if (ErrNr >= 0 && ErrNr <= 1 && !fWriteToFile && !fWriteToDisplay &&
            LogToRingOnly(What, keepLastError.saved()))
            return;
        const int32_t code = ErrNr < 0 ? 0 : ErrNr;
        // Codes up to cErrCodeInfo are information (most lines), as IsInfoCode says too.
        const bool saveToReg =
            (ErrNr == -1 || (code > cErrCodeInfo && !IsInfoCode(code))) && !savingLastLogToReg;
        // The prefix: a line without a code takes the sender's name as it is. Texts made here
        // are made only when needed (most lines take none).
        std::optional<QString> madePrefix;
        const QString *prefix = nullptr;
        const auto makePrefix = [&] {
            if (NamePrefix && code <= 0)
                prefix = NamePrefix;
            else
                prefix = &madePrefix.emplace(NamePrefix ? CodePrefix(code, *NamePrefix)
                                                        : GetLogLinePrefix(Sender, code));
        };
        // A named line for the file is searched for secrets once, with its prefix: a text that
        // its line shows free is free itself.
        bool lineFree = false;
        if (NamePrefix && fWriteToFile && ErrNr < 2 && HasLogSecrets()) {
            makePrefix();
            lineFree = prefixWhatFree(*prefix, What, PrefixBefore && prefix == NamePrefix);
        }
        // A line for the file that shows no secret, seen by no event before the ring takes it,
        // leaves its raw text as LastLogString with the ring's line, under one take of the lock.
        RawKeptWithRing raw{What, lineFree};
        const bool keepWithRing = fWriteToFile && !fWriteToDisplay && !saveToReg && ErrNr >= 0 &&
                                  ErrNr < 2 && !OnRawLog && !OnLogToFile && LastLogLinesCount > 0 &&
                                  (lineFree || !HasLogSecrets());
        bool whatFree = true;
        std::optional<QString> kept;
        QStringView what =
            keepWithRing ? What : KeepLastLogString(What, whatFree, lineFree, kept.emplace());
        // Where the ring did not take it, the text is kept as it is without the ring.
        const auto keepUnlessKept = [&] {
            if (keepWithRing && !raw.Kept)
                KeepLastLogString(What, whatFree, lineFree, kept.emplace());
        };
        if (!saveToReg && !LineGoesAnywhere(fWriteToFile, fWriteToDisplay, code)) {
            keepUnlessKept();
            if (!(fLogOptions & loLogGetLastErrorDisabled)) {
                errno = keepLastError.saved();
                if (newSystemError(keepLastError.saved()))
                    LogSystemLastError(false, false, true, {});
            }
            TouchLogFileLastWrite();
            return;
        }
        // Codes below 2 leave the text as it is.
        if (!(lbo & lboNoPrepareErr) && ErrNr >= 2) {
            what = kept.emplace(ComposeErrorText(ErrNr, what));
            whatFree = false;
        }
        // A line with a code keeps it in the ring and the error log, also with no display.
        if (!prefix && (fWriteToFile || fWriteToDisplay || code > 0))
            makePrefix();
        if (!prefix)
            prefix = &madePrefix.emplace();
        if (!(fLogOptions & loLogGetLastErrorDisabled)) {
            errno = keepLastError.saved();
            if (newSystemError(keepLastError.saved()))
                LogSystemLastError(fWriteToFile, fWriteToDisplay, true, {});
        }
        const detail::LogLineFree free = lineFree   ? detail::LogLineFree::PrefixWhat
                                         : whatFree ? detail::LogLineFree::What
                                                    : detail::LogLineFree::None;
        LogWriteCore(Sender, LogLevel, code, what, *prefix, fWriteToDisplay, fWriteToFile, free,
                     keepWithRing ? &raw : nullptr);
        keepUnlessKept();

        if (saveToReg) {
            savingLastLogToReg = true;
            QString regText = what.toString();
            regText.replace(u"<br>"_s, u"\r\n"_s, Qt::CaseInsensitive);
            SaveLastLogToReg(regText);
            savingLastLogToReg = false;
        }
    } catch (...) {
        savingLastLogToReg = false;
    }
}

// An information line (code 0 or 1) that only the ring of recent lines takes, as the full
// path would keep it, under one take of each lock; false when the line needs the full path.
bool TLogQZ::LogToRingOnly(QStringView What, int SavedError)
{
    const TLogOptions options = fLogOptions;
    if (OnRawLog || LastLogLinesCount <= 0 || (options & loWriteToFileDisabled) || !Enabled() ||
        HasLogSecrets())
        return false;
    if (!(options & loLogGetLastErrorDisabled)) {
        errno = SavedError;
        if (newSystemError(SavedError))
            LogSystemLastError(false, false, true, {});
    }
    // Only the ring's lock: the writing chain that matters is this thread's own.
    std::lock_guard lines(fLastLogLinesCritSect);
    // A line from inside the writing chain (an event handler) is kept, not written.
    if (threadLogWritingDepth > 0 || !Enabled()) {
        KeepLastLogStringLocked(What);
        return true;
    }
    const TDateTime now = Now();
    // The ring's copy of the text serves as the last raw text too (no secrets to mask here).
    if (const QString *kept =
            AddRingLineLocked(What, {}, now - fLogFileLastWriteDT.load(std::memory_order_relaxed),
                              now - fLogDeltaTime))
        LastLogString = *kept;
    else
        KeepLastLogStringLocked(What);
    if (fLogToFileLevel == 0)
        fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
    return true;
}

namespace {

// Whether Part lies (partly) in Text's buffer.
bool viewsInto(QStringView Part, const QString &Text)
{
    const auto own = quintptr(Text.constData());
    const auto part = quintptr(Part.data());
    return part < own + quintptr(Text.size()) * sizeof(QChar) &&
           own < part + quintptr(Part.size()) * sizeof(QChar);
}

} // namespace

// The raw text, masked, as LastLogString; its buffer is reused, so a line that goes nowhere
// allocates nothing. Answers the text for the line: What itself when it showed no secret (Free),
// else the masked text, shared into Kept; so also a What that was a part of LastLogString, whose
// buffer it leaves.
QStringView TLogQZ::KeepLastLogString(QStringView What, bool &Free, bool KnownFree, QString &Kept)
{
    std::lock_guard lock(fLastLogLinesCritSect);
    const bool own = viewsInto(What, LastLogString);
    Free = KeepLastLogStringLocked(What, KnownFree);
    if (Free && !own)
        return What;
    Kept = LastLogString;
    return Kept;
}

bool TLogQZ::KeepLastLogStringLocked(QStringView What, bool KnownFree)
{
    if (viewsInto(What, LastLogString)) {
        LastLogString = What.toString(); // a part of the text itself
    } else {
        SetLogTextSize(LastLogString, What.size());
        ShortCopy(LastLogString.data(), What.data(), size_t(What.size()) * sizeof(QChar));
    }
    if (KnownFree || !ShowsLogSecret(LastLogString))
        return true;
    MaskLogSecrets(LastLogString);
    return false;
}

// Whether the line reaches a file, the display, an event, the ring or the error log. Every line
// asks: put in its callers.
Q_ALWAYS_INLINE bool TLogQZ::LineGoesAnywhere(bool fWriteToFile, bool fWriteToDisplay,
                                              int32_t Code) const
{
    if (!Enabled())
        return false;
    if (fWriteToFile || fWriteToDisplay || OnRawLog)
        return true;
    const TLogOptions options = fLogOptions;
    if (options & loWriteToFileDisabled)
        return false;
    return LastLogLinesCount > 0 || ((options & loWriteErrFiles) && IsErrLogCode(Code));
}

// A line that goes nowhere still restarts the log file's delta while the log is off.
void TLogQZ::TouchLogFileLastWrite()
{
    if (fLogToFileLevel != 0 || (fLogOptions & loWriteToFileDisabled) || !Enabled())
        return;
    std::lock_guard lock(fLoggingCritSect);
    if (fLogWritingInt == 0)
        fLogFileLastWriteDT.store(Now(), std::memory_order_relaxed);
}

void TLogQZ::LogProcBase(uint8_t LogLevel, bool fWriteToFile, ObjectRef Sender, int32_t ErrNr,
                         QStringView What, TLogBaseOpts lbo)
{
    LogProcBase(LogLevel, fWriteToFile, ShouldDisplay(LogLevel, ErrNr), Sender, ErrNr, What, lbo);
}

void TLogQZ::LogProcBase(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What,
                         TLogBaseOpts lbo)
{
    LogProcBase(LogLevel, fLogToFileLevel >= LogLevel, ShouldDisplay(LogLevel, ErrNr), Sender,
                ErrNr, What, lbo);
}

void TLogQZ::LogProcBaseNoDSP(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What)
{
    LogProcBase(LogLevel, fLogToFileLevel >= LogLevel, false, Sender, ErrNr, What);
}

void TLogQZ::LogGetLastError(uint8_t LogLevel, QStringView fErrorTextPrefix, bool fSkipStandard)
{
    const KeepLastError keepLastError;
    lastReportedSystemError = 0; // asked for explicitly: report even a repeated error
    LogSystemLastError(fLogToFileLevel >= LogLevel, ShouldDisplay(LogLevel, keepLastError.saved()),
                       fSkipStandard, fErrorTextPrefix);
}

void TLogQZ::LogSystemLastError(bool fWriteToFile, bool fWriteToDisplay, bool fSkipStandard,
                                QStringView Extra)
{
    const int systemCode = errno;
    if (systemCode == 0 || systemCode == lastReportedSystemError) {
        lastReportedSystemError = systemCode;
        return;
    }
    lastReportedSystemError = systemCode;
    if (fSkipStandard && isStandardSystemError(systemCode))
        return;
    const bool info = isInfoSystemError(systemCode);
    const QString prefix = (info ? u"GetLastInfo:["_s : u"GetLastError:["_s) +
                           QString::number(systemCode) + u"]:"_s + Extra.toString();
    QString text = SysErrorText(systemCode);
    MaskLogSecrets(text);
    LogWriteCore(nullptr, cLogLevelNormal, info ? 0 : systemCode, text, prefix, fWriteToDisplay,
                 fWriteToFile);
}

// Every line passes here: put in its callers.
Q_ALWAYS_INLINE void TLogQZ::LogWriteCore(ObjectRef Sender, uint8_t LogLevel, int32_t Code,
                                          QStringView What, const QString &Prefix,
                                          bool fWriteToDisplay, bool fWriteToFile,
                                          detail::LogLineFree Free, RawKeptWithRing *Raw)
{
    if (!Enabled())
        return;
    std::lock_guard lock(fLoggingCritSect);
    if (fLogWritingInt > 0)
        return; // a line written from inside the writing chain (an event handler)
    const WritingChain chain(fLogWritingInt);
    try {
        if (OnRawLog)
            OnRawLog(Sender, LogLevel, fWriteToFile, fWriteToDisplay, Code, Prefix,
                     What.toString());
        if (fWriteToDisplay)
            WriteToDisplay(Sender, Code, What, Prefix);
        if (!(fLogOptions & loWriteToFileDisabled))
            WriteToLogFiles(Sender, fWriteToFile, Code, What, Prefix, Free, Raw);
    } catch (...) {
    }
}

void TLogQZ::WriteToDisplay(ObjectRef Sender, int32_t Code, QStringView What, const QString &Prefix)
{
    const TDateTime now = Now();
    const QString line = FormatDisplayLine(What, Prefix, now - LastDisplayDT, now - fLogDeltaTime);
    ConsoleWriteLn(line, Code);
    LastDisplayDT = now;
    if (OnLogToDisplay)
        OnLogToDisplay(Sender, Code, line);
    AddToLogStringsLink(line);
}

void TLogQZ::AddToLogStringsLink(const QString &Line)
{
    std::lock_guard lock(fLogStringsLinkCritSect);
    if (!fLogStringsLink || fLogStringsLinkUpdateDisabled)
        return;
    try {
        const int count = fLogStringsLink->Count();
        if (count >= LogStringsMaxLInes) {
            if (LogStringsMaxLInes <= cSmallDisplayListLimit) {
                fLogStringsLink->Clear();
            } else {
                for (int i = count - cDisplayLinesKeptOnCut; i > 0; --i)
                    fLogStringsLink->Delete(0);
            }
        }
        fLogStringsLink->Add(Line);
    } catch (...) {
        fLogStringsLink = nullptr;
    }
}

// Every file line passes here, from one caller in this file: put in that caller.
Q_ALWAYS_INLINE void TLogQZ::WriteToLogFiles(ObjectRef Sender, bool fWriteToFile, int32_t Code,
                                             QStringView What, const QString &Prefix,
                                             detail::LogLineFree Free, RawKeptWithRing *Raw)
{
    // One reading of the clock for the line: its time, the file's last write and the deadline.
    const TClockReading clock = ReadClock();
    const TDateTime now = clock.Local;
    const TDateTime time = now - fLogDeltaTime;
    const TDateTime delta = now - fLogFileLastWriteDT.load(std::memory_order_relaxed);

    if (fWriteToFile) {
        // One buffer for every line, under the logging lock: its room is kept.
        QString &line = fFileLine;
        detail::formatLogFileLineInto(line, FileLineFormatLocked(), What, Prefix, true,
                                      HasLogSecrets(), Free, delta, time);
        fCFLogFile->WriteLnCached(line, Code > 0, clock.UtcMs);
        // Once the file's cache has the line, the ring takes its buffer: no copy, unless the
        // event still reads the line.
        const bool event = bool(OnLogToFile);
        if (event)
            AddLastLogLine(line);
        else
            AddLastLogLineTaking(line, Raw);
        fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
        if (fLogCacheSize > 0)
            ScheduleLogWrite();
        if (event)
            OnLogToFile(Sender, Code, line);
    } else {
        AddLastLogLine(What, Prefix, delta, time);
        if (fLogToFileLevel == 0)
            fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
    }

    // Codes up to cErrCodeInfo are information, which the error log never takes.
    if (!(fLogOptions & loWriteErrFiles) || Code <= cErrCodeInfo || !IsErrLogCode(Code))
        return;
    if (!fWriteToFile && LastLogLinesCount > 0) {
        QStringList ring;
        {
            std::lock_guard lock(fLastLogLinesCritSect);
            ring = fLastLogLines.take();
        }
        fCFLogFile->WriteLnCached(u"...LastLinesOnly\r\n"_s + ring.join(u"\r\n"_s), true);
    }
    if (!IsNoErrFileCode(Code)) {
        fCFLogFileErr->WriteLnCached(FormatFileLine(What, Prefix, true, 0, time), true);
        fErrFileLastWriteDT = now;
    }
}

void TLogQZ::AddLastLogLine(const QString &Line)
{
    if (LastLogLinesCount <= 0)
        return;
    std::lock_guard lock(fLastLogLinesCritSect);
    fLastLogLines.add(Line, LastLogLinesCount);
}

// Every file line passes here, from one caller in this file: put in that caller.
Q_ALWAYS_INLINE void TLogQZ::AddLastLogLineTaking(QString &Line, RawKeptWithRing *Raw)
{
    if (LastLogLinesCount <= 0)
        return;
    std::lock_guard lock(fLastLogLinesCritSect);
    if (Raw) {
        KeepLastLogStringLocked(Raw->What, Raw->KnownFree);
        Raw->Kept = true;
    }
    fLastLogLines.addTaking(Line, LastLogLinesCount);
}

void TLogQZ::AddLastLogLine(QStringView What, QStringView Prefix, TDateTime Delta, TDateTime Time)
{
    if (LastLogLinesCount <= 0)
        return;
    // Secrets and settings-dependent patterns are applied now, as the line is logged.
    if (HasLogSecrets()) {
        AddLastLogLine(FormatFileLine(What, Prefix, true, Delta, Time));
        return;
    }
    std::lock_guard lock(fLastLogLinesCritSect);
    AddRingLineLocked(What, Prefix, Delta, Time);
}

const QString *TLogQZ::AddRingLineLocked(QStringView What, QStringView Prefix, TDateTime Delta,
                                         TDateTime Time)
{
    const TLogOptions options = fLogOptions;
    // The shared format holds copies of the fields.
    if (!fRingFormat || !sameText(fRingFormat->DateTimeFormat, LogDateTimeFormatFile) ||
        !sameText(fRingFormat->DeltaTimeFormat, LogDeltaTimeFormatFile) ||
        !sameText(fRingFormat->DeltaSepar, LogDeltaSeparFile) ||
        !sameText(fRingFormat->DateTimeSepar, LogDateTimeSeparFile) ||
        fRingFormat->DecodeHexTxt != options.testFlag(loLogDecodeHexTxt)) {
        fRingFormat = std::make_shared<const detail::LogFileLineFormat>(CurrentFileLineFormat());
        fRingFormatStable = fRingFormat->Stable();
    }
    if (!fRingFormatStable) {
        fLastLogLines.add(FormatFileLine(What, Prefix, true, Delta, Time), LastLogLinesCount);
        return nullptr;
    }
    return &fLastLogLines.add(fRingFormat, What, Prefix, Delta, Time, LastLogLinesCount);
}

bool TLogQZ::LogUserCachedFileRaw(TCachedFileWithBak &fCachedFile, ObjectRef Sender, int32_t ErrNr,
                                  QStringView What, bool fTextToHexBadChars)
{
    std::lock_guard lock(fLoggingCritSect);
    const WritingChain chain(fLogWritingInt);
    try {
        const KeepLastError keepLastError;
        const int32_t code = ErrNr < 0 ? 0 : ErrNr;
        const TDateTime now = Now();
        const TDateTime last = fCachedFile.LastWriteDT();
        const QString line =
            FormatFileLine(What, GetLogLinePrefix(Sender, code), fTextToHexBadChars,
                           last == 0 ? 0 : now - last, now - fLogDeltaTime);
        const bool ok = fCachedFile.WriteLnCached(line, false);
        if (!fCachedFile.IsCacheEmpty())
            ScheduleLogWrite();
        return ok;
    } catch (...) {
        return false;
    }
}

bool TLogQZ::LogUserFile(QStringView fFileName, ObjectRef Sender, int32_t ErrNr, QStringView What,
                         bool fTextToHexBadChars, bool fWriteCached)
{
    std::lock_guard lock(fLoggingCritSect);
    const QString name = fFileName.isEmpty() ? LogFileNameWithPath() : fFileName.toString();
    if (name.isEmpty())
        return false;
    TCachedFileWithBak &file = fWriteCached ? *fCFLogFileFCached : *fCFLogFileF;
    file.SetFileNameCached(name);
    return LogUserCachedFileRaw(file, Sender, ErrNr, What, fTextToHexBadChars);
}

// ---- Line texts

QString TLogQZ::GetLogPrefixFromSender(ObjectRef Sender)
{
    if (Sender.isNull())
        return {};
    try {
        QString name;
        if (OnGetLogPrefix)
            name = OnGetLogPrefix(Sender);
        if (name.isEmpty())
            name = ObjectLogName(Sender, LogPrefixNameOptions);
        return name;
    } catch (...) {
        return {};
    }
}

QString TLogQZ::GetLogLinePrefix(ObjectRef Sender, int32_t Code)
{
    return CodePrefix(Code, NamePrefix(GetLogPrefixFromSender(Sender)));
}

QString TLogQZ::CodePrefix(int32_t Code, const QString &NamePart)
{
    if (Code <= 0)
        return NamePart;
    return (IsInfoCode(Code) ? u"EInfo:["_s : u"Error:["_s) + FormatErrCode(Code, false, false) +
           u"]:"_s + NamePart;
}

// Most lines of a run come from one sender: its prefix is made once, not for every line.
QString TLogQZ::NamePrefix(const QString &Name)
{
    if (Name.isEmpty())
        return {};
    std::lock_guard lock(fLastPrefixCritSect);
    if (Name != fLastPrefixName) {
        fLastPrefixName = Name;
        fLastPrefix = Name + u':';
    }
    return fLastPrefix;
}

QString TLogQZ::GetLogTextWithPrefixFile(QStringView What, bool fSetLastLogTime)
{
    std::lock_guard lock(fLoggingCritSect);
    const TDateTime now = Now();
    const QString line =
        FormatFileLine(What, {}, true, now - fLogFileLastWriteDT.load(std::memory_order_relaxed),
                       now - fLogDeltaTime);
    if (fSetLastLogTime)
        fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
    return line;
}

QString TLogQZ::GetLogTextWithPrefixDisplay(QStringView What, bool fSetLastLogTime)
{
    std::lock_guard lock(fLoggingCritSect);
    const TDateTime now = Now();
    const QString line = FormatDisplayLine(What, {}, now - LastDisplayDT, now - fLogDeltaTime);
    if (fSetLastLogTime)
        LastDisplayDT = now;
    return line;
}

QString TLogQZ::GetLogTextWithPrefixUser(ObjectRef Sender, int32_t ErrNr, QStringView What,
                                         TDateTime &fLastLogTime)
{
    const TDateTime now = Now();
    const int32_t code = ErrNr < 0 ? 0 : ErrNr;
    const QString line = FormatFileLine(What, GetLogLinePrefix(Sender, code), true,
                                        now - fLastLogTime, now - fLogDeltaTime);
    fLastLogTime = now;
    return line;
}

QString TLogQZ::FormatFileLine(QStringView What, QStringView Prefix, bool fEncode, TDateTime Delta,
                               TDateTime Time) const
{
    return detail::formatLogFileLine(CurrentFileLineFormat(), What, Prefix, fEncode,
                                     HasLogSecrets(), Delta, Time);
}

// Every file line passes here, from one caller in this file: put in that caller.
Q_ALWAYS_INLINE const detail::LogFileLineFormat &TLogQZ::FileLineFormatLocked()
{
    detail::LogFileLineFormat &format = fFileLineFormat;
    if (!sameText(format.DateTimeFormat, LogDateTimeFormatFile) ||
        !sameText(format.DeltaTimeFormat, LogDeltaTimeFormatFile) ||
        !sameText(format.DeltaSepar, LogDeltaSeparFile) ||
        !sameText(format.DateTimeSepar, LogDateTimeSeparFile) ||
        format.DecodeHexTxt != fLogOptions.testFlag(loLogDecodeHexTxt))
        format = CurrentFileLineFormat();
    return format;
}

detail::LogFileLineFormat TLogQZ::CurrentFileLineFormat() const
{
    detail::LogFileLineFormat format;
    format.DateTimeFormat = LogDateTimeFormatFile;
    format.DeltaTimeFormat = LogDeltaTimeFormatFile;
    format.DeltaSepar = LogDeltaSeparFile;
    format.DateTimeSepar = LogDateTimeSeparFile;
    format.DecodeHexTxt = fLogOptions.testFlag(loLogDecodeHexTxt);
    format.settle();
    return format;
}

QString TLogQZ::FormatDisplayLine(QStringView What, QStringView Prefix, TDateTime Delta,
                                  TDateTime Time) const
{
    QString line;
    if (!LogDateTimeFormatDisplay.isEmpty())
        line += FormatDateTime(LogDateTimeFormatDisplay, Time) + LogDateTimeSeparDisplay;
    if (!LogDeltaTimeFormatDisplay.isEmpty())
        line += SafeFormat(LogDeltaTimeFormatDisplay, {qint64(detail::logDeltaMs(Delta))}) +
                LogDateTimeSeparDisplay;
    detail::LogTextOptions options;
    options.setFlag(detail::LogTextOption::DecodeHex, fLogOptions.testFlag(loLogDecodeHexTxt));
    options.setFlag(detail::LogTextOption::Mask, HasLogSecrets());
    QString tail = Prefix.toString();
    detail::appendLogLineText(tail, What, cDisplayLineMaxChars, options);
    MaskLogSecrets(tail);
    return line + tail;
}

bool TLogQZ::ShouldDisplay(uint8_t LogLevel, int32_t ErrNr) const
{
    bool display = false;
    const bool low = LogLevel < cLogLevelNoDisplay;
    switch (fDisplayLogLines.load()) {
    case dllNever:
        break;
    case dllAlways:
        display = low;
        break;
    case dllAlwaysNoInit:
        display = low && LogInitInitialized;
        break;
    case dllIfLogToFile:
        display = low && fLogToFileLevel > 0;
        break;
    case dllIfIsConsole:
        display = low && runsAsConsole();
        break;
    case dllErrorsOnly:
        display = !IsInfoCode(ErrNr);
        break;
    }
    if (display && (fLogOptions & loLogStringsNoDisplay)) {
        std::lock_guard lock(fLogStringsLinkCritSect);
        if (fLogStringsLink)
            display = false;
    }
    return display;
}

bool TLogQZ::WantsLine(uint8_t LogLevel, int32_t ErrNr) const
{
    const int32_t code = ErrNr < 0 ? 0 : ErrNr;
    return ErrNr == -1 || !IsInfoCode(code) ||
           LineGoesAnywhere(fLogToFileLevel >= LogLevel, ShouldDisplay(LogLevel, ErrNr), code);
}

// ---- Files and caches

bool TLogQZ::IsLogCacheEmpty() const
{
    return fCFLogFile->IsCacheEmpty() && fCFLogFileF->IsCacheEmpty() &&
           fCFLogFileFCached->IsCacheEmpty() && fCFLogFileErr->IsCacheEmpty();
}

void TLogQZ::WriteNowAll()
{
    const KeepLastError keepLastError;
    if (IsLogCacheEmpty())
        return;
    WithFiles([this] {
        for (TCachedFileWithBak *file :
             {fCFLogFile.get(), fCFLogFileF.get(), fCFLogFileFCached.get(), fCFLogFileErr.get()})
            file->WriteCached({}, true);
    });
}

bool TLogQZ::WriteNowAllWithoutWaiting()
{
    std::unique_lock lock(fLoggingCritSect, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    const WritingChain chain(fLogWritingInt);
    bool taken = true;
    try {
        for (TCachedFileWithBak *file :
             {fCFLogFile.get(), fCFLogFileF.get(), fCFLogFileFCached.get(), fCFLogFileErr.get()})
            taken = file->FlushWithoutWaiting() && taken;
    } catch (...) {
    }
    return taken;
}

// The cached files may log (a folder that cannot be made): the logging lock is taken first,
// as on the writing chain, and such lines are dropped instead of re-entering.
void TLogQZ::WithFiles(const std::function<void()> &Action)
{
    std::lock_guard lock(fLoggingCritSect);
    const WritingChain chain(fLogWritingInt);
    try {
        Action();
    } catch (...) {
    }
}

void TLogQZ::ScheduleLogWrite()
{
    if (IsLogCacheEmpty())
        return;
    const uint32_t interval = fWriteTimeInterval;
    const uint32_t now = tick32();
    const uint32_t deadline = fWriteOnTicks;
    if (interval == 0 || (deadline != 0 && int32_t(now - deadline) > 0)) {
        WriteNowAndStopTimer();
        return;
    }
    // A deadline is set only together with starting the timer, and cleared when it stops: a
    // busy run's lines do not ask the timer again.
    if (deadline != 0)
        return;
    fWriteOnTicks = (now + interval) | 1; // 0 means "no deadline"
    StartWriteTimer();
}

void TLogQZ::WriteNowAndStopTimer()
{
    fWriteOnTicks = 0;
    StopWriteTimer();
    WriteNowAll();
}

void TLogQZ::WriteTimerStep()
{
    const uint32_t deadline = fWriteOnTicks;
    if (deadline == 0 || int32_t(tick32() - deadline) > 0)
        WriteNowAndStopTimer();
}

void TLogQZ::StartWriteTimer()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return; // no event loop: written on size, on a later line past the deadline, at exit
    if (!IsApplicationThread()) {
        if (fWriteTimer->startQueued.exchange(true))
            return;
        std::weak_ptr<WriteTimer> weak = fWriteTimer;
        QMetaObject::invokeMethod(
            app,
            [weak] {
                const std::shared_ptr<WriteTimer> timer = weak.lock();
                if (!timer)
                    return;
                std::lock_guard lock(timer->lock);
                timer->startQueued = false;
                if (timer->log)
                    timer->log->StartWriteTimer();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!fWriteTimer->timer) {
        auto *timer = new QTimer(app);
        std::weak_ptr<WriteTimer> weak = fWriteTimer;
        QObject::connect(timer, &QTimer::timeout, timer, [weak] {
            const std::shared_ptr<WriteTimer> writeTimer = weak.lock();
            if (!writeTimer)
                return;
            std::lock_guard lock(writeTimer->lock);
            if (writeTimer->log)
                writeTimer->log->WriteTimerStep();
        });
        fWriteTimer->timer = timer;
    }
    QTimer *timer = fWriteTimer->timer;
    // Setting the interval restarts a running timer: not on every line.
    const int interval = int(std::max<uint32_t>(fWriteTimeInterval, 1));
    if (timer->interval() != interval)
        timer->setInterval(interval);
    if (!timer->isActive())
        timer->start();
}

// Off the application's thread the timer stops itself at its next step.
void TLogQZ::StopWriteTimer()
{
    if (IsApplicationThread() && fWriteTimer->timer)
        fWriteTimer->timer->stop();
}

void TLogQZ::ClearLog()
{
    WithFiles([this] { fCFLogFile->DeleteFileAndClearCache(); });
}

void TLogQZ::ClearErrLog()
{
    WithFiles([this] { fCFLogFileErr->DeleteFileAndClearCache(); });
}

void TLogQZ::ClearBothLog()
{
    ClearLog();
    ClearErrLog();
}

void TLogQZ::BakNow(bool fUseCopyToBak)
{
    LogP(nullptr, 0, fUseCopyToBak ? u"LogBakNow, UseCopyToBak" : u"LogBakNow");
    WithFiles([this, fUseCopyToBak] {
        fCFLogFile->BakNow(fUseCopyToBak);
        fCFLogFileF->BakNow(fUseCopyToBak);
        fCFLogFileErr->BakNow(fUseCopyToBak);
    });
}

void TLogQZ::DeleteByMasks(QStringView Dir, const QStringList &Masks, int32_t Days, int &Count)
{
    if (Dir.isEmpty())
        return;
    const QString age = Days < 0 ? QString() : u"DB;"_s + QString::number(Days);
    for (const QString &mask : Masks) {
        int count = 0;
        DeleteFilesByDateExpr(
            Dir, mask, false, false, count, age, {},
            [this](const QString &Text) { LogP(nullptr, 0, Text); }, false, u"Dir ");
        Count += count;
    }
}

namespace {

// A backup folder of the program's own naming is cleaned only when it is a real folder: through
// a link another user planted, files of the folder it names would go.
QString ownBakDirToClean(const QString &Dir)
{
    return notOwnFolderText(Dir).isEmpty() ? Dir : QString();
}

// The folder above the parts of the program's own log folder Dir that the program names itself,
// and those parts: the program folder and "Data/Log/" while the user-data folder is its own
// Data/, else the user-data folder and "Log/"; a folder outside both has no such part.
void ownLogFolderParts(const QString &Dir, QString &Base, QString &Below)
{
    const QString app = NormalizeDirPath(AppDir());
    const QString usr = NormalizeDirPath(UsrDatDir());
    const QString appData = NormalizeDirPath(app + DataSubDirName());
    Base = Dir;
    if (!usr.isEmpty() && usr == appData && Dir.startsWith(appData))
        Base = app;
    else if (!usr.isEmpty() && Dir.startsWith(usr))
        Base = usr;
    Below = Dir.mid(Base.size());
}

// The program's own log folder held open while it is cleaned, reached from the folder above its
// own parts without following a link: a folder put in its name's place later gets nothing. A link
// or no folder on the way is said once (ReportResultFileFailure), which fails the run.
class HeldLogFolder
{
public:
    explicit HeldLogFolder(const QString &LogDir)
    {
        if (LogDir.isEmpty())
            return;
        m_dir = NormalizeDirPath(LogDir);
        QString base;
        QString below;
        ownLogFolderParts(m_dir, base, below);
        m_fd = OpenOwnFolderBelowSaid(base, below, &m_refused);
        if (m_fd >= 0)
            m_path = folderPathOfHandle(m_fd);
    }
    ~HeldLogFolder() { closeFile(m_fd); }
    HeldLogFolder(const HeldLogFolder &) = delete;
    HeldLogFolder &operator=(const HeldLogFolder &) = delete;

    // A link or no folder on the way; a missing folder is none.
    bool refused() const { return m_refused; }
    // Dir, when it is the log folder or one in it, through the handle (empty when the log
    // folder was not reached); another folder as it is.
    QString reach(const QString &Dir) const
    {
        const QString dir = Dir.isEmpty() ? QString() : NormalizeDirPath(Dir);
        if (m_dir.isEmpty() || !dir.startsWith(m_dir))
            return Dir;
        return m_path.isEmpty() ? QString() : m_path + dir.mid(m_dir.size());
    }

private:
    QString m_dir;
    QString m_path;
    int m_fd = -1;
    bool m_refused = false;
};

} // namespace

void TLogQZ::AutoDeleteLogs()
{
    const int32_t days = AutodeleteOlderThan;
    if (days <= 0)
        return;
    LogP(nullptr, 0, u"DeletelLogsOlderThan "_s + QString::number(days));
    int count = 0;
    const HeldLogFolder held(fLogDirNamedByUser ? QString() : LogDirInt());
    if (fLogDirNamedByUser) {
        DeleteNamedLogFiles(days, count);
    } else if (fLogOptions & loAutoDeleteOtherAppLogs) {
        DeleteJustLogFiles(days, {});
        DeleteByMasks(ownBakDirToClean(held.reach(LogBakDirInt())), {u"*.log"_s}, days, count);
    } else {
        const QString name = ExtractFileNameNoExt(LogJustFileName());
        const QStringList masks{name + u"*.log"_s, name + u"*.err.log"_s};
        DeleteByMasks(held.reach(LogDirInt()), masks, days, count);
        // The backups of those logs, or the backup folder would only ever grow.
        DeleteByMasks(ownBakDirToClean(held.reach(LogBakDirInt())), masks, days, count);
    }
    const TLogUnitSettings settings = LogUnitSettings();
    const QString bakDir = ownBakDirToClean(held.reach(settings.LogBakDir));
    DeleteNamedFiles(bakDir, BakFileNamesOf(settings.CommLogFileName, u"log", bakDir), days, count);
}

void TLogQZ::DeleteJustLogFiles(int32_t fLogsOlderThan, QStringView fFilePrefix)
{
    WriteNowAll();
    LogP(nullptr, 0, u"DeleteJustLogFiles "_s + QString::number(fLogsOlderThan) + u" start"_s);
    int count = 0;
    if (fLogDirNamedByUser) {
        DeleteNamedLogFiles(fLogsOlderThan, count);
    } else {
        const QString dir = LogUnitSettings().LogDir;
        const HeldLogFolder held(dir);
        DeleteByMasks(held.reach(dir), {fFilePrefix.toString() + u"*.log"_s}, fLogsOlderThan,
                      count);
    }
    LogP(nullptr, 0,
         u"Delete Log older "_s + QString::number(fLogsOlderThan) + u" days, "_s +
             QString::number(count) + u" files deleted"_s);
}

void TLogQZ::DeleteJustOtherLogFiles(int32_t fLogsOlderThan)
{
    LogP(nullptr, 0, u"DeletelOtherLogsOlderThan "_s + QString::number(fLogsOlderThan));
    // Files of other programs and of the user: only the program's own log folder is cleaned.
    if (fLogDirNamedByUser)
        return;
    int count = 0;
    const QString dir = LogUnitSettings().LogDir;
    const HeldLogFolder held(dir);
    DeleteByMasks(held.reach(dir), {u"*.err"_s, u"*.sql"_s, u"LogFiles_*.7z"_s}, fLogsOlderThan,
                  count);
}

void TLogQZ::DeleteLogsAndOtherLogs(int32_t fLogsOlderThan)
{
    DeleteJustLogFiles(fLogsOlderThan, {});
    DeleteJustOtherLogFiles(fLogsOlderThan);
}

void TLogQZ::DeleteNamedFiles(QStringView Dir, const QStringList &Names, int32_t Days, int &Count)
{
    if (Dir.isEmpty() || Names.isEmpty())
        return;
    const QString dir = IncludeTrailingPathDelimiter(Dir.toString());
    const TDateTime olderThan =
        Days < 0 ? -1 : DateExprToDateTime(u"DB;"_s + QString::number(Days), 2);
    for (const QString &name : Names) {
        if (name.isEmpty() || !DeleteFileOlderThan(dir + name, olderThan))
            continue;
        ++Count;
        LogP(nullptr, 0, u"Dir "_s + shownRunFolderName(dir + name));
    }
}

void TLogQZ::DeleteNamedLogFiles(int32_t Days, int &Count)
{
    const QString logName = LogFileNameWithPath();
    if (logName.isEmpty())
        return;
    const QString errName = ErrLogFileNameWithPath();
    DeleteNamedFiles(LogDirInt(), {ExtractFileName(logName), ExtractFileName(errName)}, Days,
                     Count);
    const QString bakDir = ownBakDirToClean(LogBakDirInt());
    for (const QString &name : {logName, errName})
        DeleteNamedFiles(bakDir, BakFileNamesOf(name, {}, bakDir), Days, Count);
}

void TLogQZ::DeleteOldBackupsOf(const TCachedFileWithBak &File)
{
    const int32_t days = AutodeleteOlderThan;
    if (days <= 0)
        return;
    const HeldLogFolder held(fLogDirNamedByUser ? QString() : LogDirInt());
    const QString bakDir = File.BakNaming() == BakDirNaming::Own
                               ? ownBakDirToClean(held.reach(File.BakDir()))
                               : File.BakDir();
    int count = 0;
    DeleteNamedFiles(bakDir, BakFileNamesOf(File.FileNameCached(), File.BakExt(), bakDir), days,
                     count);
}

QString TLogQZ::OwnLogBaseName() const
{
    std::lock_guard lock(fLoggingCritSect);
    return ExtractFileNameNoExt(fLogJustFileNameNoSuffix);
}

int TLogQZ::DeleteOwnLogFiles(bool fOtherFiles)
{
    WriteNowAll();
    const TLogUnitSettings settings = LogUnitSettings();
    const QString base = OwnLogBaseName();
    int count = 0;
    if (base.isEmpty() || settings.LogDir.isEmpty())
        return 0;
    const HeldLogFolder held(fLogDirNamedByUser ? QString() : settings.LogDir);
    const QString bakDir = ownBakDirToClean(held.reach(settings.LogBakDir));
    if (fLogDirNamedByUser) {
        DeleteNamedLogFiles(-1, count);
    } else {
        DeleteByMasks(held.reach(settings.LogDir), {base + u".log"_s, base + u".*.log"_s}, -1,
                      count);
        DeleteByMasks(bakDir, {base + u"_*.log"_s, base + u".*_*.log"_s}, -1, count);
    }
    if (fOtherFiles) {
        // Each with the extension its backups get.
        const std::pair<QString, QStringView> others[] = {{settings.CommLogFileName, u"log"},
                                                          {settings.SqlLogFileName, {}}};
        for (const auto &[file, bakExt] : others) {
            if (file.isEmpty())
                continue;
            DeleteNamedFiles(held.reach(ExtractFilePath(file)), {ExtractFileName(file)}, -1, count);
            DeleteNamedFiles(bakDir, BakFileNamesOf(file, bakExt, bakDir), -1, count);
        }
    }
    return count;
}

void TLogQZ::DisableLogTemporary()
{
    ++fLogDisableTemporaryCount;
}

void TLogQZ::EnableTemporaryDisabledLog()
{
    --fLogDisableTemporaryCount;
}

void TLogQZ::SetLogTimeToZeroNow(bool fMoveOldToBak)
{
    SetLogDeltaTime(TimeOf(Now()), fMoveOldToBak);
}

void TLogQZ::SetLogDeltaTime(TDateTime Value, bool fMoveOldToBak)
{
    LogP(nullptr, 0, u"SetLogTimeToZeroNow");
    if (fMoveOldToBak) {
        WithFiles([this] {
            fCFLogFile->BakNow(false);
            fCFLogFileErr->BakNow(false);
        });
    }
    std::lock_guard lock(fLoggingCritSect);
    fLogDeltaTime = Value;
    const TDateTime now = Now();
    fLogFileLastWriteDT.store(now, std::memory_order_relaxed);
    fErrFileLastWriteDT = now;
    LastDisplayDT = now;
}

void TLogQZ::SetLogCacheSizeEx(int32_t CacheSize, bool fLog)
{
    if (CacheSize != fLogCacheSize) {
        if (fLog)
            LogP(nullptr, 0, u"SetLogCacheSize "_s + QString::number(CacheSize));
        fLogCacheSize = CacheSize;
    }
    fCFLogFile->FileWriteCacheSize = CacheSize;
    fCFLogFileFCached->FileWriteCacheSize = CacheSize;
    fCFLogFileF->FileWriteCacheSize = 0;
    fCFLogFileErr->FileWriteCacheSize = 0;
    if (CacheSize > 0)
        StartWriteTimer();
    else
        WriteNowAndStopTimer();
}

void TLogQZ::LogToFileNameSetSuffix(QStringView fSuffix)
{
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogJustFileName = fSuffix.isEmpty()
                               ? fLogJustFileNameNoSuffix
                               : AddFileNameSuffix(fLogJustFileNameNoSuffix, fSuffix, {}, true);
    }
    ApplyFileNames();
}

TDateTime TLogQZ::LogGetNow() const
{
    return Now() - fLogDeltaTime;
}

// ---- Settings

void TLogQZ::LoadIniLogSettings(bool fInitLogSettings, bool fInitLogPreferences)
{
    const TApplicationQZDefaults &defaults = ApplicationQZDefaults();
    if (fInitLogPreferences) {
        // Folder and name: each later source replaces what it gives. The program's defaults
        // give its own log folder; a setting or switch may name another.
        QString dir = ResolveCustomDirPlace(defaults.LogFileDefaultLocation, {});
        QString name;
        const auto merge = [&dir, &name](const QString &Source) {
            QString path = Trim(Source);
            if (path.isEmpty())
                return;
            ExpandDirMacros(path);
            path = nativePath(path);
            const QString folder = ExtractFilePath(path);
            const QString file = ExtractFileName(path);
            if (!folder.isEmpty())
                dir = absoluteFolder(folder);
            if (!file.isEmpty())
                name = file;
        };
        merge(defaults.LogFileDefaultOverride);
        const QString ownDir = dir;
        merge(IniReadStringDef(cLogSectionGeneral, u"LogLocation", {}));
        QString switchName;
        GetCmdSwitchValue(u"logfilename", switchName);
        merge(switchName);
        fLogDirNamedByUser = !dir.isEmpty() && NormalizeDirPath(dir) != NormalizeDirPath(ownDir);
        // The log is never written through a link on the way to its own folder.
        fOwnLogFolderRefused =
            !fLogDirNamedByUser && !dir.isEmpty() && HeldLogFolder(dir).refused();
        {
            std::lock_guard lock(fLoggingCritSect);
            if (!name.isEmpty()) {
                fLogJustFileNameNoSuffix = name;
                fLogJustFileName = name;
            }
        }
        if (!dir.isEmpty())
            SetLogDirInt(dir);
        else
            ApplyFileNames();

        const int32_t display =
            IniReadIntegerDef(cLogSectionGeneral, u"DisplayLogLines", int32_t(DisplayLogLines()));
        if (display >= dllNever && display <= dllErrorsOnly)
            SetDisplayLogLines(TDisplayLogLines(display));

        int32_t cacheSize = GetCmdSwitchInt(u"logcachesize", -1);
        if (cacheSize < 0)
            cacheSize = IniReadIntegerDef(cLogSectionGeneral, u"LogFileCacheWriteLen",
                                          defaults.DefaultLogCacheSize);
        SetLogCacheSizeEx(cacheSize, true);

        QString suffix = IniReadStringDef(cLogSectionGeneral, u"LogFileNameSuffix",
                                          defaults.DefLogFileNameSuffix);
        GetCmdSwitchValue(u"logsuffix", suffix);
        LogToFileNameSetSuffix(Trim(suffix));

        AutodeleteOlderThan = IniReadIntegerDef(cLogSectionGeneral, u"LogAutodeleteOlderThan", 14);

        TLogOptions options = fLogOptions | defaults.DefaultLogToFileOptions;
        const struct
        {
            QStringView key;
            TLogOption option;
        } keys[] = {{u"AutoDeleteOtherAppLogs", loAutoDeleteOtherAppLogs},
                    {u"LogStringsNoDisplay", loLogStringsNoDisplay},
                    {u"WriteErrFiles", loWriteErrFiles}};
        for (const auto &key : keys) {
            const bool def = defaults.DefaultLogToFileOptions.testFlag(key.option);
            if (IniReadBoolDef(cLogSectionGeneral, key.key, def))
                options |= key.option;
        }
        SetLogOptions(options);

        SetWriteTimeInterval(
            uint32_t(std::max(0, IniReadIntegerDef(cLogSectionGeneral, u"WriteTimeInterval",
                                                   defaults.DefaultLogWriteTimeInterval))));
        LastLogLinesCount = IniReadIntegerDef(cLogSectionGeneral, u"LastLogLinesCount",
                                              defaults.DefaultLastLogLinesCount);
    }
    if (fInitLogSettings) {
        if (!defaults.ApplicationQZOptions.testFlag(axoIgnoreLogToFileLevelInStdIni)) {
            const int32_t level =
                IniReadIntegerDef(cLogSectionGeneral, u"LogToFileLevel",
                                  defaults.DefaultLogToFileLevel, iniWriteDefaultIfExists);
            SetLogToFileLevel(uint8_t(std::clamp(level, 0, 255)));
        }
        SetLogToFileCmdConsoleIDE(false, false, true);
    }
}

bool TLogQZ::SaveIniLogSettings()
{
    if (ApplicationQZDefaults().ApplicationQZOptions.testFlag(axoIgnoreLogToFileLevelInStdIni))
        return true;
    return IniWriteValue(cLogSectionGeneral, u"LogToFileLevel", int(LogToFileLevel()));
}

void TLogQZ::SetLogToFileCmdConsoleIDE(bool ForceAsFirstSetting, bool fDefLogIfConsole,
                                       bool fLogChange)
{
    if (ForceAsFirstSetting)
        fFirstLogSetDone = false;
    const bool debug = HasCmdSwitch(u"debug");
    const bool debugStd = HasCmdSwitch(u"debugstd");
    if (debug || debugStd || (fDefLogIfConsole && runsAsConsole() && !fFirstLogSetDone)) {
        SetLogToFileLevel(cLogLevelNormal);
        const uint8_t level = debug ? cLogLevelParanoic : cLogLevelNormal;
        if (debug || debugStd) {
            SetLogToFileLevel(level);
            if (fLogChange && !fDebugLogLogged) {
                fDebugLogLogged = true;
                Log(nullptr, 0, u"-debug, LOG LEVEL "_s + QString::number(level));
            }
            if (debug)
                SetLogCacheSizeEx(0, true);
        }
    }
    if (HasCmdSwitch(u"nodebug")) {
        if (fLogChange)
            Log(nullptr, 0, u"-nodebug, LOG DISABLED");
        SetLogToFileLevel(cLogLevelOff);
    }
    fFirstLogSetDone = true;
}

// ---- Properties

TStringList *TLogQZ::LogStringsLink() const
{
    return lockedRead(fLogStringsLinkCritSect, fLogStringsLink);
}

void TLogQZ::SetLogStringsLink(TStringList *Value)
{
    lockedWrite(fLogStringsLinkCritSect, fLogStringsLink, Value);
}

void TLogQZ::SetLogOptions(TLogOptions Value)
{
    const bool errFilesChanged =
        Value.testFlag(loWriteErrFiles) != fLogOptions.testFlag(loWriteErrFiles);
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogOptions = Value;
    }
    if (errFilesChanged)
        ApplyFileNames();
}

QString TLogQZ::LogDirInt() const
{
    return lockedRead(fLoggingCritSect, fLogDirInt);
}

bool TLogQZ::IsOwnLogFolderName(QStringView FileName) const
{
    const QString dir = LogDirInt();
    if (fLogDirNamedByUser || dir.isEmpty() || FileName.isEmpty())
        return false;
    QString base;
    QString below;
    ownLogFolderParts(NormalizeDirPath(dir), base, below);
    const QString name = NormalizeDirPath(ExpandFileName(nativePath(FileName)));
    for (qsizetype at = below.indexOf(u'/'); at >= 0; at = below.indexOf(u'/', at + 1)) {
        if (name == base + below.first(at + 1))
            return true;
    }
    return false;
}

QString TLogQZ::LogBakDirInt() const
{
    return lockedRead(fLoggingCritSect, fLogBakDirInt);
}

QString TLogQZ::LogJustFileName() const
{
    return lockedRead(fLoggingCritSect, fLogJustFileName);
}

QString TLogQZ::LogFileNameWithPath() const
{
    std::lock_guard lock(fLoggingCritSect);
    if (fLogDirInt.isEmpty() || fLogJustFileName.isEmpty())
        return {};
    return fLogDirInt + fLogJustFileName;
}

void TLogQZ::SetLogDirInt(QStringView Value)
{
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogDirInt = Value.isEmpty() ? QString() : NormalizeDirPath(Value);
        fLogBakDirInt = fLogDirInt.isEmpty() ? QString() : fLogDirInt + u"LogBak/"_s;
    }
    ApplyFileNames();
}

void TLogQZ::SetLogBakDirInt(QStringView Value)
{
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogBakDirInt = Value.isEmpty() ? QString() : NormalizeDirPath(Value);
    }
    ApplyFileNames();
}

void TLogQZ::SetLogJustFileName(QStringView Value)
{
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogJustFileNameNoSuffix = Value.toString();
        fLogJustFileName = fLogJustFileNameNoSuffix;
    }
    ApplyFileNames();
}

void TLogQZ::SetLogFileNameWithPath(QStringView Value)
{
    const QString path = nativePath(Value);
    {
        std::lock_guard lock(fLoggingCritSect);
        fLogJustFileNameNoSuffix = ExtractFileName(path);
        fLogJustFileName = fLogJustFileNameNoSuffix;
    }
    SetLogDirInt(ExtractFilePath(path));
}

QString TLogQZ::ErrLogFileNameWithPath() const
{
    const QString name = LogFileNameWithPath();
    return name.isEmpty() ? QString() : ChangeFileExt(name, u".err.log");
}

void TLogQZ::SetWriteTimeInterval(uint32_t Value)
{
    fWriteTimeInterval = Value;
    if (IsApplicationThread() && fWriteTimer->timer)
        fWriteTimer->timer->setInterval(int(std::max<uint32_t>(Value, 1)));
    ScheduleLogWrite();
}

QStringList TLogQZ::LastLogLines() const
{
    std::lock_guard lock(fLastLogLinesCritSect);
    return fLastLogLines.lines();
}

QString TLastLogStringText::toString() const
{
    std::lock_guard lock(m_log.fLastLogLinesCritSect);
    return m_log.fLastLogLines.last();
}

// Sets the names of the log and error log (and the backup folder of all four files) once both
// folder and name are known; then the start-up switches that act on the log files.
void TLogQZ::ApplyFileNames()
{
    QString logName;
    QString errName;
    QString bakDir;
    {
        std::lock_guard lock(fLoggingCritSect);
        if (fLogDirInt.isEmpty() || fLogJustFileName.isEmpty())
            return;
        if (!fOwnLogFolderRefused) {
            logName = fLogDirInt + fLogJustFileName;
            if (fLogOptions & loWriteErrFiles)
                errName = ChangeFileExt(logName, u".err.log");
        }
        bakDir = fLogBakDirInt;
    }
    if (logName == fCFLogFile->FileNameCached() && errName == fCFLogFileErr->FileNameCached() &&
        bakDir == fCFLogFile->BakDir())
        return;
    // The parts of the program's own log folder are never reached through a link.
    QString ownBase;
    QString ownBelow;
    if (!fLogDirNamedByUser && !logName.isEmpty())
        ownLogFolderParts(NormalizeDirPath(ExtractFilePath(logName)), ownBase, ownBelow);
    WithFiles([&] {
        for (TCachedFileWithBak *file :
             {fCFLogFile.get(), fCFLogFileF.get(), fCFLogFileFCached.get(), fCFLogFileErr.get()}) {
            file->SetBakDir(bakDir);
            file->SetOwnFolderBase(ownBase);
        }
        fCFLogFile->SetFileNameCached(logName);
        fCFLogFileErr->SetFileNameCached(errName);
    });

    if (HasCmdSwitch(u"LOGFROMZERO"))
        SetLogTimeToZeroNow(true);
    if (HasCmdSwitch(u"CLEARLOGBEFORE"))
        ClearBothLog();
    if (HasCmdSwitch(u"BAKLOGBEFORE"))
        BakNow(false);
}

// ---- The instance

namespace {

// Runs under the log's lock, so the exit routine is registered once.
std::shared_ptr<TLogSink> makeGlobalLog()
{
    auto log = std::make_shared<TLogQZ>();
    if (!exitFlushRegistered) {
        // What the exit flush uses is made now, so that it outlives the flush.
        ansiCodePage();
        detail::makeLogSecretStore();
        detail::makeCommLogState();
        detail::makeLogUnitSettings();
        ExpandDirMacrosText(u"");
        exitFlushRegistered = true;
        std::atexit(LogFlush);
        // A stop that ends a run held where no stop reaches keeps what it can of the log.
        setStopNetLogFlush([] {
            const auto engine = detail::currentLogEngine();
            return !engine || engine->WriteNowAllWithoutWaiting();
        });
    }
    return log;
}

} // namespace

namespace detail {

std::shared_ptr<TLogQZ> currentLogEngine()
{
    // The engine is the only sink there is.
    return std::static_pointer_cast<TLogQZ>(currentLogSink());
}

} // namespace detail

TLogQZ &GlobalLog()
{
    return static_cast<TLogQZ &>(detail::logSinkOrInstall(makeGlobalLog));
}

void FreeGlobalLog()
{
    detail::takeLogSink();
}

void LogSetFileLevel(uint8_t Level)
{
    if (const auto log = detail::currentLogEngine())
        log->SetLogToFileLevel(Level);
}

void LogSetCacheSize(int32_t Size)
{
    if (const auto log = detail::currentLogEngine())
        log->SetLogCacheSizeEx(Size, true);
}

void LogSetTimeToZero(bool fMoveOldToBak)
{
    if (const auto log = detail::currentLogEngine())
        log->SetLogTimeToZeroNow(fMoveOldToBak);
}

void LogSetInitialized(bool Value)
{
    if (const auto log = detail::currentLogEngine())
        log->LogInitInitialized = Value;
}
