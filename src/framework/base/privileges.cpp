/*
 * Answers privilege requests with a fixed result and hands suspend and hibernate requests to
 * systemctl as a child process.
 */
#include "framework/base/privileges.h"

#include "platform/processes.h"

#include <QProcess>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

bool SetTokenPrivilege(QStringView PrivilegeName, bool aEnable, bool &WasEnabled,
                       intptr_t ProcessHandle)
{
    (void)PrivilegeName;
    (void)aEnable;
    (void)ProcessHandle;
    WasEnabled = false;
    return true;
}

bool SetDebugPrivilege(bool aEnable, bool &WasEnabled)
{
    return SetTokenPrivilege(u"SeDebugPrivilege", aEnable, WasEnabled);
}

bool SuspendSystem(bool fSuspend, bool fForce, bool fEnablePrivilege)
{
    (void)fEnablePrivilege;
    const QString systemctl = QStandardPaths::findExecutable(u"systemctl"_s);
    if (systemctl.isEmpty())
        return false;
    QStringList args{fSuspend ? u"suspend"_s : u"hibernate"_s};
    if (fForce)
        args.append(u"--check-inhibitors=no"_s);
    QProcess process;
    startWithStartSignals(process);
    process.start(systemctl, args);
    // A failed start, a crash, a non-zero exit code or more than 30 seconds all give False. After
    // a timeout the QProcess destructor kills the child that is still running.
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}
