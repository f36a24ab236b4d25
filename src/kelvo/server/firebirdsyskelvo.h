// The family's Firebird administration: the family's database defaults and service names,
// the central server's service stopped around an action and started again afterwards, and the
// entry points that take the database from the server's configuration file.
#pragma once

#include "framework/services/firebirdsys.h"

class TDBConData;

// The family's database defaults: 127.0.0.1:22705, SYSDBA, the family password (a kelvo.ini
// setting), brantova.fdb.
void SetKelvoDefaults(TDBConData &Data);

// Reads kelvo.ini's [Services] and [Firebird] settings into the service and Firebird layers:
// the unit folder, the tools' folder and time-out, the instances and the database passwords
// (registered as log secrets).
void LoadKelvoServiceSettings();

class TFirebirdSysKelvo : public TFirebirdSys
{
public:
    explicit TFirebirdSysKelvo(TErr *aErrLink);

    // Options from the switches SILENT, NOSTOPFB and CANSTOPFBDEF.
    void ReadFirebirdSwitches();
    bool DoDBBakWithInitKelvo(const QString &srvcfgfname);
    bool DoDBBakRawKelvoCfg(const QString &srvcfgfname);
    bool DoDBBakRawKelvo(const QString &aFDBFileName);
    bool DoGFixWithInitKelvo(const QString &srvcfgfname);
    // 1 done, 0 failed, -1 cancelled. Unless silent, an empty file name is asked for.
    int DoDBBinDataBackupKelvo(const QString &aFDBFileName, const QString &aFDBFileNameBIN);
    int DoDBBinDataBackupKelvoCfg(const QString &srvcfgfname, const QString &aFDBFileNameBIN);
    int DoDBBinDataRestoreKelvo(const QString &aFDBFileNameBIN, const QString &aFDBFileName);
    int DoDBBinDataRestoreKelvoCfg(const QString &srvcfgfname, const QString &aFDBFileNameBIN);
    // act 2 binary restore, else binary backup, of the configured database; the file from the
    // switch FILENAME (a backup name in the start folder), silent with the switch SILENT.
    int DoBinActionKelvo(const QString &srvcfgfname, int act, bool fDontShowOKDone);

    bool servwasrun = false;

protected:
    bool BeforeAction(int kind, const QString &fdbFile) override;
    void AfterAction() override;
    bool ConfirmServerStop(bool fRestore);
    bool StopServerForAction();

private:
    // The errors of a binary action, unless fsoDontHandleError.
    void showBinErrors();
};
