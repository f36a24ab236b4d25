/*
 * Answers questions about the program file, its start time, the machine and the service state,
 * leaving the actual lookups to the platform functions. Computer name, volume serial and service
 * state are read once and kept in optionals under identityMutex, and fRefresh forces a new read.
 * The shutdown flag is atomic instead, so setting or testing it takes no lock.
 */
#include "framework/base/appidentity.h"

#include "framework/base/log.h"
#include "platform/paths.h"
#include "platform/rtlformat.h"
#include "platform/sysinfo.h"

#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <cerrno>
#include <optional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QMutex identityMutex;
std::optional<QString> cachedComputerName;
std::optional<int32_t> cachedVolumeSerial;
std::optional<bool> cachedRunningAsService;
std::atomic<bool> shuttingDownFlag{false};

// Evaluated when the statics of this unit are initialised, so AppStartTime returns the same moment
// on every call.
const TDateTime startTime = Now();

} // namespace

QString AppDir()
{
    return programFolder();
}

QString AppExeName()
{
    return programFilePath();
}

QString AppFileName()
{
    return ExtractFileName(AppExeName());
}

QString AppNameNoExt()
{
    QString name = AppFileName();
    const QString ext = ExtractFileExt(name);
    if (ext.isEmpty())
        return name;
    const qsizetype pos = name.indexOf(ext);
    return pos < 0 ? name : name.remove(pos, ext.size());
}

TDateTime AppStartTime()
{
    return startTime;
}

QString WindowsVersionText()
{
    return systemVersionText();
}

bool IsWindowsVistaOrLater()
{
    return true;
}

bool IsWindows7OrLater()
{
    return true;
}

bool IsWindows8OrLater()
{
    return true;
}

bool HasManifest(bool)
{
    return false;
}

namespace {

// Undetermined (nullopt) when the parent process cannot be asked.
std::optional<bool> startedByServiceManager()
{
    if (qEnvironmentVariableIsEmpty("INVOCATION_ID"))
        return false;
    // getppid gives 0 when the parent lies outside this PID namespace, which leaves the question
    // open rather than answered with no.
    const pid_t parent = getppid();
    if (parent <= 0)
        return std::nullopt;
    return parent == 1;
}

} // namespace

bool IsRunningAsService(bool fRefresh)
{
    QMutexLocker lock(&identityMutex);
    if (cachedRunningAsService && !fRefresh)
        return *cachedRunningAsService;
    const std::optional<bool> answer = startedByServiceManager();
    // An undetermined answer also empties the cache, so the next call asks again, while this
    // caller gets False.
    cachedRunningAsService = answer;
    return answer.value_or(false);
}

bool FirstServiceRunsAsLocalSystem()
{
    return IsRunningAsService(false) && geteuid() == 0;
}

bool ServiceRunsAsNonSystem()
{
    return IsRunningAsService(false) && geteuid() != 0;
}

bool WindowsShuttingDown()
{
    if (!shuttingDownFlag)
        return false;
    Log(0, u"Systém Windows se vypíná");
    return true;
}

void SetWindowsShuttingDownFlag(bool Value)
{
    shuttingDownFlag = Value;
}

void GetComputerNameText(QString &Name)
{
    // The lookup may change the last system error, so the caller's value is put back at the end.
    const int savedError = lastSystemError();
    Name = systemHostName().trimmed();
    for (QChar c : std::as_const(Name)) {
        if (c.unicode() < 32) {
            Name.clear();
            // The break is required: clearing Name invalidates the iterators of this loop.
            break;
        }
    }
    setLastSystemError(savedError);
}

void GetComputerNameCached(bool fRefresh, QString &Name)
{
    QMutexLocker lock(&identityMutex);
    if (!cachedComputerName || fRefresh) {
        QString name;
        GetComputerNameText(name);
        cachedComputerName = name;
    }
    Name = *cachedComputerName;
}

int GetUserNameText(QString &Name)
{
    // Cleared first, so that an error found after an empty answer comes from this lookup. An empty
    // name without an error is reported as ENOENT, and 0 therefore means that Name is filled.
    setLastSystemError(0);
    Name = systemUserName().left(256);
    if (Name.isEmpty())
        return lastSystemError() ? lastSystemError() : ENOENT;
    setLastSystemError(0);
    return 0;
}

int32_t GetVolumeSerialC(bool fRefresh)
{
    QMutexLocker lock(&identityMutex);
    if (!cachedVolumeSerial || fRefresh)
        cachedVolumeSerial = int32_t(machineSerialNumber());
    return *cachedVolumeSerial;
}

int32_t SystemVolumeSerial()
{
    return GetVolumeSerialC(false);
}
