// The system's service manager: systemd, driven through its own D-Bus interface on the system
// bus (DBUS_SYSTEM_BUS_ADDRESS when set). Failures answer the service layer's result codes,
// which keep the numbers the service layer has always used for them.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace systemd {

inline constexpr int cOk = 0;
inline constexpr int cAccessDenied = 5;
inline constexpr int cUnitMissing = 1060;
inline constexpr int cCannotAcceptControl = 1061;
inline constexpr int cNotActive = 1062;
inline constexpr int cNoManager = 1063;
inline constexpr int cRequestFailed = 1064;

// Unit states in the service layer's numbering: 1 stopped, 2 start pending, 3 stop pending,
// 4 running, 5 continue pending, 6 pause pending, 7 paused.
struct UnitInfo
{
    int state = 0;
    QString activeState;
    QString subState;
};

// "name" without a type gets ".service".
QString unitName(QStringView Service);
// The folder that unit files are written to (default /etc/systemd/system).
QString unitDir();
void setUnitDir(const QString &Dir);

// Each answers cOk or a result code; the manager's message of the last failure is kept.
int unitInfo(QStringView Service, UnitInfo &Info);
// The unit's main program and account ("" when it runs as root by default).
int unitExecPath(QStringView Service, QString &Path);
int unitUser(QStringView Service, QString &User);
int unitMainPid(QStringView Service, uint32_t &Pid);
// mode "replace"; the job is awaited for at most JobWaitMs.
int startUnit(QStringView Service, int JobWaitMs);
int stopUnit(QStringView Service, int JobWaitMs);
int restartUnit(QStringView Service, int JobWaitMs);
// SIGKILL to the unit's processes.
int killUnit(QStringView Service);
int freezeUnit(QStringView Service);
int thawUnit(QStringView Service);
// Writes the unit file (atomically), enables it and reloads the manager.
int installUnit(QStringView Service, const QString &Description, const QStringList &Requires,
                const QStringList &ExecStart);
// Disables the unit, removes its file from the unit folder and reloads the manager.
int uninstallUnit(QStringView Service);

// The manager's message of the thread's last failure, with its error name.
QString lastErrorText();

} // namespace systemd
