// The family environment: the program kind, the family's registry roots and keys, the family
// program and installation folders, the family ini kelvo.ini, the user-data folder, the
// temporary sub-location and the data folders behind the family path macros. Registry paths
// keep "\"; folders end with "/".
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

// ---- Program kind

// 7 for this program; the family's other programs use 2 to 6, 8, 10 and 11.
uint8_t KelvoAppKind();
void SetKelvoAppKind(uint8_t Kind);
bool IsServerAppKind();
bool IsServerClientAppKind();

// ---- Registry

// The machine and user roots ("HKEY_LOCAL_MACHINE\SOFTWARE\Brantova\Kelvo\" and the
// HKEY_CURRENT_USER twin), with the temporary sub-location and "\" appended when one is set.
void KelvoRegRootLM(QString &Key);
void KelvoRegRootCU(QString &Key);
QString KelvoRegRootLM();
QString KelvoRegRootCU();
// A sub that is no plain name (ASCII letters, digits, "_", "-", ".") counts as empty.
void SetKelvoRegSubLocation(QStringView Sub);
bool IsPlainSubLocationName(QStringView Name);

// Full key paths below the machine root, each ending with "\".
QString ServerSvcRegKey();
QString ServerAppRegKey();
QString PrnServerSvcRegKey();
// Instance 1 to 20; any other number gives instance 1.
QString OrderClientSvcRegKey(int Instance);
QString ClientRegKey();
QString ConfiguratorRegKey();
QString ServerCommandsRegKey();
QString PrnServerCommandsRegKey();

// "LoggedClients" of the server service key; empty when absent (nothing is created).
void ReadLoggedClients(QString &List);
// Writes "Set" under ProgramKey + "Log\" only when ProgramKey exists.
void WriteProgramLogSetting(QStringView ProgramKey, QStringView Value);
void SetKelvoProgramsLogSetting(QStringView Value, bool fServer, bool fPrnServer,
                                bool fOrderClients, bool fClient, bool fConfigurator);
// "ProgramPath" and "DataPath" under the machine root follow the program and user-data
// folders; a refused write is silent.
void UpdateKelvoRegPaths();

// ---- Folders and kelvo.ini

// The installer's "InstallLocation", kept in the store under the fixed family key
// HKEY_LOCAL_MACHINE\SOFTWARE\Brantova\Kelvo (never moved by the sub-location: kelvo.ini, which
// names the sub-location, lies in that folder). Empty when missing or not a folder; cached.
inline constexpr QStringView cKelvoInstallKey = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Brantova\\Kelvo\\";
void GetKelvoInstallDir(bool aRefresh, QString &Dir);
// The program's own folder for kinds 2 to 6, 8, 10 and 11, else the installation folder;
// cached.
void GetKelvoProgramDir(bool aRefresh, QString &Dir);
QString GetKelvoProgramDir(bool aRefresh = false);
// The folder that kelvo.ini and relative family folders are taken from: the family program
// folder, or the program's own folder when that is empty (never the current folder, which
// follows the command file).
QString KelvoBaseDir();
QString KelvoIniFileName();
QString ReadKelvoIniString(QStringView Section, QStringView Ident, QStringView Default,
                           int Flags = 0);
int32_t ReadKelvoIniInt(QStringView Section, QStringView Ident, int32_t Default, int Flags = 0);

// [Kelvo] UserDataDirectory (default the base folder + "KelvoData/"); empty stays empty; else
// the switch USRDATDIR replaces it; normalised against the base folder.
void GetKelvoUserDataDir(QString &Dir);
// [Program] TempSubLocation: a plain name moves the temporary work folder and both registry
// roots one level down; anything else counts as empty.
void ApplyKelvoTempSubLocation();
QString KelvoTempSubLocation();

// The local compatibility codes: [Kelvo] options (mode 0), and [Kelvo] AllowClockFromServer
// (default off), which alone lets the code "z2" set this machine's clock.
void LoadKelvoCompatCodes();

// ---- Data folders

// Sets the data folders from the framework's user-data and temporary data folders, then the
// ready flag. Folders of kinds 2 to 6 stay empty for every other kind.
void InitKelvoDataDirs(uint8_t Kind);
bool KelvoDataDirsReady();
// The folder of a family macro or folder key (SRVTSMDIR, SNDFILDIR, XMLBAKDATDIR, BASDATDIR,
// CMNDATDIR, SRVCLIDIR, CNFDATDIR, CNFCLIDIR, CNFCLIDATDIR, PRNDATDIR, SRVDATDIR, CLIDATDIR,
// CLIUPDDATDIR; any case). False for another name; an unset folder is empty.
bool KelvoDataDirByName(QStringView Name, QString &Dir);
// Back to the state before start-up (shut-down and tests).
void ClearKelvoEnvironment();
