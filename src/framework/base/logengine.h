// The log engine: TLogQZ writes the lines of the global routines (log.h) to the log file, the
// error log file, the display (console, a linked list, an event) and a ring of recent lines.
// GlobalLog makes the one instance and installs it as the log's sink. Its companions: the
// unit's settings (logsettings.h), its configuration from the ini (logconfig.h) and the
// communication log of device data (commlog.h).
#pragma once

#include "framework/base/appobjects.h"
#include "framework/base/log.h"
#include "framework/base/logoptions.h"
#include "framework/base/logring.h"

#include <QByteArray>
#include <QFlags>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

class TCachedFileWithBak;
class TStringList;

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

class TLogQZ final : public TLogSink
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
    void Log(ObjectRef Sender, int32_t ErrNr, QStringView What) override;
    void LogP(ObjectRef Sender, int32_t ErrNr, QStringView What) override;
    void LogException(ObjectRef Sender, const std::exception &e, QStringView fText,
                      int32_t fErrCode) override;
    void LogProcBase(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay, ObjectRef Sender,
                     int32_t ErrNr, QStringView What, TLogBaseOpts lbo = {}) override;
    // File as given, display by rule.
    void LogProcBase(uint8_t LogLevel, bool fWriteToFile, ObjectRef Sender, int32_t ErrNr,
                     QStringView What, TLogBaseOpts lbo = {}) override;
    // File by level, display by rule.
    void LogProcBase(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What,
                     TLogBaseOpts lbo = {}) override;
    // File by level, never the display.
    void LogProcBaseNoDSP(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr,
                          QStringView What) override;
    // The name GetLogPrefixFromSender finds without the event, with ":".
    TLogSenderName SenderName(ObjectRef Sender) override;
    // Sender's name as taken, unless another sink took it or OnGetLogPrefix names the lines.
    void LogForcedAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView What) override;
    void LogForcedLineAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView Line) override;
    // The system's pending last error (errno) as a line of its own.
    void LogGetLastError(uint8_t LogLevel, QStringView fErrorTextPrefix,
                         bool fSkipStandard) override;
    // A formatted line appended to a user file: cached or at once. True when written.
    bool LogUserCachedFileRaw(TCachedFileWithBak &fCachedFile, ObjectRef Sender, int32_t ErrNr,
                              QStringView What, bool fTextToHexBadChars);
    // FileName empty: the log file. fWriteCached goes through the cached user file.
    bool LogUserFile(QStringView fFileName, ObjectRef Sender, int32_t ErrNr, QStringView What,
                     bool fTextToHexBadChars, bool fWriteCached) override;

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
    bool WantsLine(uint8_t LogLevel, int32_t ErrNr) const override;

    // ---- Files and caches
    bool IsLogCacheEmpty() const;
    // WriteNowAll for a thread that may not wait (the stop's net): false when another thread
    // holds the log or one of its files, whose cached lines then stay.
    bool WriteNowAllWithoutWaiting();
    void WriteNowAll() override;
    void ClearLog();
    void ClearErrLog();
    void ClearBothLog();
    void BakNow(bool fUseCopyToBak);
    void AutoDeleteLogs();
    void DeleteJustLogFiles(int32_t fLogsOlderThan, QStringView fFilePrefix);
    void DeleteJustOtherLogFiles(int32_t fLogsOlderThan);
    void DeleteLogsAndOtherLogs(int32_t fLogsOlderThan);
    // This program's own log files (Name.log, Name.*.log; in a log folder the user named only
    // the log file and its error log) and their backups, whatever their age; with fOtherFiles
    // also its communication and SQL logs. Answers the count deleted.
    int DeleteOwnLogFiles(bool fOtherFiles);
    // The backups of File (by their names, in its backup folder) last written more than
    // AutodeleteOlderThan days ago; none while that is 0 or less.
    void DeleteOldBackupsOf(const TCachedFileWithBak &File);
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
    // False when the level was not stored.
    bool SaveIniLogSettings();
    void SetLogToFileCmdConsoleIDE(bool ForceAsFirstSetting, bool fDefLogIfConsole,
                                   bool fLogChange);
    // Now minus the delta time.
    TDateTime LogGetNow() const override;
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
    uint8_t LogToFileLevel() const override { return fLogToFileLevel; }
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
    // Whether FileName (a whole name, or one in the current folder) names the program's own log
    // folder or a folder on its way that the program names itself (Data/ and Data/Log/ of the
    // program folder): a file there would keep the log from its folder.
    bool IsOwnLogFolderName(QStringView FileName) const;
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
    // Every line asks: inline.
    bool Enabled() const { return fEnabled && fLogDisableTemporaryCount < 1; }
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
    // LogProcBase with the sender's name and ":" as NamePrefix gives it (null: looked up).
    // PrefixBefore: NamePrefix stands in memory right before What.
    void LogLineNamed(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay, ObjectRef Sender,
                      const QString *NamePrefix, int32_t ErrNr, QStringView What, TLogBaseOpts lbo,
                      bool PrefixBefore = false);
    // The prefix of a line of Code before the sender's part NamePart.
    static QString CodePrefix(int32_t Code, const QString &NamePart);
    // Free: What showed no secret; KnownFree: the caller found none in it. Kept holds the
    // answer when it is not What.
    QStringView KeepLastLogString(QStringView What, bool &Free, bool KnownFree, QString &Kept);
    // True when What showed no secret.
    bool KeepLastLogStringLocked(QStringView What, bool KnownFree = false);
    bool LogToRingOnly(QStringView What, int SavedError);
    // This and the inline members below are defined in logengine.cpp, where alone they are used.
    inline bool LineGoesAnywhere(bool fWriteToFile, bool fWriteToDisplay, int32_t Code) const;
    // The sender's name and ":", or nothing for no name.
    QString NamePrefix(const QString &Name);
    void TouchLogFileLastWrite();
    // A raw text for LastLogString that the ring's line takes along, under one take of the
    // ring's lock; Kept says whether it was.
    struct RawKeptWithRing
    {
        QStringView What;
        bool KnownFree = false;
        bool Kept = false;
    };
    // Free: what the caller found of the secrets in What and Prefix.
    inline void LogWriteCore(ObjectRef Sender, uint8_t LogLevel, int32_t Code, QStringView What,
                             const QString &Prefix, bool fWriteToDisplay, bool fWriteToFile,
                             detail::LogLineFree Free = detail::LogLineFree::None,
                             RawKeptWithRing *Raw = nullptr);
    void LogSystemLastError(bool fWriteToFile, bool fWriteToDisplay, bool fSkipStandard,
                            QStringView Extra);
    void WriteToDisplay(ObjectRef Sender, int32_t Code, QStringView What, const QString &Prefix);
    inline void WriteToLogFiles(ObjectRef Sender, bool fWriteToFile, int32_t Code, QStringView What,
                                const QString &Prefix, detail::LogLineFree Free,
                                RawKeptWithRing *Raw);
    friend class TLastLogStringText;
    void AddLastLogLine(const QString &Line);
    // The same, the ring taking Line's buffer and giving one of its own.
    inline void AddLastLogLineTaking(QString &Line, RawKeptWithRing *Raw = nullptr);
    // A line for the ring only: formatted when read, where the format allows.
    void AddLastLogLine(QStringView What, QStringView Prefix, TDateTime Delta, TDateTime Time);
    // The same under the ring's lock, the line free of secrets; answers the ring's copy of
    // What, or none when the line was formatted at once.
    const QString *AddRingLineLocked(QStringView What, QStringView Prefix, TDateTime Delta,
                                     TDateTime Time);
    // The file-line format as the fields and options are now.
    detail::LogFileLineFormat CurrentFileLineFormat() const;
    // The same, kept while the fields stay; under fLoggingCritSect.
    inline const detail::LogFileLineFormat &FileLineFormatLocked();
    void AddToLogStringsLink(const QString &Line);
    void ScheduleLogWrite();
    void WriteNowAndStopTimer();
    void StartWriteTimer();
    void WithFiles(const std::function<void()> &Action);
    void StopWriteTimer();
    void ApplyFileNames();
    void DeleteByMasks(QStringView Dir, const QStringList &Masks, int32_t Days, int &Count);
    // Dir + each of Names, by its exact name, when older than Days (any age for Days < 0).
    void DeleteNamedFiles(QStringView Dir, const QStringList &Names, int32_t Days, int &Count);
    // The log file and the error log by their names, and their backups (all for Days < 0).
    void DeleteNamedLogFiles(int32_t Days, int &Count);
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
    // A setting or switch (LogLocation, logfilename) put the log into a folder other than the
    // program's own log folder. There the clean-ups delete only the names the log writes: the
    // log file, its error log and their backups, never by a pattern.
    std::atomic<bool> fLogDirNamedByUser{false};
    // The program's own log folder is reached through a link or is no folder: no log file is
    // written.
    std::atomic<bool> fOwnLogFolderRefused{false};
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
    // The log file's line being written and its format, under fLoggingCritSect.
    QString fFileLine;
    detail::LogFileLineFormat fFileLineFormat;
    // The last sender name and its prefix.
    std::mutex fLastPrefixCritSect;
    QString fLastPrefixName;
    QString fLastPrefix;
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

// ---- The instance

// The instance, created on first use and installed as the log's sink; creation registers
// LogFlush for program exit.
TLogQZ &GlobalLog();
// The sink taken out and the instance freed.
void FreeGlobalLog();

void LogSetFileLevel(uint8_t Level);
void LogSetCacheSize(int32_t Size);
void LogSetTimeToZero(bool fMoveOldToBak);
void LogSetInitialized(bool Value);

namespace detail {
// The instance, or none.
std::shared_ptr<TLogQZ> currentLogEngine();
} // namespace detail
