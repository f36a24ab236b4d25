// The process-wide log: lines with a level, a code and a sender go to the log file, the error
// log file, the display (console, a linked list, an event) and a ring of recent lines. The
// global routines (Log, LogP, ...) reach one TLogQZ created on first use. Its companions come
// with this header: the secrets no line may show (logsecrets.h), the unit's settings
// (logsettings.h) and the communication log of device data (commlog.h).
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/commlog.h"
#include "framework/base/logring.h"
#include "framework/base/logsecrets.h"
#include "framework/base/logsettings.h"
#include "framework/text/scratchtext.h"
#include "platform/datetime.h"
#include "platform/rtlformat.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TCachedFileWithBak;
class TStringList;

// ---- Levels and options

inline constexpr uint8_t cLogLevelOff = 0;
inline constexpr uint8_t cLogLevelNormal = 3;
inline constexpr uint8_t cLogLevelParanoic = 9;
// Lines of this level and above reach the display only under dllErrorsOnly.
inline constexpr uint8_t cLogLevelNoDisplay = 6;

enum TLogOption {
    loAutoDeleteOtherAppLogs = 0x01,
    loLogStringsNoDisplay = 0x02,
    loWriteErrFiles = 0x04,
    loLogDecodeHexTxt = 0x08,
    loLogGetLastErrorDisabled = 0x10,
    loWriteToFileDisabled = 0x20,
};
Q_DECLARE_FLAGS(TLogOptions, TLogOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLogOptions)

enum TDisplayLogLines {
    dllNever,
    dllAlways,
    dllAlwaysNoInit,
    dllIfLogToFile,
    dllIfIsConsole,
    dllErrorsOnly,
};

enum TLogBaseOpt {
    lboDontWriteErrToErr = 0x1, // reserved, no effect
    lboNoPrepareErr = 0x2,      // the text is not composed again from the error table
};
Q_DECLARE_FLAGS(TLogBaseOpts, TLogBaseOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLogBaseOpts)

// ---- Events

// The name of a sender for the line prefix (empty: the object's own log name).
using TGetLogPrefixEvent = std::function<QString(ObjectRef Sender)>;
// A line written to the file or the display.
using TMMsgLogObj = std::function<void(ObjectRef Sender, int32_t ErrNr, const QString &Line)>;
// Every line before it is routed.
using TMMsgRawLogObj =
    std::function<void(ObjectRef Sender, uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay,
                       int32_t ErrNr, const QString &Prefix, const QString &What)>;

// ---- The log object

class TLogQZ;

// The newest line of the ring of recent lines, read as a text.
class TLastLogStringText
{
public:
    explicit TLastLogStringText(const TLogQZ &Log) : m_log(Log) {}
    TLastLogStringText(const TLastLogStringText &) = delete;
    TLastLogStringText &operator=(const TLastLogStringText &) = delete;

    QString toString() const;
    operator QString() const { return toString(); }
    friend bool operator==(const TLastLogStringText &A, const QString &B)
    {
        return A.toString() == B;
    }
    friend bool operator==(const QString &A, const TLastLogStringText &B)
    {
        return A == B.toString();
    }

private:
    const TLogQZ &m_log;
};

class TLogQZ
{
public:
    TLogQZ();
    // Done: auto-deletion (when DoDeleteLogsOnDestroy), timer off, caches written.
    ~TLogQZ();
    TLogQZ(const TLogQZ &) = delete;
    TLogQZ &operator=(const TLogQZ &) = delete;

    // Auto-deletion (with aDoDeleteLogsOnDestroy), the timer off, everything written.
    void Done(bool aDoDeleteLogsOnDestroy);

    // ---- Writing lines
    void Log(ObjectRef Sender, int32_t ErrNr, QStringView What);
    void LogP(ObjectRef Sender, int32_t ErrNr, QStringView What);
    void LogException(ObjectRef Sender, const std::exception &e, QStringView fText,
                      int32_t fErrCode);
    void LogProcBase(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay, ObjectRef Sender,
                     int32_t ErrNr, QStringView What, TLogBaseOpts lbo = {});
    // File as given, display by rule.
    void LogProcBase(uint8_t LogLevel, bool fWriteToFile, ObjectRef Sender, int32_t ErrNr,
                     QStringView What, TLogBaseOpts lbo = {});
    // File by level, display by rule.
    void LogProcBase(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What,
                     TLogBaseOpts lbo = {});
    // File by level, never the display.
    void LogProcBaseNoDSP(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What);
    // The system's pending last error (errno) as a line of its own.
    void LogGetLastError(uint8_t LogLevel, QStringView fErrorTextPrefix, bool fSkipStandard);
    // A formatted line appended to a user file: cached or at once. True when written.
    bool LogUserCachedFileRaw(TCachedFileWithBak &fCachedFile, ObjectRef Sender, int32_t ErrNr,
                              QStringView What, bool fTextToHexBadChars);
    // FileName empty: the log file. fWriteCached goes through the cached user file.
    bool LogUserFile(QStringView fFileName, ObjectRef Sender, int32_t ErrNr, QStringView What,
                     bool fTextToHexBadChars, bool fWriteCached);

    // ---- Line texts
    QString GetLogPrefixFromSender(ObjectRef Sender);
    // Prefix: "Error:[code]:" / "EInfo:[code]:" for code > 0, then the sender's name and ":".
    QString GetLogLinePrefix(ObjectRef Sender, int32_t Code);
    QString GetLogTextWithPrefixFile(QStringView What, bool fSetLastLogTime);
    QString GetLogTextWithPrefixDisplay(QStringView What, bool fSetLastLogTime);
    QString GetLogTextWithPrefixUser(ObjectRef Sender, int32_t ErrNr, QStringView What,
                                     TDateTime &fLastLogTime);
    // Time part, delta part (milliseconds), prefix and the text cut to 1024 characters with CR
    // LF as CR ("$" escapes decoded with loLogDecodeHexTxt), trimmed; fEncode escapes control
    // characters (but TAB, CR, LF) and "$".
    QString FormatFileLine(QStringView What, QStringView Prefix, bool fEncode, TDateTime Delta,
                           TDateTime Time) const;
    // The same for the display: 250 characters, no escaping.
    QString FormatDisplayLine(QStringView What, QStringView Prefix, TDateTime Delta,
                              TDateTime Time) const;
    bool ShouldDisplay(uint8_t LogLevel, int32_t ErrNr) const;
    // Whether a line of that level and code (file by level, display by rule) would reach a file,
    // the display, an event, the ring of recent lines or the error log: callers build costly
    // texts only then.
    bool WantsLine(uint8_t LogLevel, int32_t ErrNr) const;

    // ---- Files and caches
    bool IsLogCacheEmpty() const;
    void WriteNowAll();
    void ClearLog();
    void ClearErrLog();
    void ClearBothLog();
    void BakNow(bool fUseCopyToBak);
    void AutoDeleteLogs();
    void DeleteJustLogFiles(int32_t fLogsOlderThan, QStringView fFilePrefix);
    void DeleteJustOtherLogFiles(int32_t fLogsOlderThan);
    void DeleteLogsAndOtherLogs(int32_t fLogsOlderThan);
    // This program's own log files (Name.log, Name.*.log) and their backups, whatever their age;
    // with fOtherFiles also its communication and SQL logs. Answers the count deleted.
    int DeleteOwnLogFiles(bool fOtherFiles);
    void DisableLogTemporary();
    void EnableTemporaryDisabledLog();
    void SetLogTimeToZeroNow(bool fMoveOldToBak);
    void SetLogDeltaTime(TDateTime Value, bool fMoveOldToBak);
    void SetLogCacheSizeEx(int32_t CacheSize, bool fLog);
    void LogToFileNameSetSuffix(QStringView fSuffix);
    bool LogToFileLevelParanoic() const { return fLogToFileLevel > 8; }
    bool LogToFileLevelEnabled() const { return fLogToFileLevel > 0; }
    bool LogToFileLevelDisabled() const { return fLogToFileLevel == 0; }
    void LoadIniLogSettings(bool fInitLogSettings, bool fInitLogPreferences);
    void SaveIniLogSettings();
    void SetLogToFileCmdConsoleIDE(bool ForceAsFirstSetting, bool fDefLogIfConsole,
                                   bool fLogChange);
    // Now minus the delta time.
    TDateTime LogGetNow() const;
    // Writes when the deadline has passed (the write timer's step).
    void WriteTimerStep();

    // ---- Properties
    TCachedFileWithBak &CFLogFile() { return *fCFLogFile; }
    TCachedFileWithBak &CFLogFileErr() { return *fCFLogFileErr; }
    TCachedFileWithBak &CFLogFileF() { return *fCFLogFileF; }
    TCachedFileWithBak &CFLogFileFCached() { return *fCFLogFileFCached; }
    TStringList *LogStringsLink() const;
    void SetLogStringsLink(TStringList *Value);
    bool FirstLogSetDone() const { return fFirstLogSetDone; }
    TLogOptions LogOptions() const { return fLogOptions; }
    void SetLogOptions(TLogOptions Value);
    uint8_t LogToFileLevel() const { return fLogToFileLevel; }
    void SetLogToFileLevel(uint8_t Value) { fLogToFileLevel = Value; }
    QString LogDirInt() const;
    void SetLogDirInt(QStringView Value);
    QString LogBakDirInt() const;
    void SetLogBakDirInt(QStringView Value);
    QString LogJustFileName() const;
    void SetLogJustFileName(QStringView Value);
    QString LogFileNameWithPath() const;
    // Splits into folder and name.
    void SetLogFileNameWithPath(QStringView Value);
    QString ErrLogFileNameWithPath() const;
    uint32_t WriteTimeInterval() const { return fWriteTimeInterval; }
    void SetWriteTimeInterval(uint32_t Value);
    TGetLogPrefixEvent OnGetLogPrefix;
    TDisplayLogLines DisplayLogLines() const { return fDisplayLogLines; }
    void SetDisplayLogLines(TDisplayLogLines Value) { fDisplayLogLines = Value; }
    TMMsgLogObj OnLogToFile;
    TMMsgLogObj OnLogToDisplay;
    TMMsgRawLogObj OnRawLog;
    int32_t LogCacheSize() const { return fLogCacheSize; }
    QStringList LastLogLines() const;
    // Enabled and not temporarily disabled.
    bool Enabled() const;
    void SetEnabled(bool Value) { fEnabled = Value; }
    bool DoDeleteLogsOnDestroy() const { return fDoDeleteLogsOnDestroy; }
    void SetDoDeleteLogsOnDestroy(bool Value) { fDoDeleteLogsOnDestroy = Value; }
    // The console width less the display time and delta parts (80 without a console).
    int DisplayTextWidth() const { return fDisplayTextWidth; }

    // ---- Public fields
    bool LogInitInitialized = false;
    TDateTime LastDisplayDT = 0;
    QString LogDateTimeFormatFile;
    QString LogDeltaTimeFormatFile;
    QString LogDateTimeFormatDisplay;
    QString LogDeltaTimeFormatDisplay;
    QString LogDateTimeSeparDisplay;
    QString LogDateTimeSeparFile;
    QString LogDeltaSeparDisplay;
    QString LogDeltaSeparFile;
    QObject *ServiceForm = nullptr;
    int32_t LogStringsMaxLInes = 100000;
    int32_t AutodeleteOlderThan = 14;
    QString LastLogString;
    TLastLogStringText LastLogStringText{*this};
    int32_t LastLogLinesCount = 50;
    TGetObjectNameOpts LogPrefixNameOptions;

private:
    QString KeepLastLogString(QStringView What);
    void KeepLastLogStringLocked(QStringView What);
    bool LogToRingOnly(QStringView What, int SavedError);
    bool LineGoesAnywhere(bool fWriteToFile, bool fWriteToDisplay, int32_t Code) const;
    void TouchLogFileLastWrite();
    void LogWriteCore(ObjectRef Sender, uint8_t LogLevel, int32_t Code, const QString &What,
                      const QString &Prefix, bool fWriteToDisplay, bool fWriteToFile);
    void LogSystemLastError(bool fWriteToFile, bool fWriteToDisplay, bool fSkipStandard,
                            QStringView Extra);
    void WriteToDisplay(ObjectRef Sender, int32_t Code, const QString &What, const QString &Prefix);
    void WriteToLogFiles(ObjectRef Sender, bool fWriteToFile, int32_t Code, const QString &What,
                         const QString &Prefix);
    friend class TLastLogStringText;
    void AddLastLogLine(const QString &Line);
    // A line for the ring only: formatted when read, where the format allows.
    void AddLastLogLine(QStringView What, QStringView Prefix, TDateTime Delta, TDateTime Time);
    // The same under the ring's lock, the line free of secrets; answers the ring's copy of
    // What, or none when the line was formatted at once.
    const QString *AddRingLineLocked(QStringView What, QStringView Prefix, TDateTime Delta,
                                     TDateTime Time);
    // The file-line format as the fields and options are now.
    detail::LogFileLineFormat CurrentFileLineFormat() const;
    void AddToLogStringsLink(const QString &Line);
    void ScheduleLogWrite();
    void WriteNowAndStopTimer();
    void StartWriteTimer();
    void WithFiles(const std::function<void()> &Action);
    void StopWriteTimer();
    void ApplyFileNames();
    void DeleteByMasks(QStringView Dir, const QStringList &Masks, int32_t Days, int &Count);
    QString OwnLogBaseName() const;

    std::atomic<bool> fEnabled{true};
    std::atomic<int32_t> fLogDisableTemporaryCount{0};
    std::atomic<TDateTime> fLogDeltaTime{0};
    TLogOptions fLogOptions;
    std::unique_ptr<TCachedFileWithBak> fCFLogFile;
    std::unique_ptr<TCachedFileWithBak> fCFLogFileF;
    std::unique_ptr<TCachedFileWithBak> fCFLogFileFCached;
    std::unique_ptr<TCachedFileWithBak> fCFLogFileErr;
    QString fLogDirInt;
    QString fLogBakDirInt;
    QString fLogJustFileName;
    QString fLogJustFileNameNoSuffix;
    int32_t fLogCacheSize = 0;
    bool fDoDeleteLogsOnDestroy = true;
    std::atomic<uint32_t> fWriteOnTicks{0};
    std::atomic<uint32_t> fWriteTimeInterval{1000};
    std::atomic<uint8_t> fLogToFileLevel{0};
    std::atomic<TDisplayLogLines> fDisplayLogLines{dllAlways};
    bool fFirstLogSetDone = false;
    bool fDebugLogLogged = false;
    int32_t fLogWriting = 0;
    int32_t fLogWritingInt = 0;
    detail::LogLineRing fLastLogLines;
    // The format the ring's unformatted lines share while the settings stay.
    std::shared_ptr<const detail::LogFileLineFormat> fRingFormat;
    bool fRingFormatStable = false;
    mutable std::mutex fLogStringsLinkCritSect;
    mutable std::mutex fLastLogLinesCritSect;
    mutable std::recursive_mutex fLoggingCritSect;
    TStringList *fLogStringsLink = nullptr;
    bool fLogStringsLinkUpdateDisabled = false;
    // Last writes of the log file and the error log (their deltas), under the logging lock.
    // Also read and set by lines that only the ring takes, outside fLoggingCritSect.
    std::atomic<TDateTime> fLogFileLastWriteDT{0};
    TDateTime fErrFileLastWriteDT = 0;
    int fDisplayTextWidth = 80;
    bool fDone = false;
    // The write timer lives on the application's thread (none without an application).
    struct WriteTimer;
    std::shared_ptr<WriteTimer> fWriteTimer;
};

// ---- Global routines (nothing happens while the global log does not exist, but GlobalLog)

// The instance, created on first use; creation registers LogFlush for program exit.
TLogQZ &GlobalLog();
bool LogAssigned();
bool IsLogActive();

void Log(ObjectRef Sender, int32_t ErrNr, QStringView What);
void Log(int32_t ErrNr, QStringView What);
void LogP(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogP(int32_t ErrNr, QStringView What);
void LogFmt(ObjectRef Sender, int32_t ErrNr, QStringView Fmt, FormatArgs Args);
void LogFmtP(ObjectRef Sender, int32_t ErrNr, QStringView Fmt, FormatArgs Args);
void LogNoPrepare(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogForced(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogNoDisplay(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogDisplay(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogDisplayAlways(ObjectRef Sender, int32_t ErrNr, QStringView What);
void LogAlways(QStringView What);
void LogText(QStringView What);
// The value's text ("*NULL*" for the null value).
void LogVariant(const QVariant &V, int32_t ErrNr);
void LogVariantP(const QVariant &V, int32_t ErrNr);
// Text, a blank when Text is not blank, the exception's class name, a blank, its message.
void LogException(const std::exception &E, QStringView Text, int32_t ErrCode);
void LogLastError(QStringView Prefix, bool fSkipStandard);
// Appends a formatted line to FileName (empty: the log file) at once, when LogToFileLevel > 0
// or fForce.
bool LogToUserFile(ObjectRef Sender, int32_t ErrNr, QStringView What, QStringView FileName,
                   bool fForce, bool fTextToHexBadChars);

// LogGetNow of the instance, else now.
TDateTime LogNow();
void LogSetFileLevel(uint8_t Level);
void LogSetCacheSize(int32_t Size);
void LogSetTimeToZero(bool fMoveOldToBak);
void LogSetInitialized(bool Value);
// WriteNowAll; exceptions swallowed.
void LogFlush();
bool LogIsParanoic();
// WantsLine of the instance (false without one).
bool LogWanted(uint8_t LogLevel, int32_t ErrNr = 0);
// Whether a paranoic line of that code goes anywhere.
inline bool LogPWanted(int32_t ErrNr = 0)
{
    return LogWanted(cLogLevelParanoic, ErrNr);
}
// LogP with the text Build (QString &) writes into a reused per-thread text, built only when
// the line goes anywhere.
template <class TBuild> void LogPWith(ObjectRef Sender, int32_t ErrNr, TBuild &&Build)
{
    if (LogPWanted(ErrNr)) {
        ScratchText line;
        Build(line.text());
        LogP(Sender, ErrNr, line.text());
    }
}

// Keeps the current instance for the lines this thread logs while it lives: a burst of lines
// (a request and its reply) takes one lookup of the instance instead of one per line. A new
// instance set meanwhile is used at once.
class TLogPin
{
public:
    TLogPin();
    ~TLogPin();
    TLogPin(const TLogPin &) = delete;
    TLogPin &operator=(const TLogPin &) = delete;

private:
    std::shared_ptr<TLogQZ> m_log;
    TLogQZ *m_previous;
    uint64_t m_previousGeneration;
};
bool LogToFileEnabled();
// The log's settings and the unit's (logsettings.h) from the application's ini and switches.
void LoadLogSettings(bool fInitLogSettings = true, bool fInitLogPreferences = true);
void SaveLogSettings();
// Codes (exact, upper case): S2/S1/S0 level 9/3/0 saved; 2/1/0 not saved; SC deletes this
// program's logs, SCA also its other logs; SCC cache off; SCW caches written.
void ChangeLogSettings(QStringView Code, bool fLogRequest);
void ChangeLogSettingsEx(QStringView Code, bool &fLevelChanged, bool fSaveToIni, bool fLogRequest);
// DeleteJustOtherLogFiles(DeleteOtherLogFilesOlderThan), then Done(False).
void StopLogging();
void FreeGlobalLog();
