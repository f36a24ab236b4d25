#include "kelvo/server/appwaits.h"

#include "framework/base/appwait.h"
#include "framework/net/tcpclient.h"
#include "kelvo/server/sessioncompat.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>

TAppWaits::TAppWaits(const TAppSessionCore &Core) : m_core(Core)
{}

TAppWaits::~TAppWaits() = default;

void TAppWaits::WaitStep(int Ms)
{
    if (!PumpsEvents()) {
        SleepIn(nullptr, Ms);
        return;
    }
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(std::max(Ms, 0));
    SleepIn(&loop, Ms);
}

bool TAppWaits::PumpsEvents()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void TAppWaits::SleepIn(QEventLoop *Loop, int Ms)
{
    if (m_wakePending) {
        m_wakePending = false;
        AppProcessMessages();
        return;
    }
    if (!Loop) {
        QThread::msleep(static_cast<unsigned long>(std::max(Ms, 1)));
        return;
    }
    m_waitLoops.push_back(Loop);
    Loop->exec();
    m_waitLoops.pop_back();
    m_wakePending = false;
}

void TAppWaits::WakeWaits()
{
    m_wakePending = true;
    for (QEventLoop *loop : m_waitLoops)
        loop->quit();
    // A wait sleeping in the application's event loop wakes with the loop.
    if (!PumpsEvents()) {
        const QCoreApplication *app = QCoreApplication::instance();
        if (QAbstractEventDispatcher *dispatcher = app ? app->thread()->eventDispatcher() : nullptr)
            dispatcher->wakeUp();
    }
}

void TAppWaits::PauseStep(int Ms)
{
    if (CompatSwitch(ccPlainRetryPause))
        QThread::msleep(static_cast<unsigned long>(Ms));
    else
        WaitStep(Ms);
}

TWaitOutcome TAppWaits::AwaitOutcome(const TAppModData *Slot, int StepMs, const TWaitCheck &Check,
                                     TWaitStepKind Kind)
{
    // On the application's thread the whole wait sleeps in the event loop: it wakes for the
    // events that come (the reply among them) and for the ticks of one timer (the checks).
    const bool sleepsInLoop = Kind == TWaitStepKind::Events && PumpsEvents();
    if (sleepsInLoop)
        StartWaitTick(StepMs);
    struct TickUse
    {
        int &waits;
        bool counted;
        ~TickUse()
        {
            if (counted)
                --waits;
        }
    } tickUse{m_tickWaits, sleepsInLoop};
    for (;;) {
        if (Slot && Slot->recieved)
            return TWaitOutcome::Reply;
        // A reply that is already waiting is taken at once: no pass of the event loop for it.
        if (Slot && sleepsInLoop && m_core.tcpClient && m_core.tcpClient->DeliverWaitingData() &&
            Slot->recieved)
            return TWaitOutcome::Reply;
        if (sleepsInLoop)
            SleepUntilEvents();
        else if (Kind == TWaitStepKind::RetryPause)
            PauseStep(StepMs);
        else
            WaitStep(StepMs);
        if (Slot && Slot->recieved)
            return TWaitOutcome::Reply;
        if (const std::optional<TWaitOutcome> outcome = Check())
            return *outcome;
    }
}

void TAppWaits::StartWaitTick(int StepMs)
{
    ++m_tickWaits;
    const int interval = std::max(StepMs, 1);
    if (!m_waitTick) {
        m_waitTick = std::make_unique<QTimer>();
        QObject::connect(m_waitTick.get(), &QTimer::timeout, m_waitTick.get(), [this] {
            if (m_tickWaits == 0)
                m_waitTick->stop();
        });
    }
    // A nested wait with a shorter step makes the ticks come more often for both.
    if (!m_waitTick->isActive() || m_waitTick->interval() > interval)
        m_waitTick->start(interval);
}

void TAppWaits::SleepUntilEvents()
{
    if (m_wakePending) {
        m_wakePending = false;
        AppProcessMessages();
        return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    m_wakePending = false;
}
