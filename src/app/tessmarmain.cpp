#include "app/tessmarmain.h"

#include "app/appstartup.h"
#include "app/programinfo.h"
#include "app/tessmardisplay.h"
#include "app/tessmarfrm.h"
#include "app/tessmarrun.h"
#include "app/winprinthelper.h"
#include "framework/base/appidentity.h"
#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/instanceguard.h"
#include "framework/base/progress.h"
#include "framework/base/savelogswitch.h"
#include "kelvo/server/sessioninteraction.h"
#include "platform/systemevents.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <csignal>
#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// An exception that leaves an event handler: the progress is reset and error 101 with the tag
// "AEE" is shown and logged; the event loop goes on.
template <class Base> class TTessmarApplication : public Base
{
public:
    using Base::Base;
    bool notify(QObject *Receiver, QEvent *Event) override
    {
        try {
            return Base::notify(Receiver, Event);
        } catch (...) {
            qzPBReset();
            GlobalErr()->AddErrorCurrentException(u"AEE", true, true);
            return false;
        }
    }
};

void runHeadless(QPointer<TTessmarProc> &Running)
{
    const bool onTerminal = isatty(STDOUT_FILENO) == 1;
    if (onTerminal)
        UseConsoleProgress(0);
    ConsoleDisplay console(onTerminal);
    TTessmarRunHooks hooks;
    hooks.OnCommand = [&console](ObjectRef, const QString &Cmd, const QString &Value,
                                 TTessmarCmdType aCmdType, bool &aHandled, bool &) {
        RunDisplayCommand(console, Cmd, Value, aCmdType, aHandled);
    };
    hooks.ShowsDisplayLines = onTerminal;
    hooks.Attach = [&Running](TTessmarProc *Proc) { Running = Proc; };
    RunTessmarProcessor(nullptr, hooks);
    QCoreApplication::exit(0);
}

} // namespace

int TessmarMain(int argc, char *argv[])
{
    // A file-size limit makes a write fail with its numbered error instead of ending the process
    // half-way (and leaving its temporary files behind).
    ::signal(SIGXFSZ, SIG_IGN);
    // A helper paints one WIN job for a run without a display; it is no instance of its own.
    if (IsWinPrintHelperCall(argc, argv))
        return WinPrintHelperMain(argc, argv);
    WarnUnknownSwitches(AppFileName());
    InitInstanceGuard();
    // Without a display no widget platform starts: a core application is enough, and WIN jobs
    // are painted by helper processes (installed by the start-up).
    const bool headless = SessionIsHeadless();
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<TTessmarApplication<QCoreApplication>>(argc, argv);
    else
        app = std::make_unique<TTessmarApplication<QApplication>>(argc, argv);
    AppStartup();
    QCoreApplication::setApplicationName(u"Tessmar"_s);
    if (!HandleStartupSwitches(GlobalErr(), true)) {
        AppShutdown();
        CloseInstanceHandles();
        return 0;
    }
    SetApplicationTitle(u"Tessmar"_s);

    QPointer<TTessmarProc> running;
    std::unique_ptr<TTessmarFrm> form;
    // The system going down, Ctrl+C or a closed terminal stop the run, without a question. The
    // terminate request is raised in the handler itself, so that every wait sees the stop.
    TermSignalWatcher term(
        [&running, &form] {
            SetWindowsShuttingDownFlag(true);
            WakeDelaysForTerminate();
            if (form && form->TessmarProcLink)
                form->TessmarProcLink->AbortProcess(nullptr);
            else if (running)
                running->AbortProcess(nullptr);
            else
                QCoreApplication::exit(0);
        },
        RequestTerminate);
    if (headless) {
        QTimer::singleShot(0, [&running] { runHeadless(running); });
    } else {
        form = std::make_unique<TTessmarFrm>();
        if (form->ShowMainForm())
            form->SetFormVisible(true);
    }
    app->exec();
    // A run ended by a stop signal or the stop button ends the program with the stop's code.
    const int status = term.receivedSignal() != 0 ? cErrCodeUserAbort : TessmarRunExitStatus();
    form.reset();
    AppShutdown();
    CloseInstanceHandles();
    return ResultExitStatus(status);
}
