/*
 * Runs the Firebird command-line tools as child processes and manages the services around them.
 * The public actions mostly follow one path: BeforeAction() stops and restarts the services as the
 * action needs and notes the file size, a tool runs through RunFirebirdTool(), and AfterAction()
 * and FinishAction() close up. A restore is written to a new file beside the live database and
 * swapped in by two moves, so a failed gbak run leaves the live file alone. Errors collect in the
 * linked error object, while fToolCut, szBefore and the default instance's state carry results
 * from one step to the next.
 */
#include "framework/services/firebirdsys.h"

#include "framework/base/appfolders.h"
#include "framework/base/commandline.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/filecopy.h"
#include "framework/base/fileutils.h"
#include "framework/base/log.h"
#include "framework/base/logsecrets.h"
#include "framework/base/messagerequests.h"
#include "framework/base/runprogram.h"
#include "framework/net/localaddresses.h"
#include "framework/services/servicecontrol.h"
#include "framework/text/safeformat.h"
#include "platform/fileops.h"
#include "platform/filereplace.h"
#include "platform/ownfileio.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Guards the process-wide tool settings; readers take a copy under this lock, so one tool run
// works with one consistent set even if the settings change meanwhile.
QMutex &fbToolLock()
{
    static QMutex lock;
    return lock;
}

TFirebirdToolSettings &fbToolSettings()
{
    static TFirebirdToolSettings settings;
    return settings;
}

const QString kFbSizeFormat = u"%.2f %s (%d B)"_s;

// Returns -1 for a missing file or an unknown size, which keeps an empty file (0) apart from no
// file at all.
int64_t fbFileSize(const QString &Name)
{
    int64_t size = -1;
    return RegularFileExists(Name) && fileSizeOfName(Name, size) ? size : -1;
}

// Drops only the last extension: "/data/shop.old.fdb" becomes "/data/shop.old".
QString fbWithoutExt(const QString &Name)
{
    const QFileInfo info(Name);
    return QDir(info.path()).filePath(info.completeBaseName());
}

// A Firebird service's retries: a server waits longer between its attempts than a guardian.
TServiceRetryOptions fbRetry(const TServiceProgressFn &Progress, bool fServer, int afterMs)
{
    TServiceRetryOptions opts;
    opts.progress = Progress;
    opts.pauseMs = fServer ? 10000 : 1000;
    opts.afterMs = afterMs;
    return opts;
}

// A name beside Target that nothing has yet: "." + its name + "." + six letters or digits;
// empty when none was found.
QString fbFreeNameBeside(const QString &Target)
{
    // The bound of 36 used below is 26 letters plus 10 digits; it leaves out the array's closing
    // zero and has to change together with this text.
    static constexpr char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(Target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString unique;
        for (int i = 0; i < 6; ++i)
            unique += QChar(kLetters[QRandomGenerator::global()->bounded(36)]);
        const QString name = info.absolutePath() + u"/."_s + info.fileName() + u'.' + unique;
        if (fileAttributes(name) < 0)
            return name;
    }
    return {};
}

} // namespace

TFirebirdToolSettings FirebirdToolSettings()
{
    const QMutexLocker guard(&fbToolLock());
    return fbToolSettings();
}

void SetFirebirdToolSettings(const TFirebirdToolSettings &Settings)
{
    const QMutexLocker guard(&fbToolLock());
    fbToolSettings() = Settings;
}

TFirebirdSys::TFirebirdSys(TErr *aErrLink) : TObjectErrLink(aErrLink)
{
    const TFirebirdToolSettings settings = FirebirdToolSettings();
    fFirebirdServerInstance = settings.defaultServer;
    fFirebirdGuardianInstance = settings.defaultGuardian;
    // No address has been set at this point, so a new object counts as local until one of the Init
    // methods gives it a server.
    updateIsOnLocalPC();
}

// With "/data/shop.fdb" the four name methods give "shop.FDBBAK", "shop.new.fdb", "shop.fbk" and
// "shop.GFIX.FDBBAK", all in /data. The same folder lets GBakRestore() swap files by moving them.
QString TFirebirdSys::FDBBakName(const QString &aFDBFileName)
{
    return fbWithoutExt(aFDBFileName) + u".FDBBAK"_s;
}

QString TFirebirdSys::FDBNewName(const QString &aFDBFileName)
{
    const QFileInfo info(aFDBFileName);
    const QString suffix = info.suffix();
    // A name without an extension gets just ".new", with no trailing dot.
    return fbWithoutExt(aFDBFileName) + u".new"_s + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

QString TFirebirdSys::FDBFbkName(const QString &aFDBFileName)
{
    return fbWithoutExt(aFDBFileName) + u".fbk"_s;
}

QString TFirebirdSys::FDBGFixBakName(const QString &aFDBFileName)
{
    return fbWithoutExt(aFDBFileName) + u".GFIX.FDBBAK"_s;
}

QString TFirebirdSys::IPAndPortStdFmt() const
{
    // Works on a copy, because replace() changes the string it is called on.
    return QString(fDBConData.fb_ipAndPort()).replace(u'/', u':');
}

// Has to run after every change of the address, since backup and restore choose their way by this
// flag. An empty host means local access.
void TFirebirdSys::updateIsOnLocalPC()
{
    const QString host = fDBConData.fb_ipAndPort().section(u'/', 0, 0).trimmed();
    fIsOnLocalPC = host.isEmpty() || IsLocalAddressText(host);
}

bool TFirebirdSys::InitFromData(QStringView aDBUserName, QStringView aDBPassword,
                                QStringView aFBIPAndPort)
{
    fDBConData.set_db_user(aDBUserName);
    fDBConData.set_db_pass(aDBPassword);
    // The address is kept as host/port, the form that updateIsOnLocalPC() splits and the tools
    // receive; "dbhost:3050" is stored as "dbhost/3050".
    fDBConData.set_fb_ipAndPort(aFBIPAndPort.trimmed().toString().replace(u':', u'/'));
    updateIsOnLocalPC();
    return true;
}

// Succeeds even if the configuration is missing or incomplete, because the reader has then filled
// the gaps from the defaults.
bool TFirebirdSys::InitFromConfig(const QString &aConfigXmlFileName)
{
    (void)fDBConData.ReadConfigXMLDBAndFBIPAndPort(aConfigXmlFileName);
    updateIsOnLocalPC();
    return true;
}

// An empty name means that this service is not managed: the stop and start steps pass over it.
void TFirebirdSys::SetFirebird(QStringView aFirebirdServerInstance,
                               QStringView aFirebirdGuardianInstance)
{
    fFirebirdServerInstance = aFirebirdServerInstance.toString();
    fFirebirdGuardianInstance = aFirebirdGuardianInstance.toString();
}

void TFirebirdSys::DoLog(const QString &Text) const
{
    if (OnLog)
        OnLog(Text);
}

QString TFirebirdSys::DBArg(const QString &aFdb) const
{
    const QString address = fDBConData.fb_ipAndPort();
    return address.isEmpty() ? aFdb : address + u':' + aFdb;
}

// With "-se" gbak hands the work to the server's service manager, which then opens the file names
// itself. Without an address, or for a backup on a network share, gbak does the work in its own
// process.
QStringList TFirebirdSys::ServiceMgrArg(const QString &aBackupFileName) const
{
    const QString address = fDBConData.fb_ipAndPort();
    if (address.isEmpty() || IsUNCPath(aBackupFileName) || aBackupFileName.startsWith(u"//"))
        return {};
    return {u"-se"_s, address + u":service_mgr"_s};
}

bool TFirebirdSys::RunFirebirdTool(Tool aTool, const QStringList &Args)
{
    const TFirebirdToolSettings settings = FirebirdToolSettings();
    struct ToolTexts
    {
        QString program, start, failed, missing;
    };
    const ToolTexts texts =
        aTool == Tool::GBak
            ? ToolTexts{settings.gbak, u"Start gbak "_s, u"Firebird GBak vrátil chybu č. "_s,
                        u"GBak vrátil chybný výsledek nebo neexistuje."_s}
        : aTool == Tool::GFix
            ? ToolTexts{settings.gfix, u"Start gfix "_s, u"Firebird GFix vrátil chybu č. "_s,
                        u"GFix.exe vrátil chybný výsledek nebo neexistuje."_s}
            : ToolTexts{settings.isql, u"Start isql "_s, u"Firebird isql vrátil chybu č. "_s,
                        u"isql.exe vrátil chybný výsledek nebo neexistuje."_s};
    const QString password = fDBConData.db_pass();
    QString shown = Args.join(u' ');
    // An empty password must be skipped: replacing an empty string would put "***" around every
    // single character of the logged command.
    if (!password.isEmpty())
        shown.replace(password, u"***"_s, Qt::CaseInsensitive);
    DoLog(texts.start + shown);

    const QString exe = QDir(settings.binDir).filePath(texts.program);
    TRunProgramArgs extra;
    extra.UseArgs = true;
    extra.Args = Args;
    // User and password travel in the child's environment, so the password does not show up in the
    // argument list.
    extra.Environment = {u"ISC_PASSWORD="_s + password, u"ISC_USER="_s + fDBConData.db_user()};
    int exitCode = 0;
    QByteArray output;
    // A result of 1 means that the program ran to its end; its own verdict is in exitCode, and
    // both must be right for success.
    const int rc = RunProgramWaitEx(ErrLink(), exe, exitCode, {}, 0,
                                    settings.timeoutMs > 0 ? settings.timeoutMs : cRunNoTimeLimit,
                                    &output, {}, u"1", extra);
    // If the program file exists but the run did not end normally, the run counts as cut short; a
    // missing program does not. Each run overwrites the flag, so callers must read it before they
    // start the next tool.
    fToolCut = rc != 1 && QFileInfo(exe).isFile();
    // The tool's messages are kept beside the other work files for a look afterwards.
    const QString logName = QDir(TmpDatDir()).filePath(texts.program + u".log"_s);
    (void)writeOwnFile(logName, output);
    bool ok = rc == 1 && exitCode == 0;
    if (rc == 1 && exitCode != 0 && ErrLink())
        ErrLink()->AddError(cErrCodeBadResult,
                            texts.failed + QString::number(exitCode) + u"\r\nZkontrolujte log "_s +
                                logName,
                            false, true);
    // Also added after a non-zero exit code, so such a failure leaves two entries: the code with
    // the log's name, then this general one.
    if (!ok && ErrLink())
        ErrLink()->AddError(cErrCodeFileIO, texts.missing, false, true);
    return ok;
}

// The database is given as a bare path, since ServiceMgrArg() already names the server. Returns
// true only if the tool succeeded and, where a temporary name was used, the finished file has
// reached aFbk.
bool TFirebirdSys::GBakBackup(const QString &aFdb, const QString &aFbk, bool fIgnore)
{
    QStringList args = ServiceMgrArg(aFbk);
    // gbak 3 takes -k (no shadows) only when restoring.
    args << u"-v"_s << u"-t"_s << u"-l"_s << u"-g"_s;
    if (fIgnore)
        args << u"-ignore"_s;
    // On this PC gbak writes a new name beside the backup, which takes the old one's place only
    // after gbak ended well; a remote server's file is out of reach and written where it lies.
    const QString beside = fIsOnLocalPC ? fbFreeNameBeside(aFbk) : QString();
    // Without a free name, gbak writes straight to the target, as it does for a remote server.
    const QString written = beside.isEmpty() ? aFbk : beside;
    args << u"-user"_s << fDBConData.db_user() << aFdb << written;
    const bool ok = RunFirebirdTool(Tool::GBak, args);
    if (written == aFbk)
        return ok;
    // Exit code 0 is not enough: the file must also be visible from here before it may replace an
    // older backup.
    if (ok && RegularFileExists(written) &&
        moveFile(written, aFbk, MoveOptions{.keepReadOnly = false}))
        return true;
    // Only a failure after a good gbak run is reported here; a failed run has already added its
    // own errors.
    if (ok && ErrLink())
        ErrLink()->AddError(cErrCodeFileIO, u"Soubor "_s + aFbk + u" nebyl vytvořen"_s, false,
                            true);
    (void)removeOwnFileName(written);
    return false;
}

// Without fRepair the database is only validated, and a failing result can mean that errors were
// found; with it, damaged records are marked for the next backup to pass over. Unlike gbak, gfix
// gets the server as part of the database name.
bool TFirebirdSys::GFixRun(const QString &aFdb, bool fRepair)
{
    // gfix 3 knows the short "-f" and "-m" no more: "-full" and "-mend".
    QStringList args =
        fRepair ? QStringList{u"-mend"_s, u"-i"_s} : QStringList{u"-v"_s, u"-full"_s};
    args << u"-user"_s << fDBConData.db_user() << DBArg(aFdb);
    return RunFirebirdTool(Tool::GFix, args);
}

// Stops the server before its guardian, and StartFirebird() goes the other way round. The default
// instance is a second step that needs its own option; its outcome does not change the result,
// which covers only the instances set for this object.
bool TFirebirdSys::StopFirebird(int afterMs)
{
    const TServiceProgressFn progress = [this](const QString &t) { DoLog(t); };
    bool ok = true;
    if (!fFirebirdServerInstance.isEmpty())
        ok = StopServiceWithRetries(ErrLink(), fFirebirdServerInstance,
                                    fbRetry(progress, true, afterMs));
    // The stop call stands before "&& ok" on purpose: the other way round, a failed server stop
    // would skip the guardian.
    if (!fFirebirdGuardianInstance.isEmpty())
        ok = StopServiceWithRetries(ErrLink(), fFirebirdGuardianInstance,
                                    fbRetry(progress, false, 500)) &&
             ok;
    const TFirebirdToolSettings settings = FirebirdToolSettings();
    const QString def = settings.defaultServer;
    // If the default instance is the one set for this object, it was already handled above and
    // must not be treated as a foreign one.
    if (def.isEmpty() || def == fFirebirdServerInstance || !ServiceExists(def))
        return ok;
    if (!IsServiceRunning(def)) {
        fFirebirdDefaultInstanceState = 1;
        return ok;
    }
    // State 1 means the default instance was found idle, 2 that it was running; StartFirebird()
    // starts it again only for 2, so an idle one is not woken up.
    fFirebirdDefaultInstanceState = 2;
    if (!FirebirdSysOpts.testFlag(fsoCanStopFBDefInstance))
        return ok;
    // Other programs may depend on the default instance, so the user is asked first; in silent
    // mode the option alone decides.
    if (!FirebirdSysOpts.testFlag(fsoSilent) &&
        !qzMsgBoxYNErr(u"Je spuštěná výchozí instance FirebirdServerDefaultInstance\r\n"
                       u"Pokud GBAK neproběhne, můžete zkusit ukočit tuto instanci.\r\n"
                       u"POZOR, TATO AKCE MŮŽE ZABLOKOVAT DATA V APLIKACI, KTERÁ VÝCHOZÍ "
                       u"INSTANCI FIREBIRD POUŽÍVÁ!\r\n"
                       u"Chcete povolit zastavení výchozí instance databaze Firebird "
                       u"(nedoporučuje se)?"_s,
                       false))
        return ok;
    (void)StopServiceWithRetries(ErrLink(), def, fbRetry(progress, true, afterMs));
    if (!settings.defaultGuardian.isEmpty())
        (void)StopServiceWithRetries(ErrLink(), settings.defaultGuardian,
                                     fbRetry(progress, false, 500));
    return ok;
}

// Only the server's start decides the result; trouble with a guardian or the default instance does
// not make it fail.
bool TFirebirdSys::StartFirebird(int afterMs)
{
    const TServiceProgressFn progress = [this](const QString &t) { DoLog(t); };
    if (!fFirebirdGuardianInstance.isEmpty())
        (void)StartServiceWithRetries(ErrLink(), fFirebirdGuardianInstance,
                                      fbRetry(progress, false, 500));
    // Without a named server there is nothing to start, which counts as success.
    bool ok = fFirebirdServerInstance.isEmpty() ||
              StartServiceWithRetries(ErrLink(), fFirebirdServerInstance,
                                      fbRetry(progress, true, afterMs));
    const TFirebirdToolSettings settings = FirebirdToolSettings();
    if (FirebirdSysOpts.testFlag(fsoCanStopFBDefInstance) && fFirebirdDefaultInstanceState == 2) {
        if (!settings.defaultGuardian.isEmpty())
            (void)StartServiceWithRetries(ErrLink(), settings.defaultGuardian,
                                          fbRetry(progress, false, 500));
        (void)StartServiceWithRetries(ErrLink(), settings.defaultServer,
                                      fbRetry(progress, true, afterMs));
    }
    return ok;
}

bool TFirebirdSys::EnsureFirebirdRunning()
{
    // An instance that is no service of this machine (none named) is not ours to start.
    if (fFirebirdServerInstance.isEmpty() || IsServiceRunning(fFirebirdServerInstance))
        return true;
    (void)StartFirebird(5000);
    // Asks for the service's state instead of trusting the start's result, so a service that came
    // up in spite of a reported failure still counts.
    if (IsServiceRunning(fFirebirdServerInstance))
        return true;
    if (ErrLink())
        ErrLink()->AddError(cErrCodeServiceStart, u"(nebo neběží) "_s + fFirebirdServerInstance,
                            false, true);
    return false;
}

// Stops the services and then brings the server up again, since the tools need it running. False
// means that no server is available and the action must not go on.
bool TFirebirdSys::BeforeAction(int kind, const QString &fdbFile)
{
    // The range 0 to 2 covers reindex, gfix and restore; fakISQL (3) lies outside, so scripts run
    // without a restart. A new kind has to be numbered with this test in mind.
    if (!FirebirdSysOpts.testFlag(fsoDontStopFB) && kind >= fakReindex && kind <= fakRestore)
        (void)StopFirebird(3000);
    // Measured while the server may still be stopped; -1 if the file cannot be seen from this
    // machine.
    szBefore = fbFileSize(fdbFile);
    return EnsureFirebirdRunning();
}

// Empty hook for derived classes, the counterpart of BeforeAction().
void TFirebirdSys::AfterAction()
{}

// The options are tested in order of strength: fsoSilent ends everything and leaves the errors in
// the linked object for the caller, and fsoDontShowOKDone then suppresses the success message but
// still lets errors be handled.
void TFirebirdSys::FinishAction(const QString &Text)
{
    if (FirebirdSysOpts.testFlag(fsoSilent) || !ErrLink())
        return;
    if (FirebirdSysOpts.testFlag(fsoDontShowOKDone)) {
        if (!FirebirdSysOpts.testFlag(fsoDontHandleError))
            ErrLink()->HandleError();
        return;
    }
    const QString text = Text.isEmpty() ? u"Dokončeno OK"_s : Text;
    if (FirebirdSysOpts.testFlag(fsoDontHandleError))
        qzMsgInfo(text);
    else
        ErrLink()->HandleErrorOrOK(text);
}

bool TFirebirdSys::MoveDbFile(const QString &From, const QString &To)
{
    // An old file of that name, also a read-only one, goes in the same step.
    const MoveOptions over{.keepReadOnly = false};
    if (moveFile(From, To, over))
        return true;
    // The server may still hold the file: once more with the server stopped.
    if (FirebirdSysOpts.testFlag(fsoDontStopFB))
        return false;
    (void)StopFirebird(3000);
    // The result is kept before the services start again: the caller needs to know about the file,
    // and the restart must happen whether or not the move worked.
    const bool moved = moveFile(From, To, over);
    (void)StartFirebird(5000);
    return moved;
}

// Restores into a separate new file first and touches the live database only when that file
// exists. For "shop.fdb" the order is: gbak fills "shop.new.fdb", "shop.fdb" moves to
// "shop.FDBBAK", then "shop.new.fdb" moves to "shop.fdb".
bool TFirebirdSys::GBakRestore(const QString &aFbk, const QString &aFdb)
{
    const auto fail = [this](int32_t Code, const QString &Text) {
        if (ErrLink())
            ErrLink()->AddError(Code, Text, false, true);
        return false;
    };
    // The checks and moves below work on local files, so a database on another machine cannot be
    // handled here.
    if (!fIsOnLocalPC)
        return fail(cErrCodeFileIO, u"Obnovu DB gbak lze provádět pouze na lokálním PC"_s);
    if (!RegularFileExists(aFbk))
        return fail(cErrCodeFileNotFound, aFbk);
    const QString newName = FDBNewName(aFdb);
    // gbak's "-c" creates a database and refuses an existing file, so a leftover from an earlier
    // run has to go first.
    if (!removeOwnFileName(newName))
        return fail(cErrCodeFileIO, u"Soubor "_s + newName + u" nelze smazat, nelze pokračovat"_s);
    QStringList args = ServiceMgrArg(aFbk);
    args << u"-c"_s << u"-v"_s << u"-k"_s << u"-user"_s << fDBConData.db_user() << aFbk << newName;
    const bool restored = RunFirebirdTool(Tool::GBak, args);
    // Only a run that ended well may replace the live database.
    if (!restored || !RegularFileExists(newName)) {
        // After a run that was cut short the server may still be writing this file, so it is left
        // in place and only logged; after an ordinary failure it is removed.
        if (fToolCut && RegularFileExists(newName))
            DoLog(u"Soubor "_s + newName + u" ponechán, gbak nedoběhl"_s);
        else if (RegularFileExists(newName))
            (void)removeOwnFileName(newName);
        // If gbak itself failed, its errors are already recorded; only a good run without a file
        // needs a new one.
        return restored ? fail(cErrCodeFileIO,
                               u"Soubor "_s + newName + u" nebyl vytvořen, nelze pokračovat"_s)
                        : false;
    }
    // The first of the two moves. If it fails, the live database still has its own name and the
    // restored copy waits under the new one.
    if (RegularFileExists(aFdb)) {
        Log(0, u"RunGBak RenameOldFDB"_s);
        const QString old = FDBBakName(aFdb);
        if (!MoveDbFile(aFdb, old))
            return fail(cErrCodeFileIO, u"Soubor "_s + aFdb + u" nelze přejmenovat"_s);
        (void)DailyBackupFile(old, u"day_first", {}, u"day_prev");
    } else {
        DoLog(u"Soubor "_s + aFdb + u" neexistuje, nebude zálohován!"_s);
    }
    Log(0, u"RunGBak RenameNewFDB"_s);
    // Between the moves no file bears the live name. If this one fails, the previous database is
    // found under its ".FDBBAK" name.
    if (!MoveDbFile(newName, aFdb))
        return fail(cErrCodeFileIO, u"Soubor "_s + newName + u" nelze přejmenovat"_s);
    if (RegularFileExists(aFdb))
        return true;
    return fail(cErrCodeFileIO, u"Obnova se nezdařila, "_s + aFdb + u" nebyl vytvořen"_s);
}

// Compares the size noted by BeforeAction() with the present one and returns the closing text; a
// size of -1 leaves out the lines that depend on it.
QString TFirebirdSys::ReportSizes(const QString &aFdb)
{
    const int64_t after = fbFileSize(aFdb);
    if (szBefore >= 0)
        Log(0, u"Fdb Size Before : "_s + ByteSizeToText(kFbSizeFormat, szBefore));
    if (after >= 0)
        Log(0, u"Fdb Size After  : "_s + ByteSizeToText(kFbSizeFormat, after));
    QString text = u"Dokončeno OK"_s;
    if (szBefore >= 0 && after >= 0) {
        // From 300 bytes before to 200 now, 100 were freed; the difference is negative if the
        // database has grown.
        const QString freed = ByteSizeToText(kFbSizeFormat, szBefore - after);
        Log(0, u"Fdb Freed Bytes : "_s + freed);
        text += u"\r\n\r\nVelikost databáze předtím:  "_s +
                ByteSizeToText(kFbSizeFormat, szBefore) +
                u"\r\nUvolněno                          :  "_s + freed +
                u"\r\nVelikost databáze nyní     : "_s + ByteSizeToText(kFbSizeFormat, after);
    }
    text += u"\r\n\r\nPůvodní databáze uložena : "_s + ShortenFilePath(FDBBakName(aFdb), {}, 60);
    return text;
}

// Rebuilds the database by a backup to a ".fbk" file and a restore from it. If the server cannot
// be brought up, it returns early without a closing message, and the errors stay in the linked
// object.
bool TFirebirdSys::GBakProc(const QString &aFDBFileName)
{
    if (!BeforeAction(fakReindex, aFDBFileName))
        return false;
    // A second try now that the server is running, in case the file could not be measured before.
    if (szBefore < 0)
        szBefore = fbFileSize(aFDBFileName);
    const QString fbk = FDBFbkName(aFDBFileName);
    bool ok = GBakBackup(aFDBFileName, fbk, HasCmdSwitch(u"GI"));
    if (ok) {
        ok = GBakRestore(fbk, aFDBFileName);
        // The ".fbk" file is only a step on the way and is removed whether the restore worked or
        // not.
        Log(0, u"RunGBak Delete fbk"_s);
        (void)removeOwnFileName(fbk);
    }
    // Called after a failure too, for the size lines in the log; its text, which reports success,
    // is shown only if ok holds.
    const QString text = ReportSizes(aFDBFileName);
    AfterAction();
    if (ok)
        FinishAction(text);
    else
        FinishAction();
    return ok;
}

// Validates first, repairs if needed, then validates once more for the log. It shows no closing
// message itself, so the caller has to deal with the collected errors.
bool TFirebirdSys::GFixProc(const QString &aFDBFileName)
{
    if (!BeforeAction(fakGFix, aFDBFileName)) {
        AfterAction();
        return false;
    }
    DoLog(u"Test GFIX -v -f"_s);
    bool ok = GFixRun(aFDBFileName, false);
    // A validation cut short found nothing: no repair on its word.
    if (!ok && fToolCut) {
        AfterAction();
        return false;
    }
    if (!ok && ErrLink())
        ErrLink()->AddError(cErrCodeFatalText, u"GFIX zjistil chyby v databázi!"_s, false, true);
    // Found errors lead to the repair without a question. After a clean validation the user may
    // still ask for one, but silent mode then skips it.
    if (!ok ||
        (!FirebirdSysOpts.testFlag(fsoSilent) &&
         qzMsgBoxYN(u"Provést hloubkovou opravu? Program GFIX nezjistil žádnou chybu."_s, false))) {
        // Drops the errors of the first validation, so that what remains comes from the repair and
        // the check after it.
        if (ErrLink())
            ErrLink()->ClearError();
        DoLog(u"Oprava GFIX -m -i"_s);
        // This run decides the method's result; the validation that follows does not change it.
        ok = GFixRun(aFDBFileName, true);
        DoLog(u"Test GFIX -v -f"_s);
        (void)GFixRun(aFDBFileName, false);
    }
    AfterAction();
    return ok;
}

// Goes without BeforeAction(), so the services are neither stopped nor started: gbak reads a
// consistent snapshot while others work with the database.
bool TFirebirdSys::BinBackup(const QString &aFDBFileName, const QString &aFDBFileNameBIN)
{
    const bool ok = GBakBackup(aFDBFileName, aFDBFileNameBIN, false);
    FinishAction();
    return ok;
}

// GBakRestore() runs only if the server is available; the closing steps follow in either case, so
// errors from both stages are handled in one place.
bool TFirebirdSys::BinRestore(const QString &aFDBFileNameBIN, const QString &aFDBFileName)
{
    bool ok = BeforeAction(fakRestore, aFDBFileName);
    if (ok)
        ok = GBakRestore(aFDBFileNameBIN, aFDBFileName);
    AfterAction();
    FinishAction();
    return ok;
}

// Passes the script to isql through a temporary file. The caller learns only whether it succeeded,
// since the output file is deleted unread.
bool TFirebirdSys::RunScriptISQL(const QString &aFDBFileName, const QString &aSQL)
{
    const QString input = getFreeFileName(TmpDatDir(), u"isqlfbtmp", u"sql", u".%.3d", true);
    const QString output = getFreeFileName(TmpDatDir(), u"isqlfbout", u"sql", u".%.3d", true);
    bool ok = BeforeAction(fakISQL, aFDBFileName);
    if (ok) {
        DoLog(u"ISQL"_s);
        // If the script file cannot be written, isql is not started at all, but the general error
        // below is still added.
        ok = writeOwnFile(input, aSQL.toUtf8());
        // Bail mode: a failing statement fails the run.
        ok = ok && RunFirebirdTool(Tool::ISQL,
                                   {u"-i"_s, input, u"-o"_s, output, u"-q"_s, u"-z"_s, u"-b"_s,
                                    u"-user"_s, fDBConData.db_user(), DBArg(aFDBFileName)});
        if (!ok && ErrLink())
            ErrLink()->AddError(cErrCodeFatalText, u"ISQL vrátil chybu!"_s, false, true);
    }
    // Reached on every path, so the temporary files are also removed when the server was not
    // available or the script failed.
    AfterAction();
    (void)removeOwnFileName(input);
    (void)removeOwnFileName(output);
    return ok;
}
