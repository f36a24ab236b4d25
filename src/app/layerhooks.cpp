#include "app/layerhooks.h"

#include "app/runfolderhold.h"
#include "app/tessmarproc.h"
#include "app/winprinthelper.h"

#include "framework/base/appfolders.h"
#include "framework/base/basehooks.h"
#include "framework/base/errorcodes.h"
#include "framework/base/errorobject.h"
#include "framework/base/fatalendfile.h"
#include "framework/base/inifiles.h"
#include "framework/base/log.h"
#include "framework/commands/cmdgroupdev.h"
#include "framework/commands/cmdgroupfil.h"
#include "framework/commands/cmdgroupftp.h"
#include "framework/commands/cmdgroupsvc.h"
#include "framework/commands/cmdgroupsys.h"
#include "framework/commands/cmdgroupwin.h"
#include "framework/commands/cmdsecrets.h"
#include "framework/commands/generalcommands.h"
#include "framework/commands/logintcommands.h"
#include "framework/commands/varstrcommands.h"
#include "framework/services/archive7z.h"
#include "framework/text/texthooks.h"
#include "kelvo/devices/kelvoprndevices.h"
#include "kelvo/server/familybase.h"
#include "kelvo/server/interactioninstall.h"
#include "kelvo/server/kelvoenv.h"
#include "kelvo/server/kelvoserverhooks.h"
#include "kelvo/tables/wprnctxt.h"
#include "platform/fileops.h"
#include "platform/lockedfile.h"
#include "platform/lockwait.h"
#include "platform/paths.h"
#include "platform/registrystore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

using namespace Qt::StringLiterals;

namespace {

QString familyFolder(QStringView Key)
{
    QString dir;
    return KelvoDataDirByName(Key, dir) ? dir : QString();
}

// The framework's input dialog; it answers by itself until the message boxes are installed.
TTextHooks textHooks()
{
    TTextHooks text;
    text.PasswordPrompt = FrameworkPasswordPrompt;
    return text;
}

// The family knows its folders once the program kind is set, which the identity did. The
// window that owns boxes is the active widget window when the dialogs are widgets.
TBaseHooks baseHooks()
{
    TBaseHooks base;
    base.UsrDirsReady = [] {
        InitKelvoDataDirs(KelvoAppKind());
        HoldRegistryFolder();
    };
    base.ExpandDirMacrosPre = [](QString &Text) { FamilyPathMacros(Text); };
    if (DialogsAreWidgets())
        base.ActiveWindow = ActiveWidgetWindow;
    // "savelog" packs through the archive back-end; its errors stay for the switch to show.
    base.PackLogFiles = [](const QString &ArcName, double SinceDate) {
        QString name = ArcName;
        return ArchiveLogFiles(0, GlobalErr(), name, SinceDate, -1, {}, cbNoInteract);
    };
    base.ShownCmdArg = TTessmarProc::ShownCmdLineArg;
    return base;
}

// The session's questions go through the message requests, which take their automatic answers
// until InstallLayerInteraction installs the boxes.
TKelvoServerHooks kelvoServerHooks()
{
    TKelvoServerHooks server;
    server.FamilyFolder = familyFolder;
    server.Interaction = FrameworkSessionInteraction();
    return server;
}

// A lock another process kept: the settings file counts as one that cannot be read or written,
// the instance guard takes the safe answer.
void noteLockWait(const QString &FileName, LockWaitResult Result, int LimitMs)
{
    const QString why =
        Result == LockWaitResult::Stopped ? u"the program is stopping"_s
        : Result == LockWaitResult::UnlistedWriter
            ? u"the user and group databases do not show this user as one who may write the "
              u"file, and his lock file could not show his group"_s
        : Result == LockWaitResult::UnreadDatabases
            ? u"the user and group databases could not be read"_s
            : u"another process held it for "_s + QString::number(LimitMs) + u" ms"_s;
    Log(nullptr, cErrCodeGeneric, u"Lock of "_s + FileName + u" not taken: "_s + why);
}

// The files the program reads and writes as its own settings: its ini and the registry files
// by their full names (also where an installed copy keeps the ini beside its executable),
// <program>.set.ini, Forms.ini, kelvo.ini, printfonts.ini and a device's printfonts_<id>.ini by
// their names in whatever folder, and every file of Data/Settings. Only names the program holds
// already are asked for: this is asked while a settings file is read.
bool isOwnSettingsFile(const QString &FileName)
{
    const QFileInfo info(FileName);
    const QString name = info.absoluteFilePath();
    const auto same = [&name](const QString &Own) {
        return !Own.isEmpty() && (name == QFileInfo(Own).absoluteFilePath() ||
                                  name == QFileInfo(deployedPath(Own)).absoluteFilePath());
    };
    if (same(GetAppIniFile()))
        return true;
    for (const HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS,
                            HKEY_CURRENT_CONFIG}) {
        if (same(RegistryStore::rootFileName(root)))
            return true;
    }
    const QString base = info.fileName();
    for (const QString &own : {ExtractFileName(AppFileNameWithExt(u"set.ini")), u"Forms.ini"_s,
                               u"kelvo.ini"_s, u"printfonts.ini"_s}) {
        if (base.compare(own, Qt::CaseInsensitive) == 0)
            return true;
    }
    if (base.startsWith(u"printfonts_"_s, Qt::CaseInsensitive) &&
        base.endsWith(u".ini"_s, Qt::CaseInsensitive))
        return true;
    const QString settings = SetDatDir();
    return !settings.isEmpty() && info.absolutePath() == QDir(settings).absolutePath();
}

// Another user's entry of any kind in a sticky folder at the name of an own file, or on the way to
// it: the file counts as missing or is not written, and the run fails.
void noteRefusedOwnFile(const QString &FileName, RefusedUse Use)
{
    ReportResultFileFailure(Use == RefusedUse::Read ? ResultFileAction::Read
                                                    : ResultFileAction::Write,
                            FileName, othersEntryInStickyFolderText(FileName));
}

} // namespace

void InstallOwnFileRules()
{
    setOwnFileTest(isOwnSettingsFile);
    setRefusedFileReporter(noteRefusedOwnFile);
}

// The framework start makes the user folders ready and thereby calls UsrDirsReady, so the
// tables are in force before it. The printing code reads its context texts from the tables;
// the server module prints through the family's device layer; an application that cannot
// paint pages (a run without a display) has its WIN jobs painted by helpers.
void InstallLayerHooks()
{
    InstallTextHooks(textHooks());
    InstallBaseHooks(baseHooks());
    // The processor's logins take their parameters as one password.
    SetQZCmdWholeSecretCommands([](QStringView Group, QStringView Cmd) {
        return Group.isEmpty() && TTessmarProc::TakesSecretParam(Cmd);
    });
    InstallKelvoServerHooks(kelvoServerHooks());
    InstallPrnCtxtLookup();
    InstallPrnDeviceKelvo();
    const QCoreApplication *app = QCoreApplication::instance();
    if (app && !qobject_cast<const QGuiApplication *>(app))
        UseWinPrintHelper();
}

// After the framework start: its own requests take their automatic answers, and the error
// object keeps the log callback that the start gave it.
void InstallLayerInteraction()
{
    InstallInteractionRoutines();
    // The log has its file now; the waits of the start before it are told first.
    setLockWaitReporter(noteLockWait);
}

void InstallCommandGroups()
{
    InstallGeneralCmdGroup();
    InstallLogIntCmdGroups();
    InstallVarStrCmdGroups();
    InstallSysCmdGroup();
    InstallWinCmdGroup();
    InstallFilCmdGroup();
    InstallSvcCmdGroup();
    InstallFtpCmdGroup();
    InstallDevCmdGroup();
}
