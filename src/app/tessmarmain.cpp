#include "app/tessmarmain.h"

#include "app/appstartup.h"
#include "app/layerhooks.h"
#include "app/programinfo.h"
#include "app/runfolderhold.h"
#include "app/tessmardisplay.h"
#include "app/tessmarfrm.h"
#include "app/tessmarproc.h"
#include "app/tessmarrun.h"
#include "app/winprinthelper.h"
#include "framework/base/appidentity.h"
#include "framework/base/apputils.h"
#include "framework/base/appwait.h"
#include "framework/base/cmdtokens.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/instanceguard.h"
#include "framework/base/progress.h"
#include "framework/base/savelogswitch.h"
#include "framework/commands/cmdpars.h"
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

// How long a stop signal gives the program to end on its own.
constexpr int kStopNetDelayMs = 5000;

// The arguments as the program got them, before the application takes its own out of argv.
QStringList argumentsOf(int argc, char *argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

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
    SetCmdLineArgs(argumentsOf(argc, argv));
    // A file-size limit makes a write fail with its numbered error instead of ending the process
    // half-way (and leaving its temporary files behind).
    ::signal(SIGXFSZ, SIG_IGN);
    // A helper paints one WIN job for a run without a display; it is no instance of its own.
    if (IsWinPrintHelperCall(argc, argv))
        return WinPrintHelperMain(argc, argv);
    // The system going down, Ctrl+C or a closed terminal stop the run, without a question, from
    // the first moment on: a stop before the run (start-up, -startwait) ends the program as
    // stopped too. The terminate request is raised in the handler itself, so that every wait
    // sees the stop; the event loop serves the signals once the application exists.
    TermSignalWatcher term({}, RequestTerminate);
    // Also while the process ends: a stop after the end file changes nothing.
    term.keepUntilExit();
    // Every own file of the run is reached through the program folder opened here; another
    // user's is never written.
    if (!HoldProgramFolder())
        return cExitResultNotWritten;
    // A stop that no wait sees (a call that never returns) still ends the program, as stopped,
    // a fixed time after the signal.
    SetStopEndFileName(AppDir() + u"Tessmar.end"_s);
    (void)armStopNet(kStopNetDelayMs);
    // The warning shows what the user typed: the passwords of its commands are masked.
    TTessmarProc::AddSwitchCommandSecrets(TQZCmdPars());
    WarnUnknownSwitches(AppFileName(), TTessmarProc::ShownCmdLineArg);
    // The guard's shared block is a file of the program's own: a refusal of it fails the run.
    InstallOwnFileRules();
    InitInstanceGuard();
    // Without a display no widget platform starts: a core application is enough, and WIN jobs
    // are painted by helper processes (installed by the start-up).
    const bool headless = SessionIsHeadless();
    std::unique_ptr<QCoreApplication> app;
    if (headless)
        app = std::make_unique<TTessmarApplication<QCoreApplication>>(argc, argv);
    else
        app = std::make_unique<TTessmarApplication<QApplication>>(argc, argv);
    QPointer<TTessmarProc> running;
    std::unique_ptr<TTessmarFrm> form;
    term.serve([&running, &form] {
        SetWindowsShuttingDownFlag(true);
        WakeDelaysForTerminate();
        if (form && form->TessmarProcLink)
            form->TessmarProcLink->AbortProcess(nullptr);
        else if (running)
            running->AbortProcess(nullptr);
        else
            QCoreApplication::exit(0);
    });
    AppStartup();
    QCoreApplication::setApplicationName(u"Tessmar"_s);
    const bool started = HandleStartupSwitches(GlobalErr(), true);
    if (!started && term.receivedSignal() == 0) {
        AppShutdown();
        CloseInstanceHandles();
        return 0;
    }
    SetApplicationTitle(u"Tessmar"_s);

    // Stopped before the run: no command runs.
    if (term.receivedSignal() == 0) {
        if (headless) {
            QTimer::singleShot(0, [&running] { runHeadless(running); });
        } else {
            form = std::make_unique<TTessmarFrm>();
            if (form->ShowMainForm())
                form->SetFormVisible(true);
        }
        app->exec();
    }
    // A run that ended keeps its own status. A stop before any run ended says so in the end
    // file too: the old one must not answer for this run.
    const std::optional<int> runStatus = TessmarRunExitStatus();
    const bool stopSignalled = term.receivedSignal() != 0;
    if (!runStatus && stopSignalled)
        (void)WriteFatalEndFile(cErrCodeUserAbort);
    const int status = TessmarExitStatus(runStatus, stopSignalled);
    form.reset();
    AppShutdown();
    CloseInstanceHandles();
    return ResultExitStatus(status);
}
