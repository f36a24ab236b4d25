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

// What one manager request came to: cOk or a result code, with the manager's message (its
// error name first) for a failure.
struct Reply
{
    int code = cOk;
    QString text;

    bool ok() const { return code == cOk; }
};

// The unit's states as the manager names them ("active", "frozen" ...).
struct UnitInfo
{
    QString activeState;
    QString subState;
    QString freezerState;
};

// "name" without a type gets ".service".
QString unitName(QStringView Service);
// The folder that unit files are written to (default /etc/systemd/system).
QString unitDir();
void setUnitDir(const QString &Dir);

Reply unitInfo(QStringView Service, UnitInfo &Info);
// The unit's main program and account ("" when it runs as root by default).
Reply unitExecPath(QStringView Service, QString &Path);
Reply unitUser(QStringView Service, QString &User);
Reply unitMainPid(QStringView Service, uint32_t &Pid);
// mode "replace"; the job is awaited for at most JobWaitMs.
Reply startUnit(QStringView Service, int JobWaitMs);
Reply stopUnit(QStringView Service, int JobWaitMs);
Reply restartUnit(QStringView Service, int JobWaitMs);
// SIGKILL to the unit's processes.
Reply killUnit(QStringView Service);
Reply freezeUnit(QStringView Service);
Reply thawUnit(QStringView Service);
// Writes the unit file (atomically), enables it and reloads the manager.
Reply installUnit(QStringView Service, const QString &Description, const QStringList &Requires,
                  const QStringList &ExecStart);
// Disables the unit, removes its file from the unit folder and reloads the manager.
Reply uninstallUnit(QStringView Service);

} // namespace systemd
