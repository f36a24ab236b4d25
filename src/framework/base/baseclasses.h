// The small classes most framework objects build on: objects and components linked to an
// error object, a component that describes itself in log lines, a one-shot hand-over of an
// event to the main thread, a restartable timer whose ticks arrive on the main thread, and the
// state of a processing run.
#pragma once

#include "framework/base/appobjects.h"
#include "framework/text/stringlist.h"
#include "framework/text/textmatch.h"
#include "platform/datetime.h"

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>

class TErr;
class TCustomIniFile;
class QIODevice;
class QTimer;

// ---- Error links

// A plain object that reports to an error object (not owned, may be nullptr).
class TObjectErrLink : public TListObject
{
public:
    explicit TObjectErrLink(TErr *aErrLink) : fErrLink(aErrLink) {}
    TErr *ErrLink() const { return fErrLink; }
    void SetErrLink(TErr *aErrLink) { fErrLink = aErrLink; }

    // The object named as the sender of this object's log lines (none at creation).
    ObjectRef LogSender;

protected:
    TErr *fErrLink = nullptr;
};

// The same shape for class-level users.
class TClassErrLink : public TListObject
{
public:
    explicit TClassErrLink(TErr *aErrLink) : fErrLink(aErrLink) {}
    TErr *ErrLink() const { return fErrLink; }
    void SetErrLink(TErr *aErrLink) { fErrLink = aErrLink; }

    ObjectRef LogSender;

protected:
    TErr *fErrLink = nullptr;
};

// ---- Components

namespace detail {
// Keeps a component marked as "being destroyed" until its QObject part is gone too: this base
// is destroyed after QObject.
class DestroyMark
{
public:
    DestroyMark() = default;
    DestroyMark(const DestroyMark &) = delete;
    DestroyMark &operator=(const DestroyMark &) = delete;
    ~DestroyMark();

protected:
    const QObject *m_marked = nullptr;
};
} // namespace detail

// A component (owned by its parent) with a description for log lines.
class TComponentQZ : public detail::DestroyMark, public QObject
{
public:
    explicit TComponentQZ(QObject *AOwner = nullptr);
    ~TComponentQZ() override;

    virtual QString GetLogDescription() const { return fLogDescription; }
    QString LogDescription() const { return GetLogDescription(); }
    void SetLogDescription(const QString &Value) { fLogDescription = Value; }

protected:
    QString fLogDescription;
};

class TComponentQZErrLink : public TComponentQZ
{
public:
    TComponentQZErrLink(TErr *aErrLink, QObject *aOwner);
    TErr *ErrLink() const { return fErrLink; }
    void SetErrLink(TErr *aErrLink) { fErrLink = aErrLink; }

protected:
    TErr *fErrLink = nullptr;
};

// ---- Events handed to the main thread

// A notify event: a method taking its sender.
using TNotifyEvent = std::function<void(QObject *Sender)>;

// Runs aNotifyEvent (aSender) on the main thread after aSleepms milliseconds (at once for 0 or
// less), when the main thread next processes its events; then frees itself. A sender that has
// been destroyed by then is passed as nullptr.
class TExecuteEventThread : public QObject
{
public:
    // Starts the hand-over; the object owns itself (the answer is for information only).
    static TExecuteEventThread *Create(TNotifyEvent aNotifyEvent, QObject *aSender, int aSleepms);

protected:
    TExecuteEventThread(TNotifyEvent aNotifyEvent, QObject *aSender, int aSleepms);
    void Execute();

private:
    QPointer<QObject> fSender;
    TNotifyEvent fNotifyEvent;
    int fSleepms = 0;
};

// ---- Timer

// A restartable timer whose ticks (OnTimer) run on the main thread while it processes events.
// An interval of 0 means stopped: Enabled may stay True, but no tick comes.
class TTimerQZ : public QObject
{
public:
    explicit TTimerQZ(QObject *AOwner = nullptr);
    ~TTimerQZ() override;

    int Interval() const { return m_interval; }
    void SetInterval(int Value);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool Value);
    TNotifyEvent OnTimer;

    // Restarts the countdown: disables with interval 0, then restores interval and Enabled.
    void ResetInterval();
    // A negative Value keeps the interval; the timer is disabled, set to 0, then to Value;
    // Value > 0 enables it (flag 2: the previous Enabled instead); Value 0 leaves it disabled
    // (flag 1: the previous Enabled instead).
    void SetIntervalEx(int Value, int Flags);

private:
    void update();

    QTimer *m_timer = nullptr;
    int m_interval = 1000;
    bool m_enabled = true;
};

// ---- Processing state

enum TProgressAbort { paNoChange, paEnabled, paDisabled };
// 0..2 the value at that position, anything else paNoChange.
TProgressAbort IntToProgressAbort(int Value);

// A progress report; False asks to stop.
using TOnProgress = std::function<bool(ObjectRef Sender, int PosPB, int Max, const QString &Text,
                                       TProgressAbort Abort)>;
// A text-display event.
using TQZEventPString = std::function<void(const QString &aText)>;

enum TProcessOption {
    poReadOnly = 0x1,
    poShowProgress = 0x2,
    poShowPBPosMaxNoChange = 0x4,
};
Q_DECLARE_FLAGS(TProcessOptions, TProcessOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TProcessOptions)

class TProcessBase : public TObjectErrLink
{
public:
    explicit TProcessBase(TErr *aErrLink);
    ~TProcessBase() override;

    // Every field back to its start value (ProcessSender excepted).
    virtual void Clear();

    int PosPB() const { return fPosPB; }
    void SetPosPB(int Value) { fPosPB = Value; }
    int MaxPB() const { return fMaxPB; }
    void SetMaxPB(int Value) { fMaxPB = Value; }
    bool ProcessingResult() const { return fProcessingResult; }
    void SetProcessingResult(bool Value) { fProcessingResult = Value; }
    TProcessOptions ProcessOptions() const { return fProcessOptions; }
    void SetProcessOptions(TProcessOptions Value) { fProcessOptions = Value; }
    QString ProgressPrefixPB() const { return fProgressPrefixPB; }
    // Stores the prefix and its shown form: the trimmed prefix + ": ", empty when blank.
    void SetProgressPrefixPB(const QString &Value);
    QString ProgressPrefixPBSpace() const { return fProgressPrefixPBSpace; }
    int ShowProgressOnItem() const { return fShowProgressOnItem; }
    void SetShowProgressOnItem(int Value) { fShowProgressOnItem = Value; }
    int ProcessCallCounter() const { return fProcessCallCounter; }
    void SetProcessCallCounter(int Value) { fProcessCallCounter = Value; }

    bool ProcessingStopped() const { return fStopProcessing; }
    bool ProcessingResultAndNotStopped() const { return !fStopProcessing && fProcessingResult; }
    void StopProcessingResultFalse();
    void StopProcessingResultTrue();
    void StopProcessingResultLeave();
    void StopProcessingResetAndContinue();

protected:
    int fPosPB = 0;
    int fMaxPB = -1;
    bool fProcessingResult = true;
    TProcessOptions fProcessOptions;
    QString fProgressPrefixPB;
    int fShowProgressOnItem = 250;
    bool fStopProcessing = false;
    QString fProgressPrefixPBSpace;
    int fProcessCallCounter = 0;

public:
    bool ProgressStopPressed = false;
    bool LastProgressTickOver = false;
    ObjectRef ProcessSender;
    QString StrResult;
    int UserPar = 0;
    int UserX = 0;
    int UserY = 0;
    int UserZ = 0;
    uint32_t UserCard1 = 0;
    bool UserBool1 = false;
    bool UserBool2 = false;
    bool UserBool3 = false;
    QString UserStr1;
    QString UserStr2;
    QString UserStr3;
    QString UserStr4;
    TStringList *UserStringsLink = nullptr;
    TStringList *UserStringsLink2 = nullptr;
    ObjectRef UserObject;
    QString *UserPString = nullptr;
    void *UserPointer = nullptr;
    QIODevice *UserStreamLink = nullptr;
    long double UserExtended = 0;
    TCustomIniFile *UserIniFile = nullptr;
    QString UserSearchText;
    TTextSearchType UserSearchType = tstPosStrCS;
    TOnProgress OnShowProgressProcB;
    TQZEventPString OnDisplayInt;
    QString UserOptions;
    int UserCnt = 0;
    TDateTime UserDateTime1 = 0;
};

// A processing state with a level path (folders or nodes of a tree walk).
class TProcessBaseSub : public TProcessBase
{
public:
    explicit TProcessBaseSub(TErr *aErrLink);
    ~TProcessBaseSub() override;

    void Clear() override;
    // The number of levels.
    int CurrentLevel() const;
    const QStringList &CurrentLevelPath() const { return fCurrentLevelPath; }
    void ResetLevelPath();
    void AddLevelPath(const QString &fLevel);
    void DeleteLastLevelPath();
    // The levels joined by the delimiter (one after the last level too with
    // fAddLastDelimiter); empty for no levels.
    QString GetCurrentLevelPath(QStringView fLevelPathDelimiter, bool fAddLastDelimiter) const;

protected:
    QStringList fCurrentLevelPath;
};

// The base of processors: created through Clear.
// (A constructor calls Clear of its own class: a derived class that overrides Clear calls it
// in its own constructor.)
class TProcessorBase : public TObjectErrLink
{
public:
    explicit TProcessorBase(TErr *aErrLink);
    virtual void Clear() {}
};
