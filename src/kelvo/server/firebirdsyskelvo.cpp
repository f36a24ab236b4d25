/*
 * Wraps the general Firebird actions for the family's own database. The DoDB... and DoGFix...
 * entry points set the options, take the database path from the server's configuration file, ask
 * the user unless silent, and hand the work to the base class. BeforeAction and AfterAction
 * override the base class's hooks: the first gets the central server's service out of the way, the
 * second starts it again if it had been running. FirebirdSysOpts and fDBConData are shared by
 * these steps, so the options and the configuration have to be in place before an action starts.
 */
#include "kelvo/server/firebirdsyskelvo.h"

#include "framework/base/appfolders.h"
#include "framework/base/appwait.h"
#include "framework/base/commandline.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/services/dbcondata.h"
#include "framework/services/servicecontrol.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/familyservers.h"
#include "kelvo/server/kelvoenv.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/paths.h"
#include "platform/systemdunits.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The family password's built-in default, only in its scrambled form ([Firebird]
// KelvoDBPasswordEnc of kelvo.ini replaces it).
constexpr QStringView kKelvoDBPasswordEnc = u"EKCOBCJMKDCKJNCI";

// DefaultEnc must already be scrambled, because a kelvo.ini value and the default go through the
// same unscrambling. A setting that is missing or only blanks gives the default. The plain text is
// registered as a log secret before it is returned, so a caller cannot log it ahead of that.
QString fbkPassword(QStringView Ident, QStringView DefaultEnc)
{
    const QString enc = ReadKelvoIniString(u"Firebird", Ident, DefaultEnc).trimmed();
    const QString plain = DBConUnscramble(enc.isEmpty() ? DefaultEnc : QStringView(enc));
    AddLogSecret(plain);
    return plain;
}

} // namespace

void SetKelvoDefaults(TDBConData &Data)
{
    Data.SetDefaults(u"127.0.0.1:22705", u"SYSDBA",
                     fbkPassword(u"KelvoDBPasswordEnc", kKelvoDBPasswordEnc), u"brantova.fdb");
}

// The last call discards its result on purpose: it is made only so that the family password is
// registered as a log secret at start, before a database object asks for it.
void LoadKelvoServiceSettings()
{
    const QString unitDir = ReadKelvoIniString(u"Services", u"UnitDir", u"").trimmed();
    if (!unitDir.isEmpty())
        systemd::setUnitDir(unitDir);
    // The struct's own initial values serve as the ini defaults, so a setting absent from
    // kelvo.ini leaves the tool layer's default as it was.
    TFirebirdToolSettings fb;
    fb.binDir = ReadKelvoIniString(u"Firebird", u"BinDir", fb.binDir).trimmed();
    fb.timeoutMs = ReadKelvoIniInt(u"Firebird", u"ToolTimeout", fb.timeoutMs);
    fb.defaultServer = ReadKelvoIniString(u"Firebird", u"DefaultInstance", fb.defaultServer);
    fb.defaultGuardian = ReadKelvoIniString(u"Firebird", u"DefaultGuardian", fb.defaultGuardian);
    SetFirebirdToolSettings(fb);
    // The default is scrambled here because fbkPassword unscrambles whatever it ends up with.
    SetDBConDefaultPassword(fbkPassword(u"DefaultDBPasswordEnc", DBConScramble(u"velbrunox")));
    (void)fbkPassword(u"KelvoDBPasswordEnc", kKelvoDBPasswordEnc);
}

TFirebirdSysKelvo::TFirebirdSysKelvo(TErr *aErrLink) : TFirebirdSys(aErrLink)
{
    SetFirebird(ReadKelvoIniString(u"Firebird", u"KelvoInstance", u"firebird3.0").trimmed(),
                ReadKelvoIniString(u"Firebird", u"KelvoGuardian", u"").trimmed());
    OnLog = [](const QString &Text) { Log(0, Text); };
    SetKelvoDefaults(fDBConData);
}

// Starts from an empty option set, so options set on the object earlier are dropped. An option
// wanted in addition to the switches must be added after this call.
void TFirebirdSysKelvo::ReadFirebirdSwitches()
{
    FirebirdSysOpts = {};
    if (HasCmdSwitch(u"SILENT"))
        FirebirdSysOpts |= fsoSilent;
    if (HasCmdSwitch(u"NOSTOPFB")) {
        FirebirdSysOpts |= fsoDontStopFB;
        Log(0, u"Zastavit službu FirebirdServerKelvoInstance je zakázáno /NOSTOPFB"_s);
    }
    if (HasCmdSwitch(u"CANSTOPFBDEF")) {
        FirebirdSysOpts |= fsoCanStopFBDefInstance;
        Log(0, u"Zastavit službu FirebirdServerDefaultInstance je povoleno /CANSTOPFBDEF"_s);
    }
}

// Returns true when the action may go on, which is not the same as the service being stopped. A
// user who accepts both warnings gets true even if the service still runs, and StopServerForAction
// then stops it.
bool TFirebirdSysKelvo::ConfirmServerStop(bool fRestore)
{
    const QString service = KelvoServerServiceName();
    if (!IsServiceActive(service))
        return true;
    // A restore makes the polite stop silent, but only fsoSilent suppresses the questions below.
    // An interactive restore with clients still logged in therefore asks all the same.
    const bool silent = fRestore || FirebirdSysOpts.testFlag(fsoSilent);
    const bool stopped = StopServerServiceIfFree(ErrLink(), silent, true, false, false);
    if (FirebirdSysOpts.testFlag(fsoSilent))
        return stopped;
    QString list;
    ReadLoggedClients(list);
    // With nobody listed there is nothing to warn about, so the outcome of the stop attempt
    // decides.
    if (list.isEmpty())
        return stopped;
    // Both questions default to No and the second appears only after a Yes to the first, so losing
    // the clients' data takes two deliberate answers.
    return qzMsgBoxYNErr(u"Tato akce vyžaduje odhlášení všech klientů od serveru.\r\n\r\n"
                         u"Nyní jsou přihlášeni: "_s +
                             list +
                             u"\r\n\r\nChcete reindexaci spustit přesto - data přihlášených "
                             u"klientů budou ztracena!!! ?\r\n\r\n"_s,
                         false) &&
           qzMsgBoxYNErr(u"Skutečně spustit i když jsou přihlášení klienti?\r\n\r\n"
                         u"TAKOVÝ POSTUP NEDOPORUČUJEME!!!"_s,
                         false);
}

// Returns at once when ConfirmServerStop has already brought the service down; otherwise the
// service is stopped without regard to logged-in clients, which is why the confirmation has to
// come first.
bool TFirebirdSysKelvo::StopServerForAction()
{
    const QString service = KelvoServerServiceName();
    if (!IsServiceActive(service))
        return true;
    DoLog(u"Čekáme na ukončení služby KelvoServerSvc"_s);
    const bool ok = ReportOutcome(StopOrUninstallServiceOutcome(service, false, false), ErrLink());
    DelayWithMessages(3000);
    return ok;
}

bool TFirebirdSysKelvo::BeforeAction(int kind, const QString &fdbFile)
{
    // The range test relies on the order of the fak... constants: a kind placed between fakReindex
    // and fakRestore also stops the server. Kinds outside it go straight to the base class.
    if (kind >= fakReindex && kind <= fakRestore) {
        // Recorded before the confirmation, because ConfirmServerStop may itself stop the service
        // and AfterAction would then not know to start it again.
        servwasrun = IsServiceActive(KelvoServerServiceName());
        if (!ConfirmServerStop(kind == fakRestore) || !StopServerForAction())
            return false;
    }
    return TFirebirdSys::BeforeAction(kind, fdbFile);
}

// A failed start is added to the error object and not returned, so the caller learns of it only
// through ErrLink.
void TFirebirdSysKelvo::AfterAction()
{
    if (!servwasrun)
        return;
    DoLog(u"Čekáme na spuštění služby KelvoServerSvc"_s);
    if (!ServiceControlWait(15000, KelvoServerServiceName(), saStart, false, false) && ErrLink())
        ErrLink()->AddError(cErrCodeServiceStart, KelvoServerServiceName(), false, true);
}

bool TFirebirdSysKelvo::DoDBBakWithInitKelvo(const QString &srvcfgfname)
{
    ReadFirebirdSwitches();
    return DoDBBakRawKelvoCfg(srvcfgfname);
}

bool TFirebirdSysKelvo::DoDBBakRawKelvoCfg(const QString &srvcfgfname)
{
    InitFromConfig(srvcfgfname);
    return DoDBBakRawKelvo(fDBConData.db_filename());
}

// Does not read the switches itself: called directly, it asks or stays silent according to the
// options already set. A refused question returns false, the same as a failed run.
bool TFirebirdSysKelvo::DoDBBakRawKelvo(const QString &aFDBFileName)
{
    if (!FirebirdSysOpts.testFlag(fsoSilent) &&
        !qzMsgBoxOC(u"Tato akce provede reindexaci databáze firebird.\r\n"
                    u"Je to velice časově náročná akce závislá na velikosti databáze\r\n"
                    u"Opravdu provést nyní?\r\n"_s,
                    true))
        return false;
    return GBakProc(aFDBFileName);
}

// Asks twice unless silent, before the copy of the database file is made and again before gfix
// runs. Refusing the second question returns false with the copy already made and the closing
// message left empty.
bool TFirebirdSysKelvo::DoGFixWithInitKelvo(const QString &srvcfgfname)
{
    ReadFirebirdSwitches();
    InitFromConfig(srvcfgfname);
    const QString db = fDBConData.db_filename();
    const bool silent = FirebirdSysOpts.testFlag(fsoSilent);
    if (!silent &&
        !qzMsgBoxOCErr(u"Pokus o opravu GFIX spusťte pouze tehdy, pokud selže reindexace "
                       u"databáze\r\na pokud máte otestovaný disk kde je databáze (kontrola "
                       u"disku ve Windows)!!!\r\n\r\nOpravdu spustit binární opravu?"_s,
                       true))
        return false;
    DoLog(u"Zálohování DB "_s + db);
    // An older copy under the same name is removed first, so one database keeps a single copy from
    // this step.
    const QString copy = FDBGFixBakName(db);
    (void)removeOwnFileName(copy);
    (void)copyFile(db, copy, false);
    bool ok = false;
    QString message;
    if (silent || qzMsgBoxOC(u"Tato akce provede pokus o opravu databáze firebird.\r\n"
                             u"gfix test, oprava a pak opět test\r\nOpravdu provést nyní?\r\n"_s,
                             true)) {
        ok = GFixProc(db);
        message = u"Dokončeno OK. Nyní spusťte reindexaci databáze.\r\n\r\n"
                  u"Původní databáze uložena : "_s +
                  copy;
    }
    if (!silent && ErrLink())
        ErrLink()->HandleErrorOrOK(message);
    return ok;
}

int TFirebirdSysKelvo::DoDBBinDataBackupKelvo(const QString &aFDBFileName,
                                              const QString &aFDBFileNameBIN)
{
    QString target = aFDBFileNameBIN;
    if (target.isEmpty() && !FirebirdSysOpts.testFlag(fsoSilent)) {
        target = FdbBackupFileName();
        if (!qzSelectFile(nullptr, {true, u".fbk"_s, BakDatDir(), u"Binární zálohu uložit jako:"_s},
                          target))
            return -1;
    }
    // Reached with an empty name only in silent mode or when the dialog gave none. It counts as a
    // failure (0) and not as a cancel (-1), since nobody declined anything.
    if (target.isEmpty()) {
        if (ErrLink())
            ErrLink()->AddError(cErrCodeFileNotFound, u"Cílový soubor nebyl definován"_s, false,
                                true);
        showBinErrors();
        return 0;
    }
    const QString folder = QFileInfo(target).absolutePath();
    // The folder is created and tested for writing before the backup starts, so a bad target is
    // reported with its folder name and BinBackup is not called.
    if (!createFolderPath(folder) || !QFileInfo(folder).isWritable()) {
        if (ErrLink())
            ErrLink()->AddError(cErrCodeFileNotFound,
                                u"Cílová složka neexistuje a nelze vytvořit "_s + folder, false,
                                true);
        showBinErrors();
        return 0;
    }
    return BinBackup(aFDBFileName, target) ? 1 : 0;
}

int TFirebirdSysKelvo::DoDBBinDataBackupKelvoCfg(const QString &srvcfgfname,
                                                 const QString &aFDBFileNameBIN)
{
    InitFromConfig(srvcfgfname);
    return DoDBBinDataBackupKelvo(fDBConData.db_filename(), aFDBFileNameBIN);
}

int TFirebirdSysKelvo::DoDBBinDataRestoreKelvo(const QString &aFDBFileNameBIN,
                                               const QString &aFDBFileName)
{
    QString source = aFDBFileNameBIN;
    if (source.isEmpty() && !FirebirdSysOpts.testFlag(fsoSilent) &&
        !qzSelectFile(nullptr, {false, u"fbk"_s, BakDatDir(), u"Obnovit z binární zálohy:"_s},
                      source))
        return -1;
    // The source is checked before BinRestore is called, so a missing backup ends here with the
    // target database untouched. The error carries the path, or a fixed text when no name was
    // given.
    if (source.isEmpty() || !RegularFileExists(source)) {
        if (ErrLink())
            ErrLink()->AddError(cErrCodeFileNotFound,
                                source.isEmpty() ? u"Zdrojový soubor nebyl definován"_s : source,
                                false, true);
        showBinErrors();
        return 0;
    }
    return BinRestore(source, aFDBFileName) ? 1 : 0;
}

int TFirebirdSysKelvo::DoDBBinDataRestoreKelvoCfg(const QString &srvcfgfname,
                                                  const QString &aFDBFileNameBIN)
{
    InitFromConfig(srvcfgfname);
    return DoDBBinDataRestoreKelvo(aFDBFileNameBIN, fDBConData.db_filename());
}

// Sets the options afresh and reads only SILENT, so NOSTOPFB and CANSTOPFBDEF have no effect on
// this route. Without the switch FILENAME the name stays empty, which leads to the file dialog, or
// in silent mode to an error.
int TFirebirdSysKelvo::DoBinActionKelvo(const QString &srvcfgfname, int act, bool fDontShowOKDone)
{
    FirebirdSysOpts = {};
    if (HasCmdSwitch(u"SILENT"))
        FirebirdSysOpts |= fsoSilent;
    if (fDontShowOKDone)
        FirebirdSysOpts |= fsoDontShowOKDone;
    QString fileName;
    if (GetCmdSwitchValue(u"FILENAME", fileName))
        fileName = KelvoBackupFileName(fileName, u".fbk", CallDir());
    // Must come before the action, whose file dialog and error boxes are requests to these hooks.
    if (!MessageHooksInstalled())
        InstallWinMessageHooks();
    if (act == 2)
        return DoDBBinDataRestoreKelvoCfg(srvcfgfname, fileName);
    return DoDBBinDataBackupKelvoCfg(srvcfgfname, fileName);
}

void TFirebirdSysKelvo::showBinErrors()
{
    if (ErrLink() && !FirebirdSysOpts.testFlag(fsoDontHandleError))
        ErrLink()->HandleError();
}
