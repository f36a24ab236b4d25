// The family's central server and device server on this machine, run either as system
// services or as console programs: whether they run, stopping and starting them in either
// form, installing the service form, waiting until the central server is ready, handing it a
// local command through the registry and asking it to log out its clients.
#pragma once

#include <QString>
#include <QStringView>

class TErr;

// The group that, beside the owner, may write the servers' command channel ([Services]
// FamilyGroup, default "kelvo"; empty keeps the registry file's group).
QString KelvoFamilyGroup();
// The service (unit) names and program names of kelvo.ini's [Services] section.
QString KelvoServerServiceName();
QString KelvoPrnServerServiceName();
QString KelvoServerServiceExe();
QString KelvoServerConsoleExe();
QString KelvoPrnServerServiceExe();
QString KelvoPrnServerConsoleExe();

// Stop modes: 0 automatic, 1 both forms, 2 the service only, 3 the console only, 4 nothing.
// Start modes: 0 none, 1 the form that ran before (the console when neither ran), 2 console,
// 3 service, 4 service reinstalled when its program differs, 5 as 1 but the service when
// neither ran.
bool IsKelvoServerRunning(bool fService, bool fConsole, QStringView folder);
bool IsKelvoServerReady(TErr *err, QStringView folder);
bool WaitKelvoServerReady(TErr *err, int timeoutMs, QStringView folder);
bool SendLocalServerCommand(QStringView cmd, QStringView data, int timeoutMs);
bool LogoutClientsViaServer(bool all);
bool StopServerServiceIfFree(TErr *err, bool silent, bool logoutFirst, bool logoutAll, bool fKill);

bool ControlFamilyServer(TErr *err, QStringView folder, QStringView serviceName, int stopMode,
                         int startMode, QStringView commandsKey, QStringView consoleExe,
                         QStringView serviceExe);
bool ControlKelvoServer(TErr *err, int startMode, int stopMode, QStringView folder);
bool StopKelvoServer(TErr *err, int stopMode, QStringView folder);
bool StartKelvoServer(TErr *err, bool asService, QStringView folder);
bool ControlKelvoPrnServer(TErr *err, int startMode, int stopMode, QStringView folder);
bool StopKelvoPrnServer(TErr *err, int stopMode);
bool StartKelvoPrnServer(TErr *err, bool asService, QStringView folder);
