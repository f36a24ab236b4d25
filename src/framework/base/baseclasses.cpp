/*
 * Implements the framework's base objects: components that announce their destruction, a one-shot
 * event run on the application's thread, a timer and the state of a running process. The event
 * object and the timer depend on a Qt event loop to fire. The process classes only hold state:
 * stop requests set flags that the working code has to check, and TProcessBaseSub adds a path of
 * nested levels.
 */
#include "framework/base/baseclasses.h"
#include "framework/base/appobjects_p.h"

#include "platform/rtlstrings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <new>

// ---- Components

TComponentQZ::TComponentQZ(QObject *AOwner) : QObject(AOwner)
{}

// Derived destructors have already run when this body starts, so the mark covers the remaining
// base part of the destruction. m_marked tells DestroyMark which address to take out afterwards.
TComponentQZ::~TComponentQZ()
{
    m_marked = this;
    detail::markComponentDestroying(this, true);
}

TComponentQZErrLink::TComponentQZErrLink(TErr *aErrLink, QObject *aOwner)
    : TComponentQZ(aOwner), fErrLink(aErrLink)
{}

// ---- TExecuteEventThread

TExecuteEventThread::TExecuteEventThread(TNotifyEvent aNotifyEvent, QObject *aSender, int aSleepms)
    : fSender(aSender), fNotifyEvent(std::move(aNotifyEvent)), fSleepms(aSleepms)
{}

// The object deletes itself after Execute, so the returned pointer is not for keeping. When called
// from another thread, the event may have run before the caller even gets it.
TExecuteEventThread *TExecuteEventThread::Create(TNotifyEvent aNotifyEvent, QObject *aSender,
                                                 int aSleepms)
{
    auto *thread = new TExecuteEventThread(std::move(aNotifyEvent), aSender, aSleepms);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return thread; // no main loop: nothing can run it
    // moveToThread needs an object without a parent, called from the thread it lives in. Both hold
    // here, which is why the parent is set later, in start.
    if (thread->thread() != app->thread())
        thread->moveToThread(app->thread());
    // The delay counts from now; the event follows when the main thread's loop runs. One that
    // has not run when the application ends goes with it.
    auto start = [thread, app] {
        thread->setParent(app);
        if (thread->fSleepms > 0)
            QTimer::singleShot(thread->fSleepms, Qt::PreciseTimer, thread,
                               [thread] { thread->Execute(); });
        else
            QMetaObject::invokeMethod(
                thread, [thread] { thread->Execute(); }, Qt::QueuedConnection);
    };
    // setParent and the timer must be used on the object's own thread, so from elsewhere start
    // itself is queued there.
    if (QThread::currentThread() == thread->thread())
        start();
    else
        QMetaObject::invokeMethod(thread, start, Qt::QueuedConnection);
    return thread;
}

void TExecuteEventThread::Execute()
{
    QObject *sender = fSender.data();
    if (fNotifyEvent) {
        // Swallowing exceptions keeps them out of Qt's event loop and makes sure deleteLater is
        // reached.
        try {
            fNotifyEvent(sender);
        } catch (...) {
        }
    }
    // A direct delete would destroy the object while Qt is still delivering the call to it.
    deleteLater();
}

// ---- TTimerQZ

TTimerQZ::TTimerQZ(QObject *AOwner) : QObject(AOwner), m_timer(new QTimer(this))
{
    // OnTimer is read at each tick, so it can be assigned or replaced after construction.
    QObject::connect(m_timer, &QTimer::timeout, this, [this] {
        if (OnTimer)
            OnTimer(this);
    });
    update();
}

TTimerQZ::~TTimerQZ() = default;

void TTimerQZ::SetInterval(int Value)
{
    // Setting the same value does not restart the countdown; ResetInterval exists for that.
    if (Value == m_interval)
        return;
    m_interval = Value;
    update();
}

void TTimerQZ::SetEnabled(bool Value)
{
    if (Value == m_enabled)
        return;
    m_enabled = Value;
    update();
}

// Each call starts a full interval anew. In a thread without an event dispatcher the timer stays
// stopped until a later change of interval or enabled state calls this again.
void TTimerQZ::update()
{
    m_timer->stop();
    // Interval 0 is a stopped timer (a zero QTimer would fire on every pass of the loop).
    if (m_enabled && m_interval > 0 && QAbstractEventDispatcher::instance(thread()))
        m_timer->start(m_interval);
}

void TTimerQZ::ResetInterval()
{
    const bool enabled = m_enabled;
    const int interval = m_interval;
    // Passing through disabled and 0 defeats the equal-value checks in the setters. With 500 ms
    // and enabled, the timer starts once, at the last line; a disabled timer stays stopped.
    SetEnabled(false);
    SetInterval(0);
    SetInterval(interval);
    SetEnabled(enabled);
}

void TTimerQZ::SetIntervalEx(int Value, int Flags)
{
    try {
        const bool wasEnabled = m_enabled;
        // A negative Value keeps the current interval: at 500 ms and disabled, (-1, 0) starts the
        // timer with 500, while (-1, 2) leaves it disabled. With Value 0, flag 1 keeps the enabled
        // state, so a later SetInterval(200) starts at once; without it the timer is disabled.
        if (Value < 0)
            Value = m_interval;
        SetEnabled(false);
        SetInterval(0);
        SetInterval(Value);
        if (Value > 0)
            SetEnabled((Flags & 2) ? wasEnabled : true);
        else if (Flags & 1)
            SetEnabled(wasEnabled);
    } catch (const std::bad_alloc &) {
    }
}

// ---- Processing state

TProgressAbort IntToProgressAbort(int Value)
{
    switch (Value) {
    case 1:
        return paEnabled;
    case 2:
        return paDisabled;
    default:
        return paNoChange;
    }
}

TProcessBase::TProcessBase(TErr *aErrLink) : TObjectErrLink(aErrLink)
{
    // The qualified name fixes the call to this class's version, as derived members do not exist
    // yet.
    TProcessBase::Clear();
}

TProcessBase::~TProcessBase() = default;

// Callbacks and user links are dropped too, so assign them after Clear, not before. The result
// starts as True, and of the stop methods below only StopProcessingResultFalse turns it to False.
void TProcessBase::Clear()
{
    fPosPB = 0;
    fMaxPB = -1;
    fProcessingResult = true;
    fProcessOptions = {};
    fProgressPrefixPB.clear();
    fShowProgressOnItem = 250;
    fStopProcessing = false;
    fProgressPrefixPBSpace.clear();
    fProcessCallCounter = 0;
    ProgressStopPressed = false;
    LastProgressTickOver = false;
    StrResult.clear();
    UserPar = UserX = UserY = UserZ = 0;
    UserCard1 = 0;
    UserBool1 = UserBool2 = UserBool3 = false;
    UserStr1.clear();
    UserStr2.clear();
    UserStr3.clear();
    UserStr4.clear();
    UserStringsLink = nullptr;
    UserStringsLink2 = nullptr;
    UserObject = nullptr;
    UserPString = nullptr;
    UserPointer = nullptr;
    UserStreamLink = nullptr;
    UserExtended = 0;
    UserIniFile = nullptr;
    UserSearchText.clear();
    UserSearchType = tstPosStrCS;
    OnShowProgressProcB = nullptr;
    OnDisplayInt = nullptr;
    UserOptions.clear();
    UserCnt = 0;
    UserDateTime1 = 0;
}

void TProcessBase::SetProgressPrefixPB(const QString &Value)
{
    fProgressPrefixPB = Value;
    const QString trimmed = Trim(Value);
    // " Copy " becomes "Copy: ", while a blank prefix gives an empty text rather than a lone ": ".
    fProgressPrefixPBSpace = trimmed.isEmpty() ? QString() : trimmed + QStringLiteral(": ");
}

void TProcessBase::StopProcessingResultFalse()
{
    fStopProcessing = true;
    fProcessingResult = false;
}

void TProcessBase::StopProcessingResultTrue()
{
    fStopProcessing = true;
    fProcessingResult = true;
}

void TProcessBase::StopProcessingResultLeave()
{
    fStopProcessing = true;
}

void TProcessBase::StopProcessingResetAndContinue()
{
    // Only the stop is withdrawn: after StopProcessingResultFalse the result remains False.
    fStopProcessing = false;
}

TProcessBaseSub::TProcessBaseSub(TErr *aErrLink) : TProcessBase(aErrLink)
{}

TProcessBaseSub::~TProcessBaseSub() = default;

void TProcessBaseSub::Clear()
{
    fCurrentLevelPath.clear();
    TProcessBase::Clear();
}

int TProcessBaseSub::CurrentLevel() const
{
    return int(fCurrentLevelPath.size());
}

void TProcessBaseSub::ResetLevelPath()
{
    fCurrentLevelPath.clear();
}

void TProcessBaseSub::AddLevelPath(const QString &fLevel)
{
    fCurrentLevelPath.append(fLevel);
}

void TProcessBaseSub::DeleteLastLevelPath()
{
    // removeLast must not be called on an empty list, so a surplus call does nothing.
    if (!fCurrentLevelPath.isEmpty())
        fCurrentLevelPath.removeLast();
}

QString TProcessBaseSub::GetCurrentLevelPath(QStringView fLevelPathDelimiter,
                                             bool fAddLastDelimiter) const
{
    // Levels "A" and "B" with "/" give "A/B", or "A/B/" with fAddLastDelimiter. An empty path
    // stays empty even then.
    if (fCurrentLevelPath.isEmpty())
        return {};
    QString path = fCurrentLevelPath.join(fLevelPathDelimiter);
    if (fAddLastDelimiter)
        path += fLevelPathDelimiter;
    return path;
}

TProcessorBase::TProcessorBase(TErr *aErrLink) : TObjectErrLink(aErrLink)
{
    Clear();
}
