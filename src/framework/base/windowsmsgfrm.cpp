/*
 * Turns system events into framework actions and log entries. The constructor connects each source
 * (clock watcher, stop signals, log-control socket, login manager) to one of the handler methods,
 * which can also be called directly. PowerBroadcast and TimeChange share LastKnownTime and the
 * sleep flag, so that waking up is not reported as a changed clock. QueryEndSession and EndSession
 * share the shutting-down flag, so the stop is started once whichever comes first. The login
 * manager's delay lock is released only when QueryEndSession answers 1.
 */
#include "framework/base/windowsmsgfrm.h"

#include "framework/base/appidentity.h"
#include "framework/base/appwait.h"
#include "framework/base/frameworkstart.h"
#include "framework/base/localestartup.h"
#include "framework/base/log.h"
#include "framework/base/logconfig.h"
#include "framework/base/logengine.h"
#include "framework/text/formatbase.h"
#include "framework/text/safeformat.h"
#include "platform/logcontrol.h"
#include "platform/logindsession.h"
#include "platform/rtlformat.h"
#include "platform/systemevents.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

// The log settings change codes of wParam 2, by the low byte of lParam.
QString logChangeCode(int Value)
{
    switch (Value) {
    case 0:
        return u"S0"_s;
    case 1:
        return u"S1"_s;
    case 2:
        return u"S2"_s;
    case 10:
        return u"0"_s;
    case 11:
        return u"1"_s;
    case 12:
        return u"2"_s;
    case 21:
        return u"SC"_s;
    case 22:
        return u"SCA"_s;
    case 23:
        return u"SCC"_s;
    case 24:
        return u"SCW"_s;
    default:
        return {};
    }
}

void bringApplicationToFront()
{
    // A program without a QApplication has no widgets to raise, and topLevelWidgets must not be
    // asked there.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            w->raise();
            w->activateWindow();
            return;
        }
    }
}

QString longDateTime(TDateTime Value)
{
    const TFormatSettings &fs = FormatSettings();
    return FormatDateTime(fs.LongDateFormat + u' ' + fs.LongTimeFormat, Value);
}

} // namespace

TQZWindowsMsgFrm::TQZWindowsMsgFrm(QObject *Parent, const QString &BusAddress) : QObject(Parent)
{
    setObjectName(u"QZWindowsMsgFrm"_s);
    LastKnownTime = Now();
    tmrMsg = std::make_unique<QTimer>();
    tmrMsg->setInterval(100);
    // Refreshed every 100 ms while the event loop runs, so when the clock is set TimeChange still
    // has a time from shortly before the change to compare with.
    QObject::connect(tmrMsg.get(), &QTimer::timeout, this, [this] { LastKnownTime = Now(); });
    tmrMsg->start();
    m_clock = std::make_unique<ClockChangeWatcher>([this] { TimeChange(); });
    m_term = std::make_unique<TermSignalWatcher>([this] { EndSession(true); }, RequestTerminate);
    m_logControl = std::make_unique<LogControlListener>(
        AppNameNoExt(), [this](int wParam, int lParam) { LogControlMessage(wParam, lParam); });
    LogindSession::Handlers logind;
    logind.onSleep = [this](bool Start) { PowerBroadcast(Start ? 4 : 18); };
    logind.onShutdown = [this](bool Start) { onShutdownStarting(Start); };
    m_logind = std::make_unique<LogindSession>(std::move(logind), AppNameNoExt(),
                                               u"Ukončení aplikace"_s, BusAddress);
}

// Defined here and not in the header, because the unique_ptr members need the complete types of
// the watchers, which the header only declares.
TQZWindowsMsgFrm::~TQZWindowsMsgFrm() = default;

QString TQZWindowsMsgFrm::LogControlSocketName() const
{
    return m_logControl->socketName();
}

bool TQZWindowsMsgFrm::WatchesLogind() const
{
    return m_logind->isWatching();
}

// The shutdown waits on the delay lock until the framework stop has run.
void TQZWindowsMsgFrm::onShutdownStarting(bool Start)
{
    if (Start && QueryEndSession() == 1)
        m_logind->releaseShutdownDelay();
}

void TQZWindowsMsgFrm::LogControlMessage(int wParam, int lParam)
{
    switch (wParam) {
    case 1:
        LogSetFileLevel(uint8_t(lParam & 0xFF));
        break;
    case 2:
        // Only the low byte selects the code; an unknown one gives an empty text and changes
        // nothing.
        if (const QString code = logChangeCode(lParam & 0xFF); !code.isEmpty()) {
            bool levelChanged = false;
            ChangeLogSettingsEx(code, levelChanged, true, true);
        }
        break;
    case 3:
        LogSetTimeToZero(lParam != 0);
        break;
    case 4:
        LogSetCacheSize(lParam);
        break;
    case 257:
        bringApplicationToFront();
        break;
    default:
        break;
    }
}

int TQZWindowsMsgFrm::PowerBroadcast(int wParam)
{
    if (wParam == 4 || wParam == 5) {
        Log(nullptr, 0, SafeFormat(u"Přechod do úsporného režimu %d", {wParam}));
        fApplicationInSleepMode = true;
    } else if (wParam == 6 || wParam == 7 || wParam == 8 || wParam == 18) {
        // Set before the sleep flag is cleared: otherwise TimeChange would compare with a time
        // from before the sleep and report the hours slept as a clock change.
        LastKnownTime = Now();
        fApplicationInSleepMode = false;
        Log(nullptr, 0, SafeFormat(u"Počítač se probudil %d", {wParam}));
    }
    return OnPowerStateChange ? OnPowerStateChange(wParam) : 1;
}

int TQZWindowsMsgFrm::TimeChange()
{
    const int64_t tick = TickCount();
    // Drops a notice that comes 100 ticks or less after the last reported change. Notices that
    // reported nothing do not restart this span.
    if (tick - lastchangedtimetotick <= 100)
        return 0;
    const TDateTime now = Now();
    const QString lastText = longDateTime(LastKnownTime);
    const QString nowText = longDateTime(now);
    // The times are compared as formatted text, so a difference too small to show in the long date
    // and time format does not count as a change.
    if (!fApplicationInSleepMode && lastText != nowText) {
        Log(nullptr, 0,
            u"Čas byl změněn na "_s + nowText + u" ! Poslední zjištěný byl : "_s + lastText);
        if (OnTimeChange)
            OnTimeChange();
        lastchangedtimetotick = tick;
        LastKnownTime = now;
    }
    return 0;
}

int TQZWindowsMsgFrm::QueryEndSession()
{
    // Only the first call starts the stop; later calls just ask whether it has finished. The
    // terminate request is made before the delays are woken, so that work coming out of a wait
    // finds it already set.
    if (!fWindowsShuttingDownInt) {
        LogSetCacheSize(0);
        Log(nullptr, 0, u"Systém Windows žádá vypnutí");
        fWindowsShuttingDownInt = true;
        SetWindowsShuttingDownFlag(true);
        RequestTerminate();
        WakeDelaysForTerminate();
    }
    return FrameworkStopped() ? 1 : 0;
}

void TQZWindowsMsgFrm::EndSession(bool fEnding)
{
    // Does nothing when the session is not ending after all or when QueryEndSession has already
    // started the stop.
    if (!fEnding || fWindowsShuttingDownInt)
        return;
    LogSetCacheSize(0);
    LogP(nullptr, 0, u"Systém Windows se vypíná");
    fWindowsShuttingDownInt = true;
    SetWindowsShuttingDownFlag(true);
    RequestTerminate();
    WakeDelaysForTerminate();
}

void TQZWindowsMsgFrm::SettingChange(QStringView Area)
{
    if (Area.compare(u"intl", Qt::CaseInsensitive) != 0)
        return;
    const TFormatSettings &before = FormatSettings();
    TFormatSettings after = CzechFormatSettings();
    FixDateSeparator(GetLocaleID(), after);
    QString changes;
    // The sample has a thousands group and two decimals, so a change of either separator shows up
    // in the text.
    const QString numberBefore = SafeFormatFS(u"%.2n", {1234.56}, before);
    const QString numberAfter = SafeFormatFS(u"%.2n", {1234.56}, after);
    if (numberBefore != numberAfter)
        changes += u", "_s + SafeFormat(u" %s>>%s", {numberBefore, numberAfter});
    const QString formatsBefore = before.ShortDateFormat + u' ' + before.ShortTimeFormat;
    const QString formatsAfter = after.ShortDateFormat + u' ' + after.ShortTimeFormat;
    if (formatsBefore != formatsAfter)
        changes += u", "_s + SafeFormat(u" %s>>%s", {formatsBefore, formatsAfter});
    // Logged even when neither comparison found a difference; changes is then empty.
    LogP(nullptr, 0,
         u"Systém Windows - změněno nastavení oblasti, jazyku nebo formátů "_s + changes);
}
