// The process-wide log as the code calls it: lines with a level, a code and a sender. The
// global routines (Log, LogP, ...) pass each line to the sink that the log engine (TLogQZ,
// logengine.h) installs when it is made; without it they do nothing. The secrets no line may
// show come with this header (logsecrets.h).
#pragma once

#include "framework/base/logsecrets.h"
#include "framework/base/objectref.h"
#include "framework/text/scratchtext.h"
#include "platform/datetime.h"
#include "platform/rtlformat.h"

#include <QFlags>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <cstdint>
#include <exception>
#include <memory>

// ---- Levels and options

inline constexpr uint8_t cLogLevelOff = 0;
inline constexpr uint8_t cLogLevelNormal = 3;
inline constexpr uint8_t cLogLevelParanoic = 9;
// Lines of this level and above reach the display only under dllErrorsOnly.
inline constexpr uint8_t cLogLevelNoDisplay = 6;

enum TLogBaseOpt {
    lboDontWriteErrToErr = 0x1, // reserved, no effect
    lboNoPrepareErr = 0x2,      // the text is not composed again from the error table
};
Q_DECLARE_FLAGS(TLogBaseOpts, TLogBaseOpt)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLogBaseOpts)

// ---- The sink

class TLogSink;

// A sender's name as its lines show it ("Name:", empty for no name), taken once for an object
// whose name stays while it logs (LogSenderName): its lines skip the lookup of the name.
struct TLogSenderName
{
    ObjectRef Sender;
    QString Prefix;
    // The sink that took the name: another one looks the name up again.
    const TLogSink *Taker = nullptr;
};

// What the global routines call: the log engine's instance, installed when it is made.
class TLogSink
{
public:
    virtual ~TLogSink() = default;

    virtual void Log(ObjectRef Sender, int32_t ErrNr, QStringView What) = 0;
    virtual void LogP(ObjectRef Sender, int32_t ErrNr, QStringView What) = 0;
    virtual void LogException(ObjectRef Sender, const std::exception &e, QStringView fText,
                              int32_t fErrCode) = 0;
    virtual void LogProcBase(uint8_t LogLevel, bool fWriteToFile, bool fWriteToDisplay,
                             ObjectRef Sender, int32_t ErrNr, QStringView What,
                             TLogBaseOpts lbo = {}) = 0;
    // File as given, display by rule.
    virtual void LogProcBase(uint8_t LogLevel, bool fWriteToFile, ObjectRef Sender, int32_t ErrNr,
                             QStringView What, TLogBaseOpts lbo = {}) = 0;
    // File by level, display by rule.
    virtual void LogProcBase(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr, QStringView What,
                             TLogBaseOpts lbo = {}) = 0;
    // File by level, never the display.
    virtual void LogProcBaseNoDSP(uint8_t LogLevel, ObjectRef Sender, int32_t ErrNr,
                                  QStringView What) = 0;
    // The name of Sender's lines, for LogForcedAs.
    virtual TLogSenderName SenderName(ObjectRef Sender) { return {Sender, {}, nullptr}; }
    // File as given, display by rule, the sender named as SenderName took it.
    virtual void LogForcedAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView What)
    {
        LogProcBase(cLogLevelNormal, true, Sender.Sender, ErrNr, What);
    }
    // LogForcedAs of Line after its first Sender.Prefix.size() characters, which are the prefix:
    // a line put together with its prefix is searched for secrets as it stands.
    virtual void LogForcedLineAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView Line)
    {
        LogForcedAs(Sender, ErrNr, Line.sliced(Sender.Prefix.size()));
    }
    virtual void LogGetLastError(uint8_t LogLevel, QStringView fErrorTextPrefix,
                                 bool fSkipStandard) = 0;
    virtual bool LogUserFile(QStringView fFileName, ObjectRef Sender, int32_t ErrNr,
                             QStringView What, bool fTextToHexBadChars, bool fWriteCached) = 0;
    virtual bool WantsLine(uint8_t LogLevel, int32_t ErrNr) const = 0;
    virtual uint8_t LogToFileLevel() const = 0;
    virtual TDateTime LogGetNow() const = 0;
    virtual void WriteNowAll() = 0;
};

namespace detail {
// The installed sink, or none.
std::shared_ptr<TLogSink> currentLogSink();
// The installed sink; when there is none, Make's is installed (Make runs under the lock).
TLogSink &logSinkOrInstall(std::shared_ptr<TLogSink> (*Make)());
// The installed sink taken out: the global routines do nothing from now on.
std::shared_ptr<TLogSink> takeLogSink();
} // namespace detail

// ---- Global routines (nothing happens while no sink is installed)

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
// LogForced for a sender whose name was taken once (LogSenderName).
void LogForcedAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView What);
// The same of a Line that begins with Sender.Prefix (what is logged is the rest).
void LogForcedLineAs(const TLogSenderName &Sender, int32_t ErrNr, QStringView Line);
// Sender's name as the log names its lines now; for an object whose name stays while it logs.
TLogSenderName LogSenderName(ObjectRef Sender);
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
// WriteNowAll; exceptions swallowed.
void LogFlush();
bool LogIsParanoic();
bool LogToFileEnabled();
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
    std::shared_ptr<TLogSink> m_log;
    TLogSink *m_previous;
    uint64_t m_previousGeneration;
};
