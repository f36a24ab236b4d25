/*
 * Finds, stops and starts the family's two servers, each of which can run as a service or as a
 * console program. Whether a form runs is judged by its program's process, and the result of a
 * start or stop is confirmed by polling for that process. ControlFamilyServer does the work for
 * both servers: it takes a snapshot of what runs, stops what the modes ask for, pauses, then
 * starts one form; the public functions around it fill in names and modes. Commands reach a
 * running server through registry values, which are also read back to see whether a command was
 * taken.
 */
#include "kelvo/server/familyservers.h"

#include "framework/base/appwait.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/messagerequests.h"
#include "framework/base/processes.h"
#include "framework/base/progress.h"
#include "framework/base/registry.h"
#include "framework/base/runprogram.h"
#include "framework/base/stopsignal.h"
#include "framework/services/servicecontrol.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvoerrorcodes.h"
#include "platform/processes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <initializer_list>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

QString famSetting(QStringView Ident, QStringView Default)
{
    // The default is applied twice: for a missing entry by the read, and for one that is blank
    // after trimming by the line below. The names built on this are therefore not empty.
    const QString value = ReadKelvoIniString(u"Services", Ident, Default).trimmed();
    return value.isEmpty() ? Default.toString() : value;
}

// The program's file in the folder, else in the family program folder.
QString famProgramPath(QStringView Folder, const QString &Exe)
{
    // An absolute program setting stands on its own, and the folder is then ignored.
    if (QDir::isAbsolutePath(Exe))
        return Exe;
    // When the program folder is not known either, the path is empty, which famRuns takes as "not
    // running".
    const QString folder = Folder.isEmpty() ? GetKelvoProgramDir() : Folder.toString();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(Exe);
}

bool famRuns(const QString &Path)
{
    return !Path.isEmpty() && !processesRunningProgram(Path).isEmpty();
}

void famLog(const QString &Text)
{
    Log(0, Text);
}

// Err may be null, in which case the caller learns of the failure from the result alone.
void famFail(TErr *err, const QString &Text)
{
    if (err)
        err->AddError(cErrCodeGeneric, Text, false, true);
}

// Waits up to 5 s, checking every second, until the program is gone.
bool famWaitGone(const QString &Path)
{
    QElapsedTimer timer;
    timer.start();
    while (famRuns(Path)) {
        // Tested after the look at the processes and before the pause, so a program that ends
        // during the last pause is still seen as gone.
        if (timer.elapsed() >= 5000)
            return false;
        famLog(u"Čekáme na ukončení "_s + QString::number(timer.elapsed()));
        DelayWithMessages(1000);
    }
    return true;
}

QString famCommandsKey()
{
    return ServerCommandsRegKey();
}

// Writes the command channel's values; the channel is kept writable only by its owner and the
// family group, so no other local user can hand the server a command.
bool famWriteChannel(QStringView Key,
                     std::initializer_list<std::pair<QStringView, QStringView>> Values)
{
    // Values are written in the order given and the first failure ends the loop with the earlier
    // ones in place. Callers therefore put CommandData before Command: a server that sees the
    // command finds its data already there.
    for (const auto &[name, value] : Values) {
        if (!RegWriteStringPath(Key, name, value))
            return false;
    }
    (void)RegRestrictToGroupPath(Key, KelvoFamilyGroup());
    return true;
}

// With all false just "PNA_" entries count; with all true "CONF" entries do too. Other entries in
// the list do not hold up the wait for the logout.
bool famLoggedClientsLeft(bool all)
{
    QString list;
    ReadLoggedClients(list);
    if (list.contains(u"PNA_"_s, Qt::CaseInsensitive))
        return true;
    return all && list.contains(u"CONF"_s, Qt::CaseInsensitive);
}

} // namespace

QString KelvoFamilyGroup()
{
    return ReadKelvoIniString(u"Services", u"FamilyGroup", u"kelvo").trimmed();
}

QString KelvoServerServiceName()
{
    return famSetting(u"KelvoServerSvc", u"kelvo-server");
}

QString KelvoPrnServerServiceName()
{
    return famSetting(u"KelvoPrnServerSvc", u"kelvo-prnserver");
}

// The setting may also be an absolute path; famProgramPath then uses it unchanged, whatever folder
// the caller names.
QString KelvoServerServiceExe()
{
    return famSetting(u"ServerServiceProgram", u"MeridelSvc");
}

QString KelvoServerConsoleExe()
{
    return famSetting(u"ServerConsoleProgram", u"Meridel");
}

QString KelvoPrnServerServiceExe()
{
    return famSetting(u"PrnServerServiceProgram", u"OstrelSvc");
}

QString KelvoPrnServerConsoleExe()
{
    return famSetting(u"PrnServerConsoleProgram", u"Ostrel");
}

// The flags choose which form counts; with both false the answer is false.
bool IsKelvoServerRunning(bool fService, bool fConsole, QStringView folder)
{
    return (fService && famRuns(famProgramPath(folder, KelvoServerServiceExe()))) ||
           (fConsole && famRuns(famProgramPath(folder, KelvoServerConsoleExe())));
}

bool IsKelvoServerReady(TErr *, QStringView folder)
{
    // Each form keeps its state under its own key, and the service is asked first when both run.
    // The process is checked before the state, so a state still stored for a program that has
    // ended does not count as ready.
    QString key;
    if (famRuns(famProgramPath(folder, KelvoServerServiceExe())))
        key = ServerSvcRegKey();
    else if (famRuns(famProgramPath(folder, KelvoServerConsoleExe())))
        key = ServerAppRegKey();
    else
        return false;
    return ReadAppState(appStateNone, key) == appStateReady;
}

bool WaitKelvoServerReady(TErr *err, int timeoutMs, QStringView folder)
{
    // A server that is ready already returns here, before any progress display appears.
    if (IsKelvoServerReady(err, folder))
        return true;
    const QString text = u"Čekáme na spuštění Kelvo serveru"_s;
    (void)qzShowPB(0, timeoutMs, text, paNoChange);
    QElapsedTimer timer;
    timer.start();
    bool ready = false;
    // Only the application's end cuts the wait short, not a stop of the progress display.
    const auto ending = [] { return currentStopCause() == StopCause::Terminate; };
    // A timeout of 0 or less skips the loop, leaving the one check above.
    while (!ready && timer.elapsed() < timeoutMs && !ending()) {
        DelayWithMessages(250);
        (void)qzShowPB(int(qMin<qint64>(timer.elapsed(), timeoutMs)), timeoutMs, text, paNoChange);
        ready = IsKelvoServerReady(err, folder);
    }
    qzPBHide();
    // Just the application's end is recorded as an error; running out of time returns false
    // without one, so the caller has to report that itself.
    if (!ready && ending() && err)
        err->AddError(cErrCodeUserAbort, text, false, true);
    return ready;
}

bool SendLocalServerCommand(QStringView cmd, QStringView data, int timeoutMs)
{
    // Without a running server nobody would take the command, and it would stay in the channel for
    // the next one started.
    if (!IsKelvoServerRunning(true, true, {}))
        return false;
    const QString key = famCommandsKey();
    if (!famWriteChannel(key, {{u"CommandData", data}, {u"Command", cmd}}))
        return false;
    QElapsedTimer timer;
    timer.start();
    // The server answers by emptying Command, so an empty value means the command was taken, not
    // that its work is done. Therefore cmd must not be empty, or it would count as taken at once.
    for (;;) {
        QString value;
        (void)RegReadStringPath(key, u"Command", {}, false, regViewDefault, value);
        if (value.isEmpty())
            return true;
        // Takes the command back, so a server that looks later does not find it. Command is
        // emptied before its data, the reverse of the writing order, so it does not stand there
        // with the data already gone.
        if (timer.elapsed() > timeoutMs) {
            (void)famWriteChannel(key, {{u"Command", u""}, {u"CommandData", u""}});
            return false;
        }
        DelayWithMessages(100);
    }
}

// Success is judged by the list of logged clients and not by Command being emptied, since taking
// the command does not yet mean the clients are out.
bool LogoutClientsViaServer(bool all)
{
    const QString key = famCommandsKey();
    (void)famWriteChannel(key,
                          {{u"CommandData", all ? u"1" : u""}, {u"Command", u"LOGOUTCLIENTS"}});
    QElapsedTimer timer;
    timer.start();
    // Logging out all clients gets 10 s, the smaller group 5 s.
    const int limit = all ? 10000 : 5000;
    while (timer.elapsed() < limit) {
        if (!famLoggedClientsLeft(all))
            return true;
        // The server needs time to log the clients out; a pause between the reads.
        DelayWithMessages(100);
    }
    // One more look, for clients that left during the last pause.
    return !famLoggedClientsLeft(all);
}

bool StopServerServiceIfFree(TErr *err, bool silent, bool logoutFirst, bool logoutAll, bool fKill)
{
    const QString service = KelvoServerServiceName();
    // Looks at the service alone: a server running as a console program gives True here and is
    // left running.
    if (!IsServiceRunning(service))
        return true;
    // A "no" returns False without an error on err, so a caller cannot tell it from a failure by
    // the result.
    if (!silent && !qzMsgBoxYN(u"Běží jako služba, zastavit?"_s, true))
        return false;
    QString list;
    ReadLoggedClients(list);
    if (!list.isEmpty() && (logoutFirst || logoutAll)) {
        if (LogoutClientsViaServer(logoutAll))
            DelayWithMessages(500);
        // Read again because any client left blocks the stop, including those the logout did not
        // cover. With just a CONF client and logoutAll false, LogoutClientsViaServer returns True
        // at once, yet the list is not empty and the stop is refused.
        ReadLoggedClients(list);
    }
    if (!list.isEmpty()) {
        if (err) {
            err->AddError(cErrCannotStopServer, u"Jsou přihlášení klienti "_s + list, !silent,
                          true);
        }
        return false;
    }
    if (ReportOutcome(StopOrUninstallServiceOutcome(service, false, fKill), err)) {
        // A stop that worked in the end clears what err holds, so messages from the attempt do not
        // reach the caller as a failure.
        if (err)
            err->ClearError();
        return true;
    }
    // In silent mode the error is left on err for the caller to deal with.
    if (err && !silent)
        err->HandleError();
    return false;
}

namespace {

// One family server's control: its names, programs and what ran before.
struct FamServer
{
    TErr *err = nullptr;
    QString name;
    QString consolePath;
    QString servicePath;
    QString watched; // the service's configured program, else the folder's
    // This and consoleRan are a snapshot from before any stop and are not updated. Start modes 1
    // and 5 need it to bring back the form that ran.
    bool serviceRan = false;
    bool consoleRan = false;
};

FamServer famServer(TErr *err, const QString &Dir, QStringView serviceName, QStringView consoleExe,
                    QStringView serviceExe)
{
    FamServer s;
    s.err = err;
    s.name = serviceName.toString();
    s.consolePath = famProgramPath(Dir, consoleExe.toString());
    s.servicePath = famProgramPath(Dir, serviceExe.toString());
    // The registered service may point to a program in another folder. Both paths are checked
    // below, so a service running from either place is noticed.
    GetServiceExePath(s.name, s.watched);
    if (s.watched.isEmpty())
        s.watched = s.servicePath;
    s.serviceRan = famRuns(s.watched) || famRuns(s.servicePath);
    s.consoleRan = famRuns(s.consolePath);
    return s;
}

bool famDone(bool ok)
{
    famLog(ok ? u"OK"_s : u"Nepodařilo se"_s);
    return ok;
}

bool famStopService(const FamServer &s)
{
    famLog(u"Zastavuji službu "_s + s.name);
    // The main server gets longer times than the print server: 10 s against 1 s for pauseMs, and 3
    // s against none for afterMs.
    const bool central = s.name == KelvoServerServiceName();
    TServiceRetryOptions opts;
    opts.kill = true;
    opts.pauseMs = central ? 10000 : 1000;
    opts.afterMs = central ? 3000 : 0;
    // A stopped service is not enough: its process may still be ending, so success also needs the
    // program to be gone.
    if (!StopServiceWithRetries(s.err, s.name, opts) || !famWaitGone(s.watched)) {
        famFail(s.err, u"Zastavuji službu: nepodařilo se"_s);
        return false;
    }
    famLog(u"Zastavuji službu: OK"_s);
    return true;
}

bool famStopConsole(const FamServer &s, QStringView commandsKey)
{
    famLog(u"Zastavuji konzoli "_s + s.consolePath);
    (void)famWriteChannel(commandsKey, {{u"Command", u"STOPSERVER"}});
    // The command is merely a request, and its write result is not looked at; what counts is
    // whether the program is gone within 5 s. A console program is not killed here.
    if (!famWaitGone(s.consolePath)) {
        famFail(s.err, u"Zastavuji konzoli: nepodařilo se"_s);
        return false;
    }
    famLog(u"Zastavuji konzoli: OK"_s);
    return true;
}

// A program that must exist before it is started; a missing one is error 103.
bool famProgramExists(const FamServer &s, const QString &Path)
{
    if (QFileInfo(Path).isFile())
        return true;
    if (s.err)
        s.err->AddError(cErrCodeFileNotFound, Path, false, true);
    return false;
}

// The service form: reinstalled (start mode 4) when its program is another, installed when
// missing, started when its program does not run.
bool famStartService(const FamServer &s, int startMode)
{
    // Just mode 4 compares the registered program with the wanted one; mode 3 keeps a service as
    // it is registered. The comparison ignores case, so a path differing in case alone causes no
    // reinstall.
    if (startMode == 4 && ServiceExists(s.name)) {
        QString configured;
        GetServiceExePath(s.name, configured);
        if (configured.compare(s.servicePath, Qt::CaseInsensitive) != 0) {
            famLog(u"Odinstalace služby "_s + s.name);
            if (!ReportOutcome(StopOrUninstallServiceOutcome(s.name, true, true), s.err))
                return false;
        }
    }
    // Asked anew, because the uninstall above may just have removed the service; the same branch
    // then installs it from the wanted folder.
    if (!ServiceExists(s.name)) {
        famLog(u"Instalace služby "_s + s.name);
        // The service program installs itself when run with these arguments; any result other than
        // 1 counts as a failed installation.
        if (RunProgramWait(s.err, s.servicePath, u"/install /silent", 0, 10000, u"1") != 1) {
            famFail(s.err, u"Instalace služby : nepodařilo se"_s);
            return false;
        }
    }
    // Matters for a service that was registered before, whose program file may have been removed
    // since.
    if (!famProgramExists(s, s.servicePath))
        return false;
    // The outcome of the start goes to err but does not end the method; the caller decides by
    // famWaitStarted whether the program really came up.
    if (!famRuns(s.servicePath)) {
        famLog(u"Spouštím službu "_s + s.name);
        (void)ReportOutcome(StartServiceByNameOutcome(s.name, true, false), s.err);
    }
    return true;
}

bool famStartConsole(const FamServer &s)
{
    if (!famProgramExists(s, s.consolePath))
        return false;
    // A console program that runs already is kept and counts as started.
    if (!famRuns(s.consolePath)) {
        famLog(u"Spouštím konzoli "_s + s.consolePath);
        if (!StartProcess(s.err, s.consolePath, u"", 1, nullptr, true))
            return false;
    }
    return true;
}

// Waits up to 5 s, checking every 100 ms, until the started program runs.
bool famWaitStarted(const FamServer &s, const QString &Path)
{
    // Needed because a successful start call does not prove that the program stayed up; the
    // process has to be seen.
    QElapsedTimer timer;
    timer.start();
    while (!famRuns(Path)) {
        if (timer.elapsed() >= 5000) {
            famFail(s.err, u"Nelze spustit "_s + Path);
            return false;
        }
        DelayWithMessages(100);
    }
    return true;
}

} // namespace

// startMode 0 just stops, 2 starts the console, 3 the service, 4 the service with a reinstall if
// its program differs, 1 and 5 the form that ran before. stopMode 1 stops both forms, 2 the
// service, 3 the console, 4 neither; 0 or above 4 lets startMode decide.
bool ControlFamilyServer(TErr *err, QStringView folder, QStringView serviceName, int stopMode,
                         int startMode, QStringView commandsKey, QStringView consoleExe,
                         QStringView serviceExe)
{
    const QString dir = folder.isEmpty() ? GetKelvoProgramDir() : folder.toString();
    if (dir.isEmpty()) {
        famFail(err, u"Nepodařilo se zjistit programovou složku Kelvo"_s);
        return false;
    }
    const FamServer s = famServer(err, dir, serviceName, consoleExe, serviceExe);
    // In this automatic mode the form that is in the way is stopped: the service for a console
    // start, the console for a service start, both for startMode 0. Start modes 1 and 5 stop
    // nothing here, so a running server simply stays.
    const bool autoStop = stopMode == 0 || stopMode > 4;
    bool stopped = false;
    if (s.serviceRan &&
        (stopMode == 1 || stopMode == 2 || (autoStop && (startMode == 0 || startMode == 2)))) {
        if (!famStopService(s))
            return famDone(false);
        stopped = true;
    }
    if (s.consoleRan && (stopMode == 1 || stopMode == 3 ||
                         (autoStop && (startMode == 0 || startMode == 3 || startMode == 4)))) {
        if (!famStopConsole(s, commandsKey))
            return famDone(false);
        stopped = true;
    }
    if (startMode == 0)
        return famDone(true);
    // The pause is taken just after a real stop, so a plain start is not delayed.
    if (stopped) {
        famLog(u"Vyžadován restart, čekáme 2 sec.."_s);
        DelayWithMessages(2000);
    }
    bool asService = startMode == 3 || startMode == 4;
    // If the service ran, it is the service again; if the console alone ran, the console. They
    // differ when nothing ran: mode 5 gives false || (true && true), the service, while mode 1
    // gives the console.
    if (startMode == 1 || startMode == 5)
        asService = s.serviceRan || (!s.consoleRan && startMode == 5);
    if (asService ? !famStartService(s, startMode) : !famStartConsole(s))
        return famDone(false);
    return famDone(famWaitStarted(s, asService ? s.servicePath : s.consolePath));
}

// Takes startMode before stopMode, the other way round than ControlFamilyServer. Both are int, so
// the compiler does not notice a swap.
bool ControlKelvoServer(TErr *err, int startMode, int stopMode, QStringView folder)
{
    return ControlFamilyServer(err, folder, KelvoServerServiceName(), stopMode, startMode,
                               ServerCommandsRegKey(), KelvoServerConsoleExe(),
                               KelvoServerServiceExe());
}

// With start mode 0, a stopMode of 0 stops both forms, 2 the service alone and 3 the console
// alone.
bool StopKelvoServer(TErr *err, int stopMode, QStringView folder)
{
    return ControlKelvoServer(err, 0, stopMode, folder);
}

// Stop mode 0 makes way for the wanted form: with asService true a running console is stopped
// first, while a service that runs already is kept.
bool StartKelvoServer(TErr *err, bool asService, QStringView folder)
{
    return ControlKelvoServer(err, asService ? 3 : 2, 0, folder);
}

// The same steps with the print server's own names and command key, so neither server receives the
// other's STOPSERVER.
bool ControlKelvoPrnServer(TErr *err, int startMode, int stopMode, QStringView folder)
{
    return ControlFamilyServer(err, folder, KelvoPrnServerServiceName(), stopMode, startMode,
                               PrnServerCommandsRegKey(), KelvoPrnServerConsoleExe(),
                               KelvoPrnServerServiceExe());
}

bool StopKelvoPrnServer(TErr *err, int stopMode)
{
    // No folder is passed, so the programs are looked for in the family program folder.
    return ControlKelvoPrnServer(err, 0, stopMode, {});
}

bool StartKelvoPrnServer(TErr *err, bool asService, QStringView folder)
{
    return ControlKelvoPrnServer(err, asService ? 3 : 2, 0, folder);
}
